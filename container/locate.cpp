// LocateContainer: finds the trailer in the launcher's own file and loads the directory; core code.
#include "container/container.h"
#include "container/names.h"
#include "container/record.h"
#include "container/signed_image.h"
#include "container/trailer.h"

namespace {

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

// Reads exactly count bytes ending distance bytes before the end of the file. A short read counts
// as a failure: a byte that no read delivered is never used.
bool ReadFromEnd(HANDLE file, LONG distance, void* buffer, DWORD count) {
  SetFilePointer(file, -distance, nullptr, FILE_END);
  DWORD got = 0;
  if (!ReadFile(file, buffer, count, &got, nullptr)) return false;
  return got == count;
}

// Where the payload may end: the start of the certificate table when the running image is signed,
// the end of the file otherwise. Neither the table nor anything after it is covered by the
// signature, so a payload put there (a program, its directory and a trailer added to a signed
// container by growing the table) is refused rather than run under the publisher's name. -1: refused.
// tail is the search's window buffer, used here before the search fills it.
int64_t PayloadEnd(HANDLE file, int64_t fileSize, uint8_t* tail) {
  DWORD headersLength = 0;
  const BYTE* headers = LoadedImageHeaders(g_launcherState.instance, &headersLength);
  uint32_t tableStart = 0;
  if (!FindCertificateTable(headers, headersLength, &tableStart)) return fileSize;
  if ((int64_t)tableStart >= fileSize) return fileSize;  // no table in the file: nothing is signed
  // Positions are reached from the end with a 32-bit distance.
  if (fileSize - (int64_t)tableStart > 0x7FFFFFFF - (int64_t)TAIL_WINDOW) return -1;
  size_t window = fileSize < (int64_t)TAIL_WINDOW ? (size_t)fileSize : TAIL_WINDOW;
  if (!ReadFromEnd(file, (LONG)window, tail, (DWORD)window)) return -1;
  if (SignatureInOrAfterTable(tail, window, (uint64_t)fileSize, tableStart)) return -1;
  return (int64_t)tableStart;
}

}  // namespace

int LocateContainer() {
  char modulePath[PATH_BUFFER_SIZE];
  DWORD pathLength = GetModuleFileNameA(g_launcherState.instance, modulePath, (DWORD)sizeof modulePath);
  // A cut path could name another file; treat it like no path at all.
  if (pathLength == 0 || pathLength >= sizeof modulePath) return FailStage(IDS_DAMAGED);

  g_launcherState.archiveFile =
      CreateFileA(modulePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (g_launcherState.archiveFile == INVALID_HANDLE_VALUE) return FailStage(IDS_DAMAGED);
  HANDLE file = g_launcherState.archiveFile;

  DWORD sizeHigh = 0;
  SetLastError(ERROR_SUCCESS);  // a size whose low half is all ones is told from a failure this way
  DWORD sizeLow = GetFileSize(file, &sizeHigh);
  if (sizeLow == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS) return FailStage(IDS_DAMAGED);
  int64_t fileSize = (int64_t)(((uint64_t)sizeHigh << 32) | sizeLow);
  if (fileSize == 0) return FailStage(IDS_DAMAGED);

  uint8_t tail[TAIL_WINDOW];
  // The search treats the file as ending at end; beyond is how far the real end lies past it.
  int64_t end = PayloadEnd(file, fileSize, tail);
  if (end <= 0) return FailStage(IDS_DAMAGED);
  LONG beyond = (LONG)(fileSize - end);

  // A file shorter than the window is searched over the bytes it has.
  size_t window = end < (int64_t)TAIL_WINDOW ? (size_t)end : TAIL_WINDOW;
  if (!ReadFromEnd(file, beyond + (LONG)window, tail, (DWORD)window)) return FailStage(IDS_DAMAGED);

  TrailerSearch search = SearchTrailer(tail, window);
  if (TrailerSearchFault(search) != TrailerFault::None) return FailStage(IDS_DAMAGED);
  size_t distance = search.distance;

  char signature[SIGNATURE_LENGTH];
  BuildSignatureText(signature);
  ContainerTrailer trailer;
  if (!ReadFromEnd(file, beyond + (LONG)distance, &trailer, (DWORD)TRAILER_SIZE)) return FailStage(IDS_DAMAGED);
  for (size_t k = 0; k < CONFIRMATION_LENGTH; ++k) {
    if (trailer.signature[k] != signature[k]) return FailStage(IDS_DAMAGED);
  }

  int32_t count = TrailerEntryCount(trailer);
  g_launcherState.entryCount = count;
  // The table holds MAX_ENTRIES records and the directory must lie inside the file.
  if (DirectoryBoundsFault(distance, count, (uint64_t)end) != TrailerFault::None) return FailStage(IDS_DAMAGED);
  int64_t directoryDistance = (int64_t)DirectoryDistance(distance, count);
  if (count > 0 && !ReadFromEnd(file, beyond + (LONG)directoryDistance, g_launcherState.entries,
                                (DWORD)(count * (int32_t)ENTRY_SIZE))) {
    return FailStage(IDS_DAMAGED);
  }

  // A record that a changed byte has hit makes the whole container suspect: nothing is created.
  // Without a record the container is read as it always was.
  if (ReadContainerRecord(trailer, g_launcherState.entries, count, &g_launcherState.record) == RecordVerdict::Damaged) {
    return FailStage(IDS_DAMAGED);
  }

  // Unchecked names could write outside the work folder; unchecked offsets would hand the started
  // program truncated or foreign bytes. Both are refused before anything is created.
  // With Windows names, a device name such as NUL or COM1.txt would send the member's bytes to the
  // device while the run still counts as a success.
  // A lead byte without its trail byte would swallow the separator appended after the work
  // folder's name, so the members would land beside the folder instead of in it.
  int32_t faultIndex = -1;
  if (ValidateDirectory(g_launcherState.entries, count, end - directoryDistance, IsAnsiLeadByte, IsAnsiTrailByte,
                        &faultIndex, WINDOWS_NAMES) != DirectoryFault::None) {
    return FailStage(IDS_DAMAGED);
  }
  return 1;
}
