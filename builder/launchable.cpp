// What a launcher can start: stub image kinds and program checks; portable, no OS headers.
#include "builder/launchable.h"
#include "lz/byte_order.h"

#include <string.h>

#include <algorithm>

#include "container/pe_layout.h"
#include "container/posix_start.h"
#include "container/signed_image.h"
#include "container/stub_mark.h"

namespace sfxbuilder {
namespace {

// The least head a program check reads: ProgramHeadNeeded never asks for fewer bytes, so
// DescribeProgram's magic and text tests always see at least this much of a program.
constexpr size_t PROGRAM_HEAD = 512;
// From the PE headers' start to the end of the machine field: what tells the image's kind.
constexpr size_t MACHINE_END = PE_SIGNATURE_SIZE + COFF_MACHINE_OFFSET + 2;

// Compares only when size covers the whole text (its NUL excluded), so a head shorter than a magic
// string is never read past its end.
bool StartsWith(const uint8_t* bytes, size_t size, const char* text) {
  size_t n = strlen(text);
  return size >= n && memcmp(bytes, text, n) == 0;
}

}  // namespace

ImageKind ImageKindOf(const uint8_t* bytes, size_t size) {
  if (HasElfMagic(bytes, size)) return ImageKind::Elf;
  uint32_t at = 0;
  // ELF is tested first; otherwise the MZ header's offset leads to the PE signature. The at > size
  // test below comes before size - at, so the subtraction cannot wrap when the offset points past
  // the bytes given.
  if (!PeHeadersOffset(bytes, size, &at)) return ImageKind::Unknown;
  // The signature, then the COFF header's machine field.
  if (at > size || size - at < MACHINE_END || memcmp(bytes + at, "PE\0\0", PE_SIGNATURE_SIZE) != 0) {
    return ImageKind::Unknown;
  }
  // Any machine other than the two x86 values still counts as a PE image, so a foreign Windows
  // image stays apart from a non-image.
  uint16_t machine = LoadLe16(bytes + at + PE_SIGNATURE_SIZE + COFF_MACHINE_OFFSET);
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

const char* StubKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Elf: return "POSIX";
    case ImageKind::Pe32: return "32-bit Windows";
    case ImageKind::Pe64: return "64-bit Windows";
    case ImageKind::PeOther: return "Windows (neither x86 nor x86-64)";
    case ImageKind::Unknown: break;
  }
  return "unknown";
}

bool PosixLauncherCanStart(const uint8_t* head, size_t size) { return PosixCanStart(head, size); }

bool InterpreterLineEndsInCarriageReturn(const uint8_t* head, size_t size) {
  if (!HasInterpreterLine(head, size)) return false;
  // Only the first line matters: memchr finds its end within head, and end > head keeps end[-1]
  // inside the buffer. With no newline in head, as for a #! line longer than head, the answer is
  // false.
  const uint8_t* end = static_cast<const uint8_t*>(memchr(head, '\n', size));
  return end != nullptr && end > head && end[-1] == '\r';
}

bool WindowsStartsDirectly(const std::string& name) {
  // The extension runs from the last dot, dot included, and only ASCII is folded: "Setup.Tar.EXE"
  // gives ".exe" and true, "a.exe.txt" gives ".txt" and false.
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

bool CarriesStubMark(const uint8_t* bytes, size_t size) {
  // Assembled here from its halves, so that this program's own image holds no whole mark.
  const char* head = STUB_MARK_HEAD;
  const char* tail = STUB_MARK_TAIL;
  size_t headLength = strlen(head), tailLength = strlen(tail);
  // Each pass jumps with memchr to the next byte equal to the head's first, among the positions
  // where head and tail still fit, then compares both halves; no further candidate means false. An
  // image shorter than the two halves skips the loop.
  for (size_t at = 0; size >= headLength + tailLength && at <= size - headLength - tailLength; ++at) {
    const void* found = memchr(bytes + at, head[0], size - headLength - tailLength - at + 1);
    if (found == nullptr) return false;
    at = (size_t)(static_cast<const uint8_t*>(found) - bytes);
    if (memcmp(bytes + at, head, headLength) == 0 && memcmp(bytes + at + headLength, tail, tailLength) == 0)
      return true;
  }
  return false;
}

size_t ProgramHeadNeeded(const uint8_t* head, size_t size, size_t limit) {
  uint32_t at = 0;
  if (!PeHeadersOffset(head, size, &at)) return PROGRAM_HEAD;
  // Widened to 64 bits so a large e_lfanew plus MACHINE_END cannot wrap. A header ending below
  // PROGRAM_HEAD still gets PROGRAM_HEAD bytes; one ending past limit gives 0.
  uint64_t needed = (uint64_t)at + MACHINE_END;
  return needed <= limit ? (size_t)std::max<uint64_t>(needed, PROGRAM_HEAD) : 0;
}

ProgramKind ProgramKindOf(const uint8_t* head, size_t size) {
  if (HasInterpreterLine(head, size)) return ProgramKind::Script;
  if (HasElfMagic(head, size)) return ProgramKind::Elf;
  switch (ImageKindOf(head, size)) {
    case ImageKind::Pe32: return ProgramKind::Pe32;
    case ImageKind::Pe64: return ProgramKind::Pe64;
    case ImageKind::PeOther: return ProgramKind::PeOther;
    default: return ProgramKind::Other;
  }
}

std::string DescribeProgram(ProgramKind kind, const uint8_t* head, size_t size) {
  switch (kind) {
    case ProgramKind::Elf: return "an ELF executable";
    case ProgramKind::Script: return "a script beginning with #!";
    case ProgramKind::Pe32: return "a 32-bit Windows program (PE32, x86)";
    case ProgramKind::Pe64: return "a 64-bit Windows program (PE32+, x86-64)";
    case ProgramKind::PeOther: return "a Windows program for neither x86 nor x86-64";
    case ProgramKind::Other: break;
  }
  if (size == 0) return "an empty file";
  if (StartsWith(head, size, "MZ")) return "a DOS program (an MZ header without a PE signature)";
  if (StartsWith(head, size, "%PDF")) return "a PDF document";
  if (StartsWith(head, size, "PK\x03\x04")) return "a ZIP archive (or a document stored as one)";
  if (StartsWith(head, size, "\xD0\xCF\x11\xE0")) return "an OLE compound file (an .msi or an old Office document)";
  if (StartsWith(head, size, "\x89PNG") || StartsWith(head, size, "\xFF\xD8\xFF") || StartsWith(head, size, "GIF8")) {
    return "an image";
  }
  // Text has no control characters but its line and page breaks and tabs, whatever its encoding.
  for (size_t i = 0; i < size; ++i) {
    // Bytes from 0x80 up pass, so UTF-8 or any 8-bit text counts as text; any other control byte
    // or DEL makes the file data.
    uint8_t c = head[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F)
      return "a file of no executable kind";
  }
  return "a text file (no #! line)";
}

}  // namespace sfxbuilder
