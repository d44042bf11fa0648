// POSIX only: handle values (files are fds, processes pids, each tagged) and closing them.
#include "launcher/platform/posix/real.h"

#include <unistd.h>

namespace {

constexpr intptr_t HANDLE_VALUE_MASK = 0x0FFFFFFF;
constexpr intptr_t FILE_TAG = 0x10000000;
constexpr intptr_t PROCESS_TAG = 0x20000000;

}  // namespace

HANDLE PosixFileHandle(int fd) { return (HANDLE)(FILE_TAG | (intptr_t)fd); }
int PosixHandleFd(HANDLE handle) {
  intptr_t value = (intptr_t)handle;
  if (value == (intptr_t)-1 || (value & ~HANDLE_VALUE_MASK) != FILE_TAG) return -1;
  return (int)(value & HANDLE_VALUE_MASK);
}
HANDLE PosixProcessHandle(int pid) { return (HANDLE)(PROCESS_TAG | (intptr_t)pid); }
int PosixHandlePid(HANDLE handle) {
  intptr_t value = (intptr_t)handle;
  if (value == (intptr_t)-1 || (value & ~HANDLE_VALUE_MASK) != PROCESS_TAG) return -1;
  return (int)(value & HANDLE_VALUE_MASK);
}

BOOL RealCloseHandle(HANDLE handle) {
  int fd = PosixHandleFd(handle);
  if (fd >= 0) {
    // Linux releases the descriptor even when close reports EINTR, so no retry.
    close(fd);
    return TRUE;
  }
  if (PosixHandlePid(handle) > 0) return TRUE;
  g_posixLastError = ERROR_INVALID_HANDLE;
  return FALSE;
}
