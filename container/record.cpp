// The container's own record in the trailer's padding; portable, no OS headers.
#include "container/record.h"
#include "lz/byte_order.h"

#include "container/crc32.h"

namespace {

const uint8_t* RecordBytes(const ContainerTrailer& trailer) { return (const uint8_t*)&trailer + RECORD_OFFSET; }

}  // namespace

uint32_t ContainerRecordCheck(const ContainerTrailer& trailer, const DirectoryEntry* entries, int32_t count) {
  uint32_t crc = count > 0 ? Crc32Update(0, entries, (size_t)count * ENTRY_SIZE) : 0;
  const uint8_t* bytes = (const uint8_t*)&trailer;
  const size_t checkAt = RECORD_OFFSET + RECORD_CHECK_AT;
  static const uint8_t zero[4] = {0, 0, 0, 0};
  crc = Crc32Update(crc, bytes, checkAt);
  crc = Crc32Update(crc, zero, sizeof zero);
  return Crc32Update(crc, bytes + checkAt + 4, TRAILER_SIZE - checkAt - 4);
}

RecordVerdict ReadContainerRecord(const ContainerTrailer& trailer, const DirectoryEntry* entries, int32_t count,
                                  ContainerRecord* record) {
  record->present = 0;
  record->codePage = 0;
  record->payloadBytes = 0;
  const uint8_t* r = RecordBytes(trailer);
  // Another writer's padding is zero or its own bytes, which share at most a byte or two with the
  // tag by chance; a tag that one or two changed bytes hit is still ours, and damaged. Beyond that
  // the padding is taken for another writer's, and the container is read as it always was.
  size_t differing = 0;
  for (size_t k = 0; k < RECORD_TAG_LENGTH; ++k) differing += r[k] != RECORD_TAG[k];
  if (differing > 2) return RecordVerdict::Absent;
  if (differing != 0) return RecordVerdict::Damaged;
  if (count < 0 || count > MAX_ENTRIES) return RecordVerdict::Damaged;
  if ((uint32_t)ReadInt32Le(r + RECORD_CHECK_AT) != ContainerRecordCheck(trailer, entries, count)) {
    return RecordVerdict::Damaged;
  }
  // Later versions keep the fields of version 1 where they are and add after them.
  if (LoadLe16(r + RECORD_VERSION_AT) < 1 || LoadLe16(r + RECORD_LENGTH_AT) < RECORD_SIZE)
    return RecordVerdict::Damaged;
  record->present = 1;
  record->codePage = (uint32_t)ReadInt32Le(r + RECORD_CODE_PAGE_AT);
  record->payloadBytes = LoadLe64(r + RECORD_PAYLOAD_AT);
  return RecordVerdict::Valid;
}

void WriteContainerRecord(ContainerTrailer* trailer, const DirectoryEntry* entries, int32_t count, uint32_t codePage,
                          uint64_t payloadBytes) {
  uint8_t* r = (uint8_t*)trailer + RECORD_OFFSET;
  for (size_t k = 0; k < RECORD_SIZE; ++k) r[k] = 0;
  for (size_t k = 0; k < RECORD_TAG_LENGTH; ++k) r[k] = RECORD_TAG[k];
  StoreLe16(r + RECORD_VERSION_AT, RECORD_VERSION);
  StoreLe16(r + RECORD_LENGTH_AT, RECORD_SIZE);
  WriteInt32Le(r + RECORD_CODE_PAGE_AT, (int32_t)codePage);
  WriteInt64Le(r + RECORD_PAYLOAD_AT, (int64_t)payloadBytes);
  WriteInt32Le(r + RECORD_CHECK_AT, (int32_t)ContainerRecordCheck(*trailer, entries, count));
}
