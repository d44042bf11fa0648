// POSIX only: our own declarations of the Win32 types, constants and functions the core calls.
// Written from what the callers need; the behaviour lives in this folder (real.h says which file) and lz_service.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/platform/lz_errors.h"

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;

typedef void* HANDLE;
typedef struct HINSTANCE_TAG* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND_TAG* HWND;
typedef struct HKEY_TAG* HKEY;
typedef struct SECURITY_ATTRIBUTES_TAG* LPSECURITY_ATTRIBUTES;
typedef struct OVERLAPPED_TAG* LPOVERLAPPED;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// The system's own path limit (PATH_MAX, NUL included) rather than Windows' 260: a longer path
// fails at the system call anyway, and a shorter cap would refuse paths Linux handles.
#define MAX_PATH 4096

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u

#define MB_OK 0x00000000u
#define MB_ICONEXCLAMATION 0x00000030u
#define IDOK 1

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_FAILED 0xFFFFFFFFu

#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define OF_READ 0x0000
#define OF_CREATE 0x1000
#define OFS_MAXPATHNAME 128

typedef struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;

// Only the fields the launcher sets or reads carry meaning here; the rest keep the record's shape.
typedef struct SHELLEXECUTEINFOA {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;

#ifdef __cplusplus
extern "C" {
#endif

// Each call below says what the core relies on from it; the POSIX layer keeps those promises.

// Entered once with the module token; its result is the process's exit status.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showState);

// The launcher's own file: the length without the NUL, 0 on failure, and size (the buffer cut and
// NUL-terminated) when the path does not fit, so a result of size or more means "cut".
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// The text of a message id, cut to the buffer and NUL-terminated; 0 and an empty text when unknown.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// Shows the text to the user and returns once it has been seen (or written); the result is ignored.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// OPEN_EXISTING for reading, CREATE_ALWAYS (truncating) for writing; never a folder.
// INVALID_HANDLE_VALUE with the last error on failure.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD attributes, HANDLE templateFile);
// All count bytes unless the end of the file comes first; *countRead says how many arrived,
// also on failure.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED overlapped);
// All count bytes or a failure; *countWritten says how many were stored.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED overlapped);
// FILE_BEGIN and FILE_END with a 32-bit distance; a position before the start fails and leaves
// the old one. The core checks the reads that follow, not this result.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
// The low half of the size; 0xFFFFFFFF with a last error set is a failure, told from a size by
// setting the last error to ERROR_SUCCESS first.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
// Stamps an open file; a failure changes nothing else and the core goes on.
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
// Releases a file or process handle, even when it reports a failure.
BOOL WINAPI CloseHandle(HANDLE handle);

// The temporary folder ending in its separator: the length without the NUL, 0 on failure, and
// the size it needs (nothing written) when the buffer is too small.
DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);
// The free space for this user as the product of the three counts; a failure means "unknown".
BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                              LPDWORD totalClusters);
// INVALID_FILE_ATTRIBUTES when nothing stands under the name, with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND; any other error means the name may be taken. A dangling link is taken.
DWORD WINAPI GetFileAttributesA(LPCSTR path);
// Fails with ERROR_ALREADY_EXISTS when anything stands under the name, so a folder the run did
// not create is never taken for its own; the folder is private to the user.
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
// Removes an empty folder; a failure leaves it and the core goes on.
BOOL WINAPI RemoveDirectoryA(LPCSTR path);
// Removes a file; a failure leaves it and the core goes on.
BOOL WINAPI DeleteFileA(LPCSTR path);
// The error of the last failed call; set by failures, by a cut module path and by SetLastError.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD error);
// Whether a byte opens a double-byte character in the ANSI code page; never fails.
BOOL WINAPI IsDBCSLeadByte(BYTE byte);

// Starts the program with "open" and SEE_MASK_NOCLOSEPROCESS: TRUE with hInstApp above 32 and a
// process handle when it started; otherwise FALSE or hInstApp of 32 or less.
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info);
// Returns when the process has ended (INFINITE), or at once with WAIT_FAILED.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Opens a file for the LZ service; a failure shows as a negative handle, which LZCopy refuses.
INT WINAPI LZOpenFileA(LPSTR path, LPOFSTRUCT ofs, WORD style);
// Takes over an open file (a file handle as a 32-bit number) for reading through the LZ service:
// an LZ handle, which LZClose releases together with the file, or a negative LZERROR_ code, the
// file then still the caller's to close.
INT WINAPI LZInit(INT file);
// Expands an SZDD stream, or copies any other file as it is, into an LZ handle made for writing
// or a file handle as a 32-bit number: the bytes written, or a negative LZERROR_ code. It may
// report success for a stream cut short: the core checks the length.
LONG WINAPI LZCopy(INT source, INT destination);
// Releases an LZ handle, a failed one included; a file handle as a 32-bit number is closed.
void WINAPI LZClose(INT handle);

// The running image's headers as the loader mapped them and how many bytes of them can be read.
// The POSIX launcher is no PE image: null, and *length 0.
const BYTE* WINAPI LoadedImageHeaders(HINSTANCE instance, DWORD* length);

#ifdef __cplusplus
}
#endif
