// POSIX only: closing handles (their values: handle_values.cpp).
#include "launcher/platform/posix/real.h"

#include <unistd.h>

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
