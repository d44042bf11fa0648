// Fuzz target: the launcher's trailer search and directory load over a file written from the input.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "container/container.h"
#include "container/names.h"
#include "launcher/platform/posix/services.h"
#include "tests/support/test_files.h"

using namespace testfiles;

namespace {

int g_messages = 0;

int CountMessage(HWND, LPCSTR, LPCSTR, UINT) {
  ++g_messages;
  return IDOK;
}

// The lowest free descriptor: if it moves up between runs, a run left one open.
int LowestFreeDescriptor() {
  int fd = dup(0);
  if (fd < 0) abort();
  close(fd);
  return fd;
}

bool IsSeparatorOrDrive(char c) { return c == '/' || c == '\\' || c == ':'; }

// What a loaded directory must give the later stages, checked here independently of the code under
// test: every name a plain file name inside its field, every member's bytes inside the file.
void CheckAccepted(int64_t fileSize) {
  int32_t n = g_launcherState.entryCount;
  if (n < 0 || n > MAX_ENTRIES) abort();
  // The directory and the trailer lie at least this far before the end of the file.
  int64_t dataLimit = fileSize - (int64_t)TRAILER_SIZE - (int64_t)n * (int64_t)ENTRY_SIZE;
  for (int32_t i = 1; i < n; ++i) {
    const DirectoryEntry& e = g_launcherState.entries[i];
    for (const char* field : {e.storedName, e.expandedName}) {
      const char* nul = (const char*)memchr(field, 0, NAME_FIELD_SIZE);
      if (nul == nullptr || nul == field) abort();
      std::string name(field, nul);
      if (name == "." || name == "..") abort();
      for (char c : name) {
        if (IsSeparatorOrDrive(c)) abort();
      }
    }
    int64_t offset = EntryDataOffset(e);
    int64_t length = EntryDataLength(e);
    if (length > 0 && (offset < 0 || offset + length > dataLimit)) abort();
  }
}

void RunOnce(const uint8_t* data, size_t size, size_t zeroPrefix) {
  WriteFuzzFile(data, size, zeroPrefix);
  FreshLauncherState();
  g_messages = 0;
  int before = LowestFreeDescriptor();
  int result = LocateContainer();
  if (result == 1) {
    if (g_messages != 0 || g_launcherState.archiveFile == INVALID_HANDLE_VALUE) abort();
    CheckAccepted((int64_t)(size + zeroPrefix));
    CloseHandle(g_launcherState.archiveFile);
    g_launcherState.archiveFile = INVALID_HANDLE_VALUE;
  } else {
    // Every refusal shows exactly one message and leaves nothing open.
    if (result != 0 || g_messages != 1 || g_launcherState.archiveFile != INVALID_HANDLE_VALUE) abort();
  }
  if (LowestFreeDescriptor() != before) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseFuzzFile("locate", CountMessage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As it is (a short file is searched over the bytes it has), and behind a launcher-sized image,
  // which puts the whole tail window and the 32750-byte bound in play.
  RunOnce(data, size, 0);
  RunOnce(data, size, TAIL_WINDOW);
  return 0;
}
