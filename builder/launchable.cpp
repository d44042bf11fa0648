// What a launcher can start: stub image kinds and program checks; portable, no OS headers.
#include "builder/launchable.h"
#include "builder/little_endian.h"

#include <string.h>

namespace sfxbuilder {
namespace {

constexpr size_t MZ_LFANEW_OFFSET = 0x3C;
constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;


}  // namespace

ImageKind ImageKindOf(const uint8_t* bytes, size_t size) {
  if (size >= 4 && memcmp(bytes, "\x7F" "ELF", 4) == 0) return ImageKind::Elf;
  if (size < MZ_LFANEW_OFFSET + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return ImageKind::Unknown;
  uint32_t at = Get32(bytes + MZ_LFANEW_OFFSET);
  // The signature, then the COFF header's machine field.
  if (at > size || size - at < 6 || memcmp(bytes + at, "PE\0\0", 4) != 0) return ImageKind::Unknown;
  uint16_t machine = Get16(bytes + at + 4);
  if (machine == MACHINE_I386) return ImageKind::Pe32;
  if (machine == MACHINE_AMD64) return ImageKind::Pe64;
  return ImageKind::PeOther;
}

const char* ImageKindText(ImageKind kind) {
  switch (kind) {
    case ImageKind::Unknown: return "neither an ELF executable nor a Windows PE image";
    case ImageKind::Elf: return "an ELF executable (the POSIX stub's kind)";
    case ImageKind::Pe32: return "a 32-bit Windows image (x86)";
    case ImageKind::Pe64: return "a 64-bit Windows image (x86-64)";
    case ImageKind::PeOther: return "a Windows image for neither x86 nor x86-64";
  }
  return "unknown";
}

bool PosixLauncherCanStart(const uint8_t* head, size_t size) {
  if (size >= 4 && memcmp(head, "\x7F" "ELF", 4) == 0) return true;
  return size >= 2 && head[0] == '#' && head[1] == '!';
}

bool InterpreterLineEndsInCarriageReturn(const uint8_t* head, size_t size) {
  if (size < 2 || head[0] != '#' || head[1] != '!') return false;
  const uint8_t* end = static_cast<const uint8_t*>(memchr(head, '\n', size));
  return end != nullptr && end > head && end[-1] == '\r';
}

bool WindowsStartsDirectly(const std::string& name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string extension;
  for (size_t i = dot; i < name.size(); ++i) {
    char c = name[i];
    extension += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  }
  for (const char* direct : {".exe", ".com", ".bat", ".cmd", ".msi"}) {
    if (extension == direct) return true;
  }
  return false;
}

}  // namespace sfxbuilder
