// POSIX only: the service table, the Win32 names the core calls through it, the last error and the code page.
#include "launcher/platform/posix/real.h"

#include <errno.h>

DWORD g_posixLastError = 0;

namespace {

char g_moduleToken;

BOOL RealIsDBCSLeadByte(BYTE) { return FALSE; }  // names are UTF-8 here: every byte below 0x80 is a character

// An ELF executable carries no certificate table: the trailer search keeps the whole file.
const BYTE* RealLoadedImageHeaders(HINSTANCE, DWORD* length) {
  *length = 0;
  return nullptr;
}

}  // namespace

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
  }
}

BOOL FailWithErrno() {
  g_posixLastError = ErrorFromErrno(errno);
  return FALSE;
}

HINSTANCE const POSIX_MODULE_TOKEN = (HINSTANCE)&g_moduleToken;

// Names are UTF-8 here: no byte opens a double-byte character, so this is never asked.
bool IsAnsiTrailByte(unsigned char) { return true; }

// The LZ service keeps its own names (lz_service.cpp); the table takes them as the real ones.
constexpr auto RealLZOpenFileA = PosixLZOpenFileA;
constexpr auto RealLZInit = PosixLZInit;
constexpr auto RealLZCopy = PosixLZCopy;
constexpr auto RealLZClose = PosixLZClose;

const PosixServices kPosixRealServices = {
#define SFXRUN_SERVICE(result, name, parameters, arguments) Real##name,
#define SFXRUN_QUERY SFXRUN_SERVICE
#include "launcher/platform/posix/services.def"
#undef SFXRUN_QUERY
#undef SFXRUN_SERVICE
};

PosixServices g_posixServices = kPosixRealServices;

// ---- the Win32 names the core calls: each goes through the table ----

extern "C" {
#define SFXRUN_SERVICE(result, name, parameters, arguments) \
  result WINAPI name parameters { return g_posixServices.name arguments; }
#define SFXRUN_QUERY SFXRUN_SERVICE
#include "launcher/platform/posix/services.def"
#undef SFXRUN_QUERY
#undef SFXRUN_SERVICE
DWORD WINAPI GetLastError(void) { return g_posixLastError; }
void WINAPI SetLastError(DWORD error) { g_posixLastError = error; }
}
