// What the Windows file layer's files share: UTF-8 and UTF-16, the long form of a path, the
// reason for a Win32 error in the POSIX build's words, and FILETIME; Windows only.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>

namespace sfxbuilder {

std::wstring Widen(const std::string& text);
std::string Narrow(const wchar_t* text, size_t length);
// The path as the API takes it whatever its length: absolute, backslashes, with the \\?\ prefix
// (which also turns off the trimming of trailing dots and spaces). Device paths (\\.\NUL, what
// "NUL" or "CON" turn into) stay as they are.
std::wstring LongPath(const std::string& path);
// The reason in the words the POSIX build uses where there is a match, so both builders say the same.
std::string Reason(DWORD code);
int64_t UnixSeconds(const FILETIME& time);
FILETIME FileTime(int64_t unixSeconds);

}  // namespace sfxbuilder
