// What the Windows file layer's files share (windows_common.h); Windows only.
#include "builder/cli/windows_common.h"

namespace sfxbuilder {
namespace {

// Seconds between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr int64_t FILETIME_UNIX_OFFSET = 11644473600LL;

}  // namespace

// Two passes: the first call sizes the UTF-16 result, the second fills it. Empty input returns
// early, because both calls need a nonzero length.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring wide((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
  return wide;
}

// The reverse of Widen, taking a length in wchar_t units, so the text need not end in a NUL.
std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, nullptr, 0, nullptr, nullptr);
  std::string narrow((size_t)n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, (int)length, &narrow[0], n, nullptr, nullptr);
  return narrow;
}

std::wstring LongPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.empty()) return wide;
  if (wide.compare(0, 4, L"\\\\?\\") == 0) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  // The second call returns the length without the terminating NUL, so the resize drops the NUL
  // that the first call's size included.
  full.resize(n);
  if (full.compare(0, 4, L"\\\\.\\") == 0 || full.compare(0, 4, L"\\\\?\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Common codes get the wording strerror uses for the matching errno; the rest use the system's
// text, or "Windows error N" when there is none.
std::string Reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Device or resource busy";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    default: break;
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

// FILETIME counts 100 ns ticks since 1601. The division rounds toward zero, and the remainder
// check turns it into floor for negative ticks. 116444736000000000 ticks gives 11644473600
// seconds, which is 0.
int64_t UnixSeconds(const FILETIME& time) {
  int64_t ticks = (int64_t)(((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime);
  int64_t seconds = ticks / 10000000;
  if (ticks % 10000000 < 0) --seconds;
  return seconds - FILETIME_UNIX_OFFSET;
}

// The inverse at whole seconds: 0 gives 116444736000000000 ticks, split into the high and low
// DWORDs.
FILETIME FileTime(int64_t unixSeconds) {
  uint64_t ticks = (uint64_t)((unixSeconds + FILETIME_UNIX_OFFSET) * 10000000);
  FILETIME time;
  time.dwLowDateTime = (DWORD)ticks;
  time.dwHighDateTime = (DWORD)(ticks >> 32);
  return time;
}

}  // namespace sfxbuilder
