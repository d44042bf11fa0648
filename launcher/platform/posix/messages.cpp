// POSIX only: the message texts (messages.def) and the message box, one line on standard error.
#include "launcher/platform/posix/real.h"
#include "launcher/platform/posix/robust_io.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

namespace {

const char* const kMessages[][2] = {
#define SFXRUN_MESSAGE(id, name, text) {(const char*)(uintptr_t)(id), text},
#include "resources/messages.def"
#undef SFXRUN_MESSAGE
};

}  // namespace

int RealLoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  for (const auto& message : kMessages) {
    if ((uintptr_t)message[0] != id) continue;
    size_t length = strlen(message[1]);
    if (length > (size_t)size - 1) length = (size_t)size - 1;
    memcpy(buffer, message[1], length);
    buffer[length] = 0;
    return (int)length;
  }
  return 0;
}

int RealMessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  // One line on standard error: the POSIX launcher has no window to draw a box in.
  const char* c = caption != nullptr ? caption : "";
  const char* t = text != nullptr ? text : "";
  char line[16384 + 8];
  size_t n = 0;
  for (const char* p = c; *p != 0 && n < sizeof line - 4; ++p) line[n++] = *p;
  line[n++] = ':';
  line[n++] = ' ';
  for (const char* p = t; *p != 0 && n < sizeof line - 1; ++p) line[n++] = *p;
  line[n++] = '\n';
  PosixWriteFully(2, line, n);
  return IDOK;
}
