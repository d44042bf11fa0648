// The builder CLI's file primitives for reading over the wide-character Win32 API (file_policy.h:
// what file_policy.cpp's flow runs on) and the mapped input; Windows only. The output's primitives
// are windows_output.cpp's, the console and wmain windows_console.cpp's.
#include "builder/cli/files.h"

#include <windows.h>
#include <stdint.h>
#include <sys/stat.h>

#include <algorithm>

#include "builder/cli/file_policy.h"
#include "builder/cli/windows_common.h"

namespace sfxbuilder {
namespace {

HANDLE OpenForReading(const std::string& path) {
  // Sharing everything: packing must not stop another program from using its files.
  return CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

}  // namespace

bool EntryExists(const std::string& path) {
  return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathFacts(const std::string& path, FileFacts* facts, std::string* reason) {
  DWORD code = 0;
  if (StatPath(path, facts, &code)) return true;
  *reason = Reason(code);
  return false;
}

bool FolderNames(const std::string& folder, std::vector<std::string>* names, std::string* reason) {
  FileFacts facts;
  DWORD code = 0;
  // A file, or nothing, where the folder should be: the search below would say so less plainly.
  if (!StatPath(folder, &facts, &code) || !S_ISDIR(facts.mode)) {
    *reason = Reason(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::wstring pattern = LongPath(folder);
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  names->clear();
  if (search == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    *reason = Reason(code);
    return false;
  }
  do {
    std::string name = Narrow(found.cFileName, wcslen(found.cFileName));
    if (name == "." || name == "..") continue;
    names->push_back(name);
  } while (FindNextFileW(search, &found));
  code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    *reason = Reason(code);
    return false;
  }
  return true;
}

bool MakeFolder(const std::string& folder, std::string* reason) {
  if (CreateDirectoryW(LongPath(folder).c_str(), nullptr)) return true;
  *reason = Reason(GetLastError());
  return false;
}

bool OpenRead(const std::string& path, FileHandle* file, FileFacts* facts, std::string* reason) {
  HANDLE opened = OpenForReading(path);
  if (opened == INVALID_HANDLE_VALUE) {
    *reason = Reason(GetLastError());
    return false;
  }
  // A handle whose kind is unknown has no facts: it is then neither a file nor a folder.
  FactsOf(opened, facts);
  *file = (FileHandle)opened;
  return true;
}

bool ReadNext(FileHandle file, uint8_t* buffer, size_t count, size_t* got, std::string* reason) {
  DWORD chunk = (DWORD)std::min<size_t>(count, 1u << 30);
  DWORD read = 0;
  if (!ReadFile((HANDLE)file, buffer, chunk, &read, nullptr)) {
    *reason = Reason(GetLastError());
    return false;
  }
  *got = read;
  return true;
}

bool ReadFileAt(FileHandle file, uint64_t position, uint8_t* buffer, size_t count, size_t* got) {
  OVERLAPPED at = {};
  at.Offset = (DWORD)position;
  at.OffsetHigh = (DWORD)(position >> 32);
  DWORD chunk = (DWORD)std::min<size_t>(count, 1u << 30);
  DWORD read = 0;
  if (!ReadFile((HANDLE)file, buffer, chunk, &read, &at)) return false;
  *got = read;
  return true;
}

void CloseFile(FileHandle file) { CloseHandle((HANDLE)file); }

// Read whole, a device (NUL, CON) could give bytes without end.
const bool READS_STREAMS = false;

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
    *error = CannotRead(path, Reason(GetLastError()));
    return false;
  }
  FileFacts facts;
  if (!FactsOf(file, &facts) || !S_ISREG(facts.mode) || facts.size != expectedSize) {
    CloseHandle(file);
    *error = ChangedWhilePacked(path);
    return false;
  }
  if (facts.size > (uint64_t)SIZE_MAX) {
    CloseHandle(file);
    *error = CannotRead(path, Reason(ERROR_NOT_ENOUGH_MEMORY));
    return false;
  }
  size_ = (size_t)facts.size;
  if (size_ > 0) {
    mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    map_ = mapping_ != nullptr ? MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (map_ == nullptr) {
      *error = CannotRead(path, Reason(GetLastError()));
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
