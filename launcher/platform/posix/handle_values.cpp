// POSIX only: handle values, files as fds and processes as pids, each tagged so neither can pass for the other.
#include "launcher/platform/posix/services.h"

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
