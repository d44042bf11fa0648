// The builder CLI's file handling over the wide-character Win32 API, and its wmain; Windows only.
#include "builder/cli/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "builder/cli/terminal.h"

int Utf8Main(int argc, char** argv);

namespace sfxbuilder {
namespace {

constexpr size_t OUTPUT_BUFFER = 1 << 20;
constexpr UINT STATUS_CONTROL_C_EXIT_CODE = 0xC000013A;
// Seconds between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr int64_t FILETIME_UNIX_OFFSET = 11644473600LL;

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

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, nullptr, 0, nullptr, nullptr);
  std::string narrow((size_t)n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, (int)length, &narrow[0], n, nullptr, nullptr);
  return narrow;
}

// The path as the API takes it whatever its length: absolute, backslashes, with the \\?\ prefix
// (which also turns off the trimming of trailing dots and spaces). Device paths (\\.\NUL, what
// "NUL" or "CON" turn into) stay as they are.
std::wstring LongPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.empty()) return wide;
  if (wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  full.resize(n);
  if (full.compare(0, 4, L"\\\\.\\") == 0 || full.compare(0, 4, L"\\\\?\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The reason in the words the POSIX build uses where there is a match, so both builders say the same.
std::string Reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "Device or resource busy";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "File exists";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    default:
      break;
  }
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n > 0 && text != nullptr) {
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L'.' || text[n - 1] == L' ')) --n;
    reason = Narrow(text, n);
  }
  if (text != nullptr) LocalFree(text);
  if (reason.empty()) reason = "Windows error " + std::to_string((unsigned long)code);
  return reason;
}

std::string Describe(const std::string& path, DWORD code) { return "'" + path + "': " + Reason(code); }

HANDLE OpenForReading(const std::string& path) {
  // Sharing everything: packing must not stop another program from using its files.
  return CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int64_t UnixSeconds(const FILETIME& time) {
  int64_t ticks = (int64_t)(((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
  int64_t seconds = ticks / 10000000;
  if (ticks % 10000000 < 0) --seconds;
  return seconds - FILETIME_UNIX_OFFSET;
}

FILETIME FileTime(int64_t unixSeconds) {
  uint64_t ticks = (uint64_t)((unixSeconds + FILETIME_UNIX_OFFSET) * 10000000);
  FILETIME time;
  time.dwLowDateTime = (DWORD)ticks;
  time.dwHighDateTime = (DWORD)(ticks >> 32);
  return time;
}

// Facts of an open handle: a file on a disk is regular, a folder is a folder, anything else
// (a console, a pipe, NUL) neither.
bool FactsOf(HANDLE file, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    *facts = FileFacts();
    facts->mode = 0;
    return GetFileType(file) != FILE_TYPE_UNKNOWN;
  }
  facts->size = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
  facts->modifiedSeconds = UnixSeconds(info.ftLastWriteTime);
  bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts->mode = folder ? (_S_IFDIR | 0755) : (_S_IFREG | 0644);
  facts->device = info.dwVolumeSerialNumber;
  facts->inode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

bool StatPath(const std::string& path, FileFacts* facts, DWORD* code) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    *code = GetLastError();
    return false;
  }
  bool known = FactsOf(file, facts);
  *code = GetLastError();
  CloseHandle(file);
  return known;
}

bool ReadFully(HANDLE file, uint8_t* buffer, size_t count, size_t* have) {
  *have = 0;
  while (*have < count) {
    DWORD chunk = (DWORD)std::min<size_t>(count - *have, 1u << 30);
    DWORD got = 0;
    if (!ReadFile(file, buffer + *have, chunk, &got, nullptr)) return false;
    if (got == 0) break;
    *have += got;
  }
  return true;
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

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

void ConsolePrintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? (size_t)n + 1 : 1, '\0');
  if (n > 0) vsnprintf(&text[0], text.size(), format, again);
  va_end(again);
  text.resize(n > 0 ? (size_t)n : 0);
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if ((stream == stderr || stream == stdout) && IsConsole(handle)) {
    // A console shows UTF-16 right whatever its code page; the bytes written so far go first.
    fflush(stream);
    std::wstring wide = Widen(text);
    DWORD wrote = 0;
    WriteConsoleW(handle, wide.data(), (DWORD)wide.size(), &wrote, nullptr);
    return;
  }
  fwrite(text.data(), 1, text.size(), stream);
}

bool StatInput(const std::string& path, FileFacts* facts, std::string* error) {
  DWORD code = 0;
  if (!StatPath(path, facts, &code)) {
    *error = "cannot read " + Describe(path, code);
    return false;
  }
  if (!S_ISREG(facts->mode)) {
    *error = "cannot read '" + path + "': not a regular file";
    return false;
  }
  return true;
}

bool StatExisting(const std::string& path, FileFacts* facts) {
  DWORD code = 0;
  return StatPath(path, facts, &code);
}

bool EntryExists(const std::string& path) {
  return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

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
      stale = GetLastError() == ERROR_INVALID_PARAMETER;   // no process of that id: its maker has ended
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

bool IsFolder(const std::string& path) {
  FileFacts facts;
  return StatExisting(path, &facts) && S_ISDIR(facts.mode);
}

bool ListFolderFiles(const std::string& folder, std::vector<std::string>* paths, std::string* error) {
  if (!IsFolder(folder)) {
    *error = "cannot read folder " + Describe(folder, ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::wstring pattern = LongPath(folder);
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      *error = "cannot read folder " + Describe(folder, code);
      return false;
    }
  } else {
    do {
      std::string name = Narrow(found.cFileName, wcslen(found.cFileName));
      if (name == "." || name == "..") continue;
      names.push_back(name);
    } while (FindNextFileW(search, &found));
    DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
      *error = "cannot read folder " + Describe(folder, code);
      return false;
    }
  }
  // Byte order of the UTF-8 names, as on every host: the same folder gives the same container.
  std::sort(names.begin(), names.end());
  char last = folder.back();
  std::string prefix = last == '/' || last == '\\' ? folder : folder + "/";
  paths->clear();
  for (const std::string& name : names) {
    std::string path = prefix + name;
    FileFacts facts;
    DWORD code = 0;
    if (!StatPath(path, &facts, &code)) {
      *error = "cannot read " + Describe(path, code);
      return false;
    }
    if (S_ISDIR(facts.mode)) {
      *error = "'" + path + "' is a folder inside '" + folder +
               "'; a container is flat (files only, no folders): move that folder out, or name the files one by one";
      return false;
    }
    if (!S_ISREG(facts.mode)) {
      *error = "cannot read '" + path + "': not a regular file";
      return false;
    }
    paths->push_back(path);
  }
  return true;
}

namespace {

// Fills *bytes (already sized) from an open file, closes it, and keeps what was read: a file that
// shrank since it was measured gives fewer bytes, not an error.
bool ReadAndClose(HANDLE file, const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  size_t have = 0;
  bool read = ReadFully(file, bytes->data(), bytes->size(), &have);
  DWORD code = GetLastError();
  CloseHandle(file);
  if (!read) {
    *error = "cannot read " + Describe(path, code);
    return false;
  }
  bytes->resize(have);
  return true;
}

}  // namespace

bool ReadHead(const std::string& path, size_t count, std::vector<uint8_t>* bytes, std::string* error) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot read " + Describe(path, GetLastError());
    return false;
  }
  bytes->assign(count, 0);
  return ReadAndClose(file, path, bytes, error);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot read " + Describe(path, GetLastError());
    return false;
  }
  FileFacts facts;
  if (!FactsOf(file, &facts) || !S_ISREG(facts.mode)) {
    CloseHandle(file);
    *error = "cannot read '" + path + "': not a regular file";
    return false;
  }
  if (facts.size > (uint64_t)(SIZE_MAX / 2)) {
    CloseHandle(file);
    *error = "cannot read " + Describe(path, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  bytes->assign((size_t)facts.size, 0);
  return ReadAndClose(file, path, bytes, error);
}

FileSource::~FileSource() {
  if (file_ != nullptr) CloseHandle(file_);
}

bool FileSource::Open(const std::string& path, std::string* error) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot read " + Describe(path, GetLastError());
    return false;
  }
  file_ = file;
  FileFacts facts;
  if (!FactsOf(file, &facts) || !S_ISREG(facts.mode)) {
    *error = "cannot read '" + path + "': not a regular file";
    return false;
  }
  size_ = facts.size;
  facts_ = facts;
  return true;
}

bool FileSource::IsSameFile(const std::string& path) const {
  FileFacts other;
  DWORD code = 0;
  // The volume's serial number and the file's index name one file whatever path led to it.
  return file_ != nullptr && StatPath(path, &other, &code) && other.device == facts_.device &&
         other.inode == facts_.inode;
}

bool FileSource::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
  if (file_ == nullptr || position > size_ || count > size_ - position) return false;
  while (count > 0) {
    OVERLAPPED at = {};
    at.Offset = (DWORD)position;
    at.OffsetHigh = (DWORD)(position >> 32);
    DWORD chunk = (DWORD)std::min<size_t>(count, 1u << 30);
    DWORD got = 0;
    if (!ReadFile(file_, buffer, chunk, &got, &at) || got == 0) return false;
    buffer += got;
    position += got;
    count -= got;
  }
  return true;
}

const uint8_t MappedInput::empty_ = 0;

MappedInput::~MappedInput() {
  if (map_ != nullptr) UnmapViewOfFile(map_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

// Windows refuses to cut short a file while a view of it is mapped, so the POSIX build's guard
// against that is not needed here.
bool MappedInput::Open(const std::string& path, uint64_t expectedSize, std::string* error) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot read " + Describe(path, GetLastError());
    return false;
  }
  FileFacts facts;
  if (!FactsOf(file, &facts) || !S_ISREG(facts.mode) || facts.size != expectedSize) {
    CloseHandle(file);
    *error = "'" + path + "' changed while it was being packed";
    return false;
  }
  if (facts.size > (uint64_t)SIZE_MAX) {
    CloseHandle(file);
    *error = "cannot read " + Describe(path, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  size_ = (size_t)facts.size;
  if (size_ > 0) {
    mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    map_ = mapping_ != nullptr ? MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (map_ == nullptr) {
      *error = "cannot read " + Describe(path, GetLastError());
      CloseHandle(file);
      size_ = 0;
      return false;
    }
  }
  CloseHandle(file);
  return true;
}

// The view's pages are backed by the file itself, so the system drops those behind the writer as
// it needs the memory; nothing to give back by hand.
void MappedInput::Passed(uint64_t position) { last_ = position; }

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
      *error = "output path '" + destination + "' is too long";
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
      *error = "cannot create a file beside " + Describe(destination, code);
      return false;
    }
  }
  temporary_.clear();
  *error = "cannot create a file beside " + Describe(destination, ERROR_FILE_EXISTS);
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
    *error = "cannot write " + Describe(destination_, writeError_ != 0 ? writeError_ : GetLastError());
    Discard();
    return false;
  }
  if (!CloseHandle(file_)) {
    file_ = nullptr;
    *error = "cannot write " + Describe(destination_, GetLastError());
    Discard();
    return false;
  }
  file_ = nullptr;
  // Write-through: the move has reached the disk when it returns, or a crash could leave neither file.
  if (!MoveFileExW(LongPath(temporary_).c_str(), LongPath(destination_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = "cannot create " + Describe(destination_, GetLastError());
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

std::string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::string text = Narrow(path.data(), path.size());
  size_t slash = text.find_last_of(PATH_SEPARATORS);
  return slash == std::string::npos ? "" : text.substr(0, slash);
}

bool EnsureFolder(const std::string& folder, std::string* error) {
  FileFacts facts;
  if (StatExisting(folder, &facts)) {
    if (S_ISDIR(facts.mode)) return true;
    *error = "'" + folder + "' is not a folder";
    return false;
  }
  if (!CreateDirectoryW(LongPath(folder).c_str(), nullptr)) {
    *error = "cannot create folder " + Describe(folder, GetLastError());
    return false;
  }
  return true;
}

bool FreeSpace(const std::string& folder, uint64_t* bytes) {
  // A folder path ending in a separator names the folder itself, wherever the volume is mounted.
  std::wstring path = LongPath(folder);
  if (path.empty()) return false;
  if (path.back() != L'\\') path += L'\\';
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

}  // namespace sfxbuilder

// Arguments as UTF-16 from the system, whatever the ANSI code page; the rest of the program takes
// UTF-8. Standard output and error are binary, so what is written there is the same bytes as on
// any other host; a console gets its text through WriteConsoleW.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(sfxbuilder::Narrow(argv[i], wcslen(argv[i])));
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The progress line moves its cursor with VT sequences, which a console takes once asked to.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (sfxbuilder::IsConsole(error) && GetConsoleMode(error, &mode)) {
    SetConsoleMode(error, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */);
  }
  return Utf8Main(argc, pointers.data());
}
