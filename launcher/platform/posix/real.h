// POSIX only: the real implementations behind the service table, one file a concern, and what they share.
#pragma once

#include "launcher/platform/posix/services.h"

// The calling thread's last error, as GetLastError reports it (services.cpp).
extern DWORD g_posixLastError;
DWORD ErrorFromErrno(int error);
// Sets the last error from errno; FALSE, for the callers to return.
BOOL FailWithErrno();

// files.cpp: paths, files and folders.
DWORD RealGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HANDLE RealCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                       DWORD flags, HANDLE templateFile);
BOOL RealReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED overlapped);
BOOL RealWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED overlapped);
DWORD RealSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD RealGetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL RealSetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
DWORD RealGetTempPathA(DWORD size, LPSTR buffer);
DWORD RealGetFileAttributesA(LPCSTR path);
BOOL RealCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RealRemoveDirectoryA(LPCSTR path);
BOOL RealDeleteFileA(LPCSTR path);

// temp_folder.cpp: the first of $TMPDIR, /tmp, /var/tmp and $XDG_RUNTIME_DIR that is a folder
// this user can write in, on a file system that can run programs; else $TMPDIR, else /tmp.
const char* PosixTempFolder();

// messages.cpp: the message texts and the message box.
int RealLoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
int RealMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// disk_space.cpp
BOOL RealGetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                           LPDWORD totalClusters);

// processes.cpp: starting the program, waiting for it, and the signals meanwhile.
BOOL RealShellExecuteExA(SHELLEXECUTEINFOA* info);
DWORD RealWaitForSingleObject(HANDLE process, DWORD milliseconds);

// handles.cpp
BOOL RealCloseHandle(HANDLE handle);
