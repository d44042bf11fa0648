// ConsolePrintf (terminal.h) where a terminal takes the UTF-8 bytes as they are: the POSIX and the
// WebAssembly builds; no file handling here. Windows has its own, which writes UTF-16 to a console.
#include <stdarg.h>
#include <stdio.h>

#include "builder/cli/terminal.h"

namespace sfxbuilder {

void ConsolePrintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
}

}  // namespace sfxbuilder
