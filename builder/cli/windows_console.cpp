// The Windows builder's console and its entry: wmain takes the arguments as UTF-16 and hands them
// on as UTF-8, and ConsolePrintf writes UTF-16 to a console; no file handling here; Windows only.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "builder/cli/terminal.h"
#include "builder/cli/windows_common.h"

int Utf8Main(int argc, char** argv);

namespace sfxbuilder {
namespace {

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
