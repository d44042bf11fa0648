// The SZDD header: its layout, its magic and its parse, header-only and constexpr, so that code
// which only looks at a stream's first bytes (the launcher's expansion check, the container
// reader) links none of the codec. Portable; no OS headers, no heap, no C++ runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lz/byte_order.h"

namespace sfxlz {

// Eight bytes of magic, the mode, the character the compressed name replaced with '_', and the
// expanded length (unsigned 32-bit): 14 bytes in all.
constexpr size_t SZDD_MAGIC_SIZE = 8;
inline constexpr uint8_t SZDD_MAGIC[SZDD_MAGIC_SIZE] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
constexpr size_t SZDD_MODE_OFFSET = 8;
constexpr size_t SZDD_MISSING_CHAR_OFFSET = 9;
constexpr size_t SZDD_LENGTH_OFFSET = 10;
constexpr size_t SZDD_HEADER_SIZE = 14;
constexpr uint8_t SZDD_MODE_A = 0x41;

enum class LzError : int {
  Ok = 0,
  TruncatedHeader,  // fewer than 14 bytes, all of them a prefix of the magic and what follows it
  BadMagic,         // not an SZDD stream
  BadMode,          // mode byte other than 'A'
  TruncatedData,    // the stream ends (inside an item or between items) before the header's length
  LengthMismatch,   // the stream holds more data than the header's length, or a match runs past it
  OutputTooSmall,   // the caller's buffer cannot take the header's length
  InputTooLarge,    // more than 2^32 - 12289 bytes to encode
  Stopped,          // the encoder's caller asked it to stop
};

struct SzddHeader {
  uint8_t mode;
  uint8_t missingChar;  // the character the compressed name replaced with '_'
  uint32_t expandedLength;
};

// Whether data opens with the whole magic: a file that does not is no SZDD stream at all, and
// readers of compressed files take it as it is.
constexpr bool HasSzddMagic(const uint8_t* data, size_t size) {
  if (size < SZDD_MAGIC_SIZE) return false;
  for (size_t i = 0; i < SZDD_MAGIC_SIZE; ++i) {
    if (data[i] != SZDD_MAGIC[i]) return false;
  }
  return true;
}

// The expanded length a whole header declares, whatever its mode.
constexpr uint32_t SzddDeclaredLength(const uint8_t header[SZDD_HEADER_SIZE]) {
  return LoadLe32(header + SZDD_LENGTH_OFFSET);
}

// Checks magic and mode; fills *header.
constexpr LzError ParseSzddHeader(const uint8_t* data, size_t size, SzddHeader* header) {
  // The magic is checked before the size, so a short file that is plainly not SZDD says so.
  size_t magicBytes = size < SZDD_MAGIC_SIZE ? size : SZDD_MAGIC_SIZE;
  for (size_t i = 0; i < magicBytes; ++i) {
    if (data[i] != SZDD_MAGIC[i]) return LzError::BadMagic;
  }
  if (size < SZDD_HEADER_SIZE) return LzError::TruncatedHeader;
  if (data[SZDD_MODE_OFFSET] != SZDD_MODE_A) return LzError::BadMode;
  header->mode = data[SZDD_MODE_OFFSET];
  header->missingChar = data[SZDD_MISSING_CHAR_OFFSET];
  header->expandedLength = SzddDeclaredLength(data);
  return LzError::Ok;
}

}  // namespace sfxlz
