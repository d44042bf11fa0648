// POSIX only: which folder is the temporary folder: the first candidate in which the extracted program can run.
#include "launcher/platform/posix/real.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// An existing folder this user can create files in, on a file system that lets programs run from
// it. On one mounted noexec (common for /tmp on hardened servers) every container would extract
// all its members and then fail to start its program.
bool IsUsableTempFolder(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (access(path, W_OK | X_OK) != 0) return false;
  struct statvfs volume;
  if (statvfs(path, &volume) != 0) return false;
  return (volume.f_flag & ST_NOEXEC) == 0;
}

}  // namespace

const char* PosixTempFolder() {
  const char* requested = getenv("TMPDIR");
  if (requested != nullptr && requested[0] == 0) requested = nullptr;
  const char* const candidates[] = {requested, "/tmp", "/var/tmp", getenv("XDG_RUNTIME_DIR")};
  for (const char* candidate : candidates) {
    if (IsUsableTempFolder(candidate)) return candidate;
  }
  // Nothing better: the folder asked for, whose failure the run then reports.
  return requested != nullptr ? requested : "/tmp";
}
