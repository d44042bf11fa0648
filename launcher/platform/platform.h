// The one header through which core code reaches the OS: the SDK on Windows, our own declarations on POSIX.
#pragma once

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <shellapi.h>
#  include "win32/services.h"
#  define PATH_SEPARATOR '\\'
#else
#  include "posix/win32_types.h"
#  define PATH_SEPARATOR '/'
// The POSIX launcher loads no shared library at run time: there is no search to limit.
inline void LimitDllSearch() {}
#endif

// The trail-byte test of the ANSI code page: the platform layer's, since Windows has no call for it.
bool IsAnsiTrailByte(unsigned char byte);
