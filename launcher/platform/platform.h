// The one header through which core code reaches the OS: the SDK on Windows, our own declarations on POSIX.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include "win32/services.h"
#define PATH_SEPARATOR '\\'
// Paths and member names follow Windows' rules: a path's root (drive or server) is the volume to
// measure, and a name such as NUL or COM1.txt opens a device in any folder.
constexpr bool WINDOWS_NAMES = true;
#else
#include "posix/win32_types.h"
#define PATH_SEPARATOR '/'
// Paths and member names follow POSIX rules: the whole path names the file system to measure, and
// no name is a device outside /dev.
constexpr bool WINDOWS_NAMES = false;
// The POSIX launcher loads no shared library at run time: there is no search to limit.
inline void LimitDllSearch() {}
#endif

// LZ32 takes an open file as a 32-bit number. Windows keeps handle values within 32 bits
// (sign-extended on 64-bit systems), so the number loses nothing; the POSIX layer's handles fit too.
inline INT FileNumberOf(HANDLE file) { return (INT)(intptr_t)file; }

// The trail-byte test of the ANSI code page: the platform layer's, since Windows has no call for it.
bool IsAnsiTrailByte(unsigned char byte);
