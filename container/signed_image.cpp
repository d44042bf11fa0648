// The certificate table of a signed Windows image and the bound it sets on the trailer search.
#include "container/signed_image.h"
#include "lz/byte_order.h"

#include "container/trailer.h"

namespace {

constexpr size_t LFANEW_OFFSET = 0x3C;
constexpr size_t COFF_HEADER_SIZE = 20;      // after the 4-byte signature
constexpr size_t OPTIONAL_SIZE_OFFSET = 16;  // SizeOfOptionalHeader, in the COFF header
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr size_t SECURITY_DIRECTORY = 4;
constexpr size_t DIRECTORY_ENTRY_SIZE = 8;

}  // namespace

bool PeHeadersOffset(const uint8_t* head, size_t length, uint32_t* offset) {
  if (head == nullptr || length < LFANEW_OFFSET + 4 || head[0] != 'M' || head[1] != 'Z') return false;
  *offset = LoadLe32(head + LFANEW_OFFSET);
  return true;
}

bool CertificateTableOf(const uint8_t* pe, size_t length, uint32_t* start) {
  size_t optional = 4 + COFF_HEADER_SIZE;
  if (pe == nullptr || length < optional + 2) return false;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
  size_t optionalSize = LoadLe16(pe + 4 + OPTIONAL_SIZE_OFFSET);
  uint16_t magic = LoadLe16(pe + optional);
  size_t countAt, directoriesAt;
  if (magic == PE32_MAGIC) {
    countAt = 92;
    directoriesAt = 96;
  } else if (magic == PE32_PLUS_MAGIC) {
    countAt = 108;
    directoriesAt = 112;
  } else {
    return false;
  }
  size_t entryEnd = directoriesAt + (SECURITY_DIRECTORY + 1) * DIRECTORY_ENTRY_SIZE;
  // The entry must lie inside the optional header as its size declares it, and inside the bytes given.
  if (entryEnd > optionalSize || optional + entryEnd > length) return false;
  if (LoadLe32(pe + optional + countAt) <= SECURITY_DIRECTORY) return false;
  const uint8_t* entry = pe + optional + directoriesAt + SECURITY_DIRECTORY * DIRECTORY_ENTRY_SIZE;
  uint32_t address = LoadLe32(entry), size = LoadLe32(entry + 4);
  if (address == 0 || size == 0) return false;
  *start = address;
  return true;
}

bool FindCertificateTable(const uint8_t* headers, size_t length, uint32_t* start) {
  uint32_t offset = 0;
  if (!PeHeadersOffset(headers, length, &offset) || offset >= length) return false;
  return CertificateTableOf(headers + offset, length - offset, start);
}

bool SignatureInOrAfterTable(const uint8_t* tail, size_t window, uint64_t fileSize, uint64_t tableStart) {
  TrailerSearch search = SearchTrailer(tail, window);
  if (search.distance == 0 || search.distance > fileSize) return false;
  return fileSize - search.distance >= tableStart;
}
