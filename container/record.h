// The container's own record: who wrote it, the code page of its names, the bytes a run writes, a
// check over directory and record, and each member's checksum. It lives in bytes that a reader
// without it never looks at; portable, no OS headers.
#pragma once

#include "container/records.h"

// Where the record lies in the trailer: inside the signature field's zero padding, past the text.
constexpr size_t RECORD_OFFSET = 32;
constexpr size_t RECORD_SIZE = 32;
constexpr size_t RECORD_TAG_LENGTH = 8;
constexpr uint8_t RECORD_TAG[RECORD_TAG_LENGTH] = {'s', 'f', 'x', 'r', 'u', 'n', 'R', 'C'};
constexpr uint16_t RECORD_VERSION = 1;
// Offsets inside the record.
constexpr size_t RECORD_VERSION_AT = 8;     // unsigned 16-bit
constexpr size_t RECORD_LENGTH_AT = 10;     // unsigned 16-bit: RECORD_SIZE for version 1
constexpr size_t RECORD_CODE_PAGE_AT = 12;  // unsigned 32-bit, 0: none given
constexpr size_t RECORD_PAYLOAD_AT = 16;    // unsigned 64-bit
constexpr size_t RECORD_CHECK_AT = 24;      // CRC-32 of the directory, then of the trailer with these 4 bytes 0
constexpr size_t RECORD_FLAGS_AT = 28;      // 0 in version 1
// A member's checksum: the first 4 of its entry's 8 reserved bytes.
constexpr size_t ENTRY_CHECKSUM_AT = 528;

static_assert(SIGNATURE_LENGTH <= RECORD_OFFSET && RECORD_OFFSET + RECORD_SIZE <= SIGNATURE_FIELD_SIZE,
              "the record lies in the signature field's padding");

struct ContainerRecord {
  int present;  // the record was found and its check holds
  uint32_t codePage;
  uint64_t payloadBytes;  // what the extraction pass writes: stored bytes plus declared expansions
};

enum class RecordVerdict {
  Absent,  // no record: the container is read as any writer's
  Valid,
  Damaged,  // a record, or what a change of one byte or two left of one, whose check fails
};

// Judges the record of a loaded directory and its trailer; fills *record when Valid. Nothing is
// allocated; the check reads count * ENTRY_SIZE + TRAILER_SIZE bytes already in memory.
RecordVerdict ReadContainerRecord(const ContainerTrailer& trailer, const DirectoryEntry* entries, int32_t count,
                                  ContainerRecord* record);

// Writes the record into a trailer whose signature and count are set, over a directory whose member
// checksums are set.
void WriteContainerRecord(ContainerTrailer* trailer, const DirectoryEntry* entries, int32_t count, uint32_t codePage,
                          uint64_t payloadBytes);

// The check over directory and trailer, with the check field taken as zero.
uint32_t ContainerRecordCheck(const ContainerTrailer& trailer, const DirectoryEntry* entries, int32_t count);

inline uint32_t EntryChecksum(const DirectoryEntry& e) { return (uint32_t)ReadInt32Le(e.reserved); }
inline void SetEntryChecksum(DirectoryEntry* e, uint32_t crc) { WriteInt32Le(e->reserved, (int32_t)crc); }
