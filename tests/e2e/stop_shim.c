/* Test helper preloaded into the POSIX launcher: stops it (SIGSTOP) at one chosen point of its
 * run, so that a test can send a signal at exactly that stage and then let it go on.
 *   SFXRUN_STOP_AT=lstat        at the first test of a name: the work folder does not exist yet
 *   SFXRUN_STOP_AT=write:NAME:K before the K-th write into a file whose path ends in "/NAME"
 * The stop happens once; everything else passes straight through to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int watched_fd = -1;
static long writes_seen;
static int stopped;

static void stop_here(void) {
  stopped = 1;
  raise(SIGSTOP);
}

static const char* watched_name(long* count) {
  const char* at = getenv("SFXRUN_STOP_AT");
  static char name[256];
  if (at == NULL || strncmp(at, "write:", 6) != 0) return NULL;
  const char* colon = strrchr(at + 6, ':');
  if (colon == NULL || (size_t)(colon - (at + 6)) >= sizeof name) return NULL;
  memcpy(name, at + 6, (size_t)(colon - (at + 6)));
  name[colon - (at + 6)] = 0;
  *count = strtol(colon + 1, NULL, 10);
  return name;
}

int lstat(const char* path, struct stat* info) {
  static int (*real)(const char*, struct stat*);
  if (real == NULL) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
  const char* at = getenv("SFXRUN_STOP_AT");
  if (!stopped && at != NULL && strcmp(at, "lstat") == 0) stop_here();
  return real(path, info);
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  int fd = real(path, flags, mode);
  long count = 0;
  const char* name = watched_name(&count);
  size_t length = strlen(path);
  if (fd >= 0 && name != NULL && (flags & O_CREAT) && length > strlen(name) &&
      strcmp(path + length - strlen(name), name) == 0 && path[length - strlen(name) - 1] == '/') {
    watched_fd = fd;
  }
  return fd;
}

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  long count = 0;
  if (!stopped && fd == watched_fd && watched_name(&count) != NULL && ++writes_seen == count) stop_here();
  return real(fd, data, size);
}
