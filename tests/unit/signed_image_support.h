// Windows images as a signing tool leaves them, for the reader's and the launcher's tests: PE32
// headers with a security entry, the certificate table after the payload.
#pragma once

#include <stdint.h>

#include <vector>

namespace signed_image_test {

constexpr size_t PE_AT = 0x40;
constexpr size_t OPTIONAL_AT = PE_AT + 24;
constexpr size_t SECURITY_ENTRY_AT = OPTIONAL_AT + 96 + 4 * 8;
constexpr size_t HEADERS_SIZE = OPTIONAL_AT + 224;

inline void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = (uint8_t)(value >> (8 * i));
}

// Headers of a PE32 image with 16 data directories, all empty, over the first bytes of image.
inline void WritePeHeaders(std::vector<uint8_t>* image) {
  std::fill(image->begin(), image->begin() + HEADERS_SIZE, 0);
  (*image)[0] = 'M';
  (*image)[1] = 'Z';
  Put32(image, 0x3C, PE_AT);
  (*image)[PE_AT] = 'P';
  (*image)[PE_AT + 1] = 'E';
  (*image)[PE_AT + 4] = 0x4C;  // i386
  (*image)[PE_AT + 5] = 0x01;
  (*image)[PE_AT + 20] = 224;  // SizeOfOptionalHeader
  (*image)[OPTIONAL_AT] = 0x0B;
  (*image)[OPTIONAL_AT + 1] = 0x01;
  Put32(image, OPTIONAL_AT + 92, 16);
}

// Signs a file whose image carries WritePeHeaders' headers as osslsigncode does: zero bytes up to
// an 8-byte boundary, then a table of tableSize bytes (its first 4 its own length), and the
// security entry pointing at it.
inline void AppendCertificateTable(std::vector<uint8_t>* file, size_t tableSize) {
  while (file->size() % 8 != 0) file->push_back(0);
  size_t start = file->size();
  for (size_t i = 0; i < tableSize; ++i) file->push_back((uint8_t)(i * 13 + 5));
  Put32(file, start, (uint32_t)tableSize);
  Put32(file, SECURITY_ENTRY_AT, (uint32_t)start);
  Put32(file, SECURITY_ENTRY_AT + 4, (uint32_t)tableSize);
}

// What an attacker does to a signed file: appends bytes and grows the table's two lengths over them.
inline void GrowCertificateTable(std::vector<uint8_t>* file, const std::vector<uint8_t>& added) {
  uint32_t start = 0;
  for (int i = 0; i < 4; ++i) start |= (uint32_t)(*file)[SECURITY_ENTRY_AT + i] << (8 * i);
  file->insert(file->end(), added.begin(), added.end());
  Put32(file, start, (uint32_t)(file->size() - start));
  Put32(file, SECURITY_ENTRY_AT + 4, (uint32_t)(file->size() - start));
}

}  // namespace signed_image_test
