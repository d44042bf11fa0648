// POSIX only: the tables of what this run created and the signal handler that removes it.
#include "launcher/platform/posix/created.h"
#include "launcher/platform/posix/robust_io.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/platform/posix/win32_types.h"
#include "launcher/text.h"

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal that ends the run before the program starts must not leave a cut member behind, so
// each folder and file the launcher creates is noted here until it is deleted again. Fixed-size
// tables, filled with signals held back, so the handler always finds them whole. A file is noted
// by the folder it lies in and its name: the launcher creates files only in folders it created.
constexpr int MAX_CREATED_FOLDERS = 8;
constexpr int MAX_CREATED_FILES = 512;  // a stored and an expanded file for each of 255 members, and more
constexpr size_t CREATED_NAME_SIZE = 256;

struct CreatedFile {
  int folder;  // index into g_createdFolders; -1: a free slot
  char name[CREATED_NAME_SIZE];
};

char g_createdFolders[MAX_CREATED_FOLDERS][MAX_PATH];
bool g_folderInUse[MAX_CREATED_FOLDERS];
CreatedFile g_createdFiles[MAX_CREATED_FILES];
int g_createdFileCount;

// Holds back the signals that end a run for as long as it lives.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    PosixAddEndingSignals(&held);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  // sigprocmask leaves errno alone when it succeeds, so the caller still sees its call's error.
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

void NoteCreatedFolder(const char* path) {
  for (int i = 0; i < MAX_CREATED_FOLDERS; ++i) {
    if (g_folderInUse[i]) continue;
    if (TextCopy(g_createdFolders[i], MAX_PATH, path)) g_folderInUse[i] = true;
    return;
  }
}

void ForgetCreatedFolder(const char* path) {
  for (int i = 0; i < MAX_CREATED_FOLDERS; ++i) {
    if (g_folderInUse[i] && strcmp(g_createdFolders[i], path) == 0) g_folderInUse[i] = false;
  }
}

// The noted folder that path lies directly in, and where its name begins there.
int FolderOf(const char* path, const char** name) {
  for (int i = 0; i < MAX_CREATED_FOLDERS; ++i) {
    if (!g_folderInUse[i]) continue;
    size_t length = strlen(g_createdFolders[i]);
    if (strncmp(path, g_createdFolders[i], length) != 0 || path[length] != '/') continue;
    if (strchr(path + length + 1, '/') != nullptr) continue;
    *name = path + length + 1;
    return i;
  }
  return -1;
}

void NoteCreatedFile(const char* path) {
  const char* name = nullptr;
  int folder = FolderOf(path, &name);
  if (folder < 0) return;
  int slot = -1;
  for (int i = 0; i < g_createdFileCount; ++i) {
    if (g_createdFiles[i].folder == folder && strcmp(g_createdFiles[i].name, name) == 0) return;
    if (g_createdFiles[i].folder < 0 && slot < 0) slot = i;
  }
  if (slot < 0) {
    if (g_createdFileCount == MAX_CREATED_FILES) return;
    slot = g_createdFileCount++;
  }
  g_createdFiles[slot].folder = TextCopy(g_createdFiles[slot].name, CREATED_NAME_SIZE, name) ? folder : -1;
}

void ForgetCreatedFile(const char* path) {
  const char* name = nullptr;
  int folder = FolderOf(path, &name);
  for (int i = 0; folder >= 0 && i < g_createdFileCount; ++i) {
    if (g_createdFiles[i].folder == folder && strcmp(g_createdFiles[i].name, name) == 0) g_createdFiles[i].folder = -1;
  }
}

}  // namespace

int PosixOpenCreated(const char* path, int flags) {
  EndingSignalsHeld held;
  int fd;
  // Not blocking: a FIFO planted under the name would otherwise hold the open, with the signals
  // that could end it held back. Regular files are not affected; the flag goes again after.
  fd = PosixOpen(path, flags | O_NONBLOCK, 0666);
  if (fd < 0) return fd;
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  NoteCreatedFile(path);
  return fd;
}

int PosixMakeFolderNoted(const char* path) {
  EndingSignalsHeld held;
  int result = mkdir(path, 0700);
  if (result == 0) NoteCreatedFolder(path);
  return result;
}

int PosixRemoveFolderNoted(const char* path) {
  EndingSignalsHeld held;
  int result = rmdir(path);
  if (result == 0) ForgetCreatedFolder(path);
  return result;
}

int PosixDeleteFileNoted(const char* path) {
  EndingSignalsHeld held;
  int result = unlink(path);
  if (result == 0) ForgetCreatedFile(path);
  return result;
}

void PosixRemoveCreated() {
  // Called from a signal handler: unlink, rmdir and the tables only.
  for (int i = g_createdFileCount - 1; i >= 0; --i) {
    CreatedFile& file = g_createdFiles[i];
    if (file.folder < 0) continue;
    char path[MAX_PATH + CREATED_NAME_SIZE];
    size_t length = strlen(g_createdFolders[file.folder]);
    memcpy(path, g_createdFolders[file.folder], length);
    path[length] = '/';
    memcpy(path + length + 1, file.name, strlen(file.name) + 1);
    unlink(path);
    file.folder = -1;
  }
  g_createdFileCount = 0;
  for (int i = MAX_CREATED_FOLDERS - 1; i >= 0; --i) {
    if (!g_folderInUse[i]) continue;
    rmdir(g_createdFolders[i]);
    g_folderInUse[i] = false;
  }
}

namespace {

void RemoveCreatedAndEnd(int signalNumber) {
  PosixRemoveCreated();
  // Ends by the same signal, so the parent sees the usual status of a process it ended.
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signalNumber);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace

void PosixAddEndingSignals(sigset_t* set) {
  for (int number : ENDING_SIGNALS) sigaddset(set, number);
}

void PosixGuardSignalsUntilLaunch() {
  struct sigaction cleanUp;
  memset(&cleanUp, 0, sizeof cleanUp);
  cleanUp.sa_handler = RemoveCreatedAndEnd;
  sigemptyset(&cleanUp.sa_mask);
  PosixAddEndingSignals(&cleanUp.sa_mask);
  for (int number : ENDING_SIGNALS) {
    struct sigaction current;
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(number, &cleanUp, nullptr);
  }
}
