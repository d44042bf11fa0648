// ExactAnsiPath: a path in the ANSI code page exactly or not at all; portable, no OS headers.
#include "launcher/platform/win32/exact_path.h"

namespace {

// The size of the path's exact form with its NUL; 0 when it has none.
size_t ExactSize(const AnsiPathConverter& converter, const uint16_t* path) {
  bool substituted = false;
  size_t size = converter.toAnsi(converter.context, path, nullptr, 0, &substituted);
  return substituted ? 0 : size;
}

}  // namespace

uint32_t ExactAnsiPath(const AnsiPathConverter& converter, const uint16_t* widePath, char* buffer, uint32_t capacity) {
  const uint16_t* path = widePath;
  size_t size = ExactSize(converter, path);
  if (size == 0) {
    // Windows makes short names of characters the OEM code page holds, so even a short name may
    // have no exact ANSI form: it is checked the same way.
    path = converter.shortForm(converter.context, widePath);
    if (path == nullptr) return 0;
    size = ExactSize(converter, path);
    if (size == 0) return 0;
  }
  if (size > capacity) return size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
  bool substituted = false;
  size_t written = converter.toAnsi(converter.context, path, buffer, capacity, &substituted);
  if (written == 0 || substituted) return 0;
  return (uint32_t)(written - 1);
}
