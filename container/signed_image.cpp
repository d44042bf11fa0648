// The certificate table of a signed Windows image and the bound it sets on the trailer search.
#include "container/signed_image.h"
#include "lz/byte_order.h"

#include "container/pe_layout.h"
#include "container/trailer.h"

bool PeHeadersOffset(const uint8_t* head, size_t length, uint32_t* offset) {
  // Only checks that e_lfanew's four bytes lie in the buffer; FindCertificateTable checks the
  // offset it yields against length.
  if (head == nullptr || length < MZ_LFANEW_OFFSET + 4 || head[0] != 'M' || head[1] != 'Z') return false;
  *offset = LoadLe32(head + MZ_LFANEW_OFFSET);
  return true;
}

bool CertificateTableOf(const uint8_t* pe, size_t length, uint32_t* start) {
  // The optional header starts after the PE signature and the COFF header; the extra 2 bytes in
  // the check cover the magic read below.
  size_t optional = PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;
  if (pe == nullptr || length < optional + 2) return false;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
  size_t optionalSize = LoadLe16(pe + PE_SIGNATURE_SIZE + COFF_OPTIONAL_SIZE_OFFSET);
  uint16_t magic = LoadLe16(pe + optional);
  size_t countAt;
  // PE32 and PE32+ keep the directory count at different offsets, so any other magic is refused.
  if (magic == MAGIC_PE32) {
    countAt = OPT_DIRECTORY_COUNT_PE32;
  } else if (magic == MAGIC_PE32_PLUS) {
    countAt = OPT_DIRECTORY_COUNT_PE32_PLUS;
  } else {
    return false;
  }
  size_t directoriesAt = countAt + 4;
  size_t entryEnd = directoriesAt + (DIRECTORY_SECURITY + 1) * DIRECTORY_ENTRY_SIZE;
  // The entry must lie inside the optional header as its size declares it, and inside the bytes given.
  if (entryEnd > optionalSize || optional + entryEnd > length) return false;
  // A count of DIRECTORY_SECURITY or less means the headers declare no security entry.
  if (LoadLe32(pe + optional + countAt) <= DIRECTORY_SECURITY) return false;
  const uint8_t* entry = pe + optional + directoriesAt + DIRECTORY_SECURITY * DIRECTORY_ENTRY_SIZE;
  uint32_t address = LoadLe32(entry), size = LoadLe32(entry + 4);
  // A zero address or zero size means no table; only the address is handed back.
  if (address == 0 || size == 0) return false;
  *start = address;
  return true;
}

bool FindCertificateTable(const uint8_t* headers, size_t length, uint32_t* start) {
  uint32_t offset = 0;
  // offset >= length is refused, so the PE headers get at least one byte and length - offset
  // cannot wrap.
  if (!PeHeadersOffset(headers, length, &offset) || offset >= length) return false;
  return CertificateTableOf(headers + offset, length - offset, start);
}

bool SignatureInOrAfterTable(const uint8_t* tail, size_t window, uint64_t fileSize, uint64_t tableStart) {
  TrailerSearch search = SearchTrailer(tail, window);
  // A distance past fileSize is refused so the subtraction below cannot wrap.
  if (search.distance == 0 || search.distance > fileSize) return false;
  // The signature's file position is fileSize - distance: for fileSize 10000 and distance 300 it
  // is 9700, so with tableStart 9500 the result is true.
  return fileSize - search.distance >= tableStart;
}
