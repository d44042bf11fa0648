// POSIX only: the free space of the file system that holds a path.
#include "launcher/platform/posix/real.h"

#include <sys/statvfs.h>

namespace {

DWORD Clamp32(unsigned long long value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)value; }

}  // namespace

BOOL RealGetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                           LPDWORD totalClusters) {
  struct statvfs info;
  if (statvfs(root != nullptr ? root : ".", &info) != 0) return FailWithErrno();
  // One "sector" per cluster of the file system's fragment size; space for unprivileged users only.
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = 1;
  if (bytesPerSector != nullptr) *bytesPerSector = Clamp32(info.f_frsize);
  if (freeClusters != nullptr) *freeClusters = Clamp32(info.f_bavail);
  if (totalClusters != nullptr) *totalClusters = Clamp32(info.f_blocks);
  return TRUE;
}
