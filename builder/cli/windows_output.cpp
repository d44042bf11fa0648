// The Windows builder's output primitives (file_policy.h): the temporary beside the destination, its
// move into place, the Ctrl-C guard that removes it, and the removal of temporaries an ended
// sfxrun-pack left behind; Windows only.
#include "builder/cli/files.h"

#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>

#include "builder/cli/file_policy.h"
#include "builder/cli/windows_common.h"

namespace sfxbuilder {
namespace {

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

Created CreateTemporary(const std::string& destination, mode_t, TemporaryFile* temporary, std::string* reason) {
  WatchBreaks();
  size_t slash = destination.find_last_of(PATH_SEPARATORS);
  std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  // A short name of its own beside the destination (the same volume, so the move is a rename).
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + ".sfxrun-pack." + std::to_string((unsigned long)GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount() + attempt);
    std::wstring wide = LongPath(path);
    if (wide.size() >= sizeof g_pendingTemporary / sizeof g_pendingTemporary[0]) return Created::PathTooLong;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      temporary->file = (FileHandle)file;
      temporary->canCut = true;
      temporary->path = path;
      wcscpy(g_pendingTemporary, wide.c_str());
      return Created::Yes;
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      *reason = Reason(code);
      return Created::Failed;
    }
  }
  *reason = Reason(ERROR_FILE_EXISTS);
  return Created::Failed;
}

bool WriteAll(FileHandle file, const uint8_t* data, size_t count, std::string* reason) {
  while (count > 0) {
    DWORD chunk = (DWORD)std::min<size_t>(count, 1u << 30);
    DWORD wrote = 0;
    if (!WriteFile((HANDLE)file, data, chunk, &wrote, nullptr)) {
      *reason = Reason(GetLastError());
      return false;
    }
    if (wrote == 0) {
      *reason = Reason(ERROR_WRITE_FAULT);
      return false;
    }
    data += wrote;
    count -= wrote;
  }
  return true;
}

bool CutFile(FileHandle file, uint64_t size, std::string* reason) {
  LARGE_INTEGER at;
  at.QuadPart = (LONGLONG)size;
  if (!SetFilePointerEx((HANDLE)file, at, nullptr, FILE_BEGIN) || !SetEndOfFile((HANDLE)file)) {
    *reason = Reason(GetLastError());
    return false;
  }
  return true;
}

bool FinishFile(FileHandle* file, const int64_t* stamp, std::string* reason) {
  HANDLE handle = (HANDLE)*file;
  *file = NO_FILE;
  if (stamp != nullptr) {
    FILETIME time = FileTime(*stamp);
    SetFileTime(handle, nullptr, &time, &time);
  }
  if (!FlushFileBuffers(handle)) {
    *reason = Reason(GetLastError());
    CloseHandle(handle);
    return false;
  }
  if (!CloseHandle(handle)) {
    *reason = Reason(GetLastError());
    return false;
  }
  return true;
}

bool MoveIntoPlace(TemporaryFile* temporary, const std::string& destination, std::string* reason) {
  // Write-through: the move has reached the disk when it returns, or a crash could leave neither file.
  if (!MoveFileExW(LongPath(temporary->path).c_str(), LongPath(destination).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *reason = Reason(GetLastError());
    return false;
  }
  g_pendingTemporary[0] = 0;
  temporary->path.clear();
  return true;
}

void RemoveTemporary(TemporaryFile* temporary) {
  if (temporary->file != NO_FILE) CloseHandle((HANDLE)temporary->file);
  temporary->file = NO_FILE;
  if (!temporary->path.empty()) DeleteFileW(LongPath(temporary->path).c_str());
  temporary->path.clear();
  g_pendingTemporary[0] = 0;
}

}  // namespace sfxbuilder
