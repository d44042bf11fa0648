// The Windows builder's output that appears whole or not at all: the temporary beside the
// destination, its move into place, the Ctrl-C guard that removes it, and the removal of
// temporaries an ended sfxrun-pack left behind; Windows only.
#include "builder/cli/files.h"

#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>

#include "builder/cli/file_policy.h"
#include "builder/cli/windows_common.h"

namespace sfxbuilder {
namespace {

constexpr size_t OUTPUT_BUFFER = 1 << 20;
constexpr UINT STATUS_CONTROL_C_EXIT_CODE = 0xC000013A;

// The one temporary file in flight, for the Ctrl-C handler, which runs on a thread of its own and
// must not touch the heap the interrupted thread may be using.
wchar_t g_pendingTemporary[32768];

// Ends the process itself, with the status Windows gives a program stopped by Ctrl-C, rather than
// leave that to the default handler: Wine's ends it with status 0, an interrupted pack reported as
// a success.
BOOL WINAPI RemovePendingOnBreak(DWORD) {
  if (g_pendingTemporary[0] != 0) DeleteFileW(g_pendingTemporary);
  ExitProcess(STATUS_CONTROL_C_EXIT_CODE);
  return TRUE;
}

void WatchBreaks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(RemovePendingOnBreak, TRUE);
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t count) {
  while (count > 0) {
    DWORD chunk = (DWORD)std::min<size_t>(count, 1u << 30);
    DWORD wrote = 0;
    if (!WriteFile(file, data, chunk, &wrote, nullptr)) return false;
    if (wrote == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += wrote;
    count -= wrote;
  }
  return true;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& destination, std::vector<RemovedLeftover>* removed) {
  size_t slash = destination.find_last_of(PATH_SEPARATORS);
  std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  static const char prefix[] = ".sfxrun-pack.";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(LongPath(folder + prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    std::string name = Narrow(found.cFileName, wcslen(found.cFileName));
    // .sfxrun-pack.PID-TICKS, as Open names them.
    size_t dash = name.find('-', sizeof prefix - 1);
    std::string pidText = name.substr(sizeof prefix - 1, dash == std::string::npos ? 0 : dash - (sizeof prefix - 1));
    if (pidText.empty() || pidText.size() > 10 || pidText.find_first_not_of("0123456789") != std::string::npos ||
        name.find_first_not_of("0123456789", dash + 1) != std::string::npos || dash + 1 == name.size()) {
      continue;
    }
    DWORD pid = (DWORD)strtoul(pidText.c_str(), nullptr, 10);
    bool stale = false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
      stale = GetLastError() == ERROR_INVALID_PARAMETER;  // no process of that id: its maker has ended
    } else {
      // A process of that id that began after the file was made is not the one that made it.
      FILETIME created, exited, kernel, user;
      stale = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
              CompareFileTime(&created, &found.ftCreationTime) > 0;
      CloseHandle(process);
    }
    std::string path = folder + name;
    if (stale && DeleteFileW(LongPath(path).c_str())) {
      removed->push_back({path, (uint64_t)found.nFileSizeHigh << 32 | found.nFileSizeLow});
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

AtomicOutput::~AtomicOutput() { Discard(); }

bool AtomicOutput::CanCut() const { return file_ != nullptr; }

bool AtomicOutput::CutTo(uint64_t size) {
  if (file_ == nullptr || !Flush()) return false;
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)size;
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) {
    writeError_ = GetLastError();
    return false;
  }
  return true;
}

bool AtomicOutput::Open(const std::string& destination, mode_t, std::string* error) {
  WatchBreaks();
  destination_ = destination;
  size_t slash = destination.find_last_of(PATH_SEPARATORS);
  std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  // A short name of its own beside the destination (the same volume, so the move is a rename).
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary_ = folder + ".sfxrun-pack." + std::to_string((unsigned long)GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount() + attempt);
    std::wstring wide = LongPath(temporary_);
    if (wide.size() >= sizeof g_pendingTemporary / sizeof g_pendingTemporary[0]) {
      *error = OutputPathTooLong(destination);
      temporary_.clear();
      return false;
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      file_ = file;
      wcscpy(g_pendingTemporary, wide.c_str());
      buffer_.reserve(OUTPUT_BUFFER);
      return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      temporary_.clear();
      *error = CannotCreateBeside(destination, Reason(code));
      return false;
    }
  }
  temporary_.clear();
  *error = CannotCreateBeside(destination, Reason(ERROR_FILE_EXISTS));
  return false;
}

bool AtomicOutput::Flush() {
  if (writeError_ != 0) return false;
  if (!WriteAll(file_, buffer_.data(), buffer_.size())) {
    writeError_ = GetLastError();
    return false;
  }
  buffer_.clear();
  return true;
}

bool AtomicOutput::Write(const uint8_t* data, size_t count) {
  if (file_ == nullptr || writeError_ != 0) return false;
  if (buffer_.size() + count > OUTPUT_BUFFER && !Flush()) return false;
  if (count >= OUTPUT_BUFFER) {
    if (!WriteAll(file_, data, count)) {
      writeError_ = GetLastError();
      return false;
    }
    return true;
  }
  buffer_.insert(buffer_.end(), data, data + count);
  return true;
}

bool AtomicOutput::Commit(std::string* error, const int64_t* stamp) {
  if (file_ == nullptr) return false;
  bool flushed = Flush();
  if (flushed && stamp != nullptr) {
    FILETIME time = FileTime(*stamp);
    SetFileTime(file_, nullptr, &time, &time);
  }
  if (!flushed || !FlushFileBuffers(file_)) {
    *error = CannotWrite(destination_, Reason(writeError_ != 0 ? writeError_ : GetLastError()));
    Discard();
    return false;
  }
  if (!CloseHandle(file_)) {
    file_ = nullptr;
    *error = CannotWrite(destination_, Reason(GetLastError()));
    Discard();
    return false;
  }
  file_ = nullptr;
  // Write-through: the move has reached the disk when it returns, or a crash could leave neither file.
  if (!MoveFileExW(LongPath(temporary_).c_str(), LongPath(destination_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = CannotCreate(destination_, Reason(GetLastError()));
    Discard();
    return false;
  }
  g_pendingTemporary[0] = 0;
  temporary_.clear();
  return true;
}

void AtomicOutput::Discard() {
  if (file_ != nullptr) CloseHandle(file_);
  file_ = nullptr;
  if (!temporary_.empty()) DeleteFileW(LongPath(temporary_).c_str());
  temporary_.clear();
  g_pendingTemporary[0] = 0;
}

}  // namespace sfxbuilder
