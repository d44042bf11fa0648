// POSIX only: the replaceable table behind every platform service, so tests can fail any call.
// Nothing outside tests changes the table, and no environment variable reaches it.
#pragma once

#include "win32_types.h"

// One entry per service of services.def, in its order.
struct PosixServices {
#define SFXRUN_SERVICE(result, name, parameters, arguments) result(*name) parameters;
#define SFXRUN_QUERY SFXRUN_SERVICE
#include "launcher/platform/posix/services.def"
#undef SFXRUN_QUERY
#undef SFXRUN_SERVICE
};

// The live table; its defaults are the real implementations below.
extern PosixServices g_posixServices;
// The real implementations, so a test can wrap one and still call through.
extern const PosixServices kPosixRealServices;

// The module token WinMain receives on POSIX; GetModuleFileNameA and LoadStringA accept it.
extern HINSTANCE const POSIX_MODULE_TOKEN;

// Handle values: files are fds, processes are pids, each tagged so neither can pass for the other.
HANDLE PosixFileHandle(int fd);
int PosixHandleFd(HANDLE handle);  // -1 when not a file handle
HANDLE PosixProcessHandle(int pid);
int PosixHandlePid(HANDLE handle);  // -1 when not a process handle

// The real LZ service (lz_service.cpp); the table's LZ entries point here.
INT PosixLZOpenFileA(LPSTR path, LPOFSTRUCT ofs, WORD style);
INT PosixLZInit(INT file);
LONG PosixLZCopy(INT source, INT destination);
void PosixLZClose(INT handle);
