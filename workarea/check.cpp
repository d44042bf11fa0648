// CheckWorkArea: refuses to run when the temporary folder's volume is nearly full; core code.
#include "workarea/workarea.h"

constexpr double MIN_FREE_BYTES = 10485760.0;

void CutRootText(char* path) {
  // Byte by byte: the root ends at the first backslash from index 2 on, so "C:\..." gives "C:" and
  // "\\server\share\..." gives "\\server".
  size_t length = 0;
  while (path[length] != 0) ++length;
  if (length <= 2) return;
  for (size_t i = 2; i < length; ++i) {
    if (path[i] == '\\') {
      path[i] = 0;
      return;
    }
  }
}

namespace {

enum class Measured { NoTempPath, Unknown, Known };

// The free bytes of the volume that holds the temporary folder.
Measured MeasureTempVolume(double* freeBytes) {
  char tempPath[MAX_PATH];
  DWORD length = GetTempPathA((DWORD)sizeof tempPath, tempPath);
  // A path that does not fit the buffer is as unusable as none.
  if (length == 0 || length >= sizeof tempPath) return Measured::NoTempPath;
  // Elsewhere the whole path names the file system that will hold the work folder.
  if (WINDOWS_NAMES) CutRootText(tempPath);

  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!GetDiskFreeSpaceA(tempPath, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
    return Measured::Unknown;
  }
  *freeBytes = (double)sectorsPerCluster * (double)bytesPerSector * (double)freeClusters;
  return Measured::Known;
}

}  // namespace

int CheckWorkArea() {
  double freeBytes = 0;
  switch (MeasureTempVolume(&freeBytes)) {
    case Measured::NoTempPath: return FailStage(IDS_CANNOT_CREATE);
    case Measured::Unknown: return 1;  // a volume that cannot be measured is given the benefit of the doubt
    case Measured::Known: break;
  }
  if (freeBytes < MIN_FREE_BYTES) {
    return FailStage(IDS_NO_SPACE);
  }
  return 1;
}

int CheckPayloadSpace() {
  if (!g_launcherState.record.present) return 1;
  double freeBytes = 0;
  // The first check has just found the temporary folder; should it fail now, the work folder's
  // stage reports it as it always has.
  if (MeasureTempVolume(&freeBytes) != Measured::Known) return 1;
  // A payload that cannot fit would fill the volume and fail part-way: refuse it before the work
  // folder exists, and keep the same margin for what the program itself writes.
  if (freeBytes < (double)g_launcherState.record.payloadBytes + MIN_FREE_BYTES) {
    return FailStage(IDS_NO_SPACE);
  }
  return 1;
}
