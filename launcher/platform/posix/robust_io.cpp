// POSIX only: the EINTR-retrying open, read and write loops every POSIX service goes through.
#include "launcher/platform/posix/robust_io.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

int PosixOpen(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t PosixReadFully(int fd, void* buffer, size_t size, size_t* done) {
  size_t total = 0;
  ssize_t result = 0;
  while (total < size) {
    ssize_t n = read(fd, (char*)buffer + total, size - total);
    // An interrupted read transfers nothing, so the loop retries at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = -1;
      break;
    }
    // The end of the file ends the loop with a short count, not an error: asking 100 bytes of a
    // 40-byte file returns 40.
    if (n == 0) break;
    total += (size_t)n;
  }
  if (done != nullptr) *done = total;
  // A failure returns -1 even after some reads succeeded; only *done keeps their count.
  return result < 0 ? -1 : (ssize_t)total;
}

bool PosixWriteFully(int fd, const void* data, size_t size, size_t* done) {
  size_t total = 0;
  bool whole = true;
  while (total < size) {
    ssize_t n = write(fd, (const char*)data + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    // A write that stores nothing counts as a failure, because retrying it would loop forever
    // without progress.
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      whole = false;
      break;
    }
    total += (size_t)n;
  }
  if (done != nullptr) *done = total;
  return whole;
}
