// Unit tests of the container's own record and its CRC-32: what the writer puts where, how a
// reader judges a record that changed bytes have hit, and verify over damaged members.
#include <gtest/gtest.h>

#include <random>

#include "builder/container_reader.h"
#include "builder_test_support.h"
#include "container/crc32.h"
#include "container/record.h"

using namespace sfxbuilder;
using namespace sfxbuilder_test;

namespace {

Bytes Packed(PackOptions options = PackOptions{}) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(Pack(StubBytes(40000),
                   {{"Readme.txt", Compressible(100000)}, {"data.bin", Noise(5000)}, {"run", Text("#!/bin/sh\n")}},
                   options, &out, &error))
      << error;
  return out;
}

ContainerTrailer* TrailerOf(Bytes* file) {
  return reinterpret_cast<ContainerTrailer*>(file->data() + file->size() - TRAILER_SIZE);
}

RecordVerdict Judge(Bytes file, ContainerRecord* record) {
  MemorySource source(file);
  LocatedContainer located;
  std::vector<DirectoryEntry> entries;
  EXPECT_EQ(SearchFault::None, LocateTrailer(&source, &located));
  EXPECT_TRUE(LoadDirectory(&source, located, &entries));
  return LoadRecord(&source, located, entries, record);
}

std::vector<Problem> Verify(const Bytes& file, RecordVerdict* verdict) {
  MemorySource source(file);
  std::vector<Problem> problems;
  VerifyContainer(&source, ReadOptions{}, &problems, nullptr, verdict);
  return problems;
}

}  // namespace

TEST(Crc32, KnownValuesAndEveryPathAgree) {
  EXPECT_EQ(0u, Crc32Update(0, "", 0));
  EXPECT_EQ(0xCBF43926u, Crc32Update(0, "123456789", 9));
  EXPECT_EQ(0xCBF43926u, Crc32Update(Crc32Update(0, "1234", 4), "56789", 5));
  // The folding path against the table alone, over lengths around its thresholds and blocks and at
  // every alignment: a wrong constant or a lost tail shows here.
  // Each fold this processor has, widest first (a limit only narrows); the tables alone are what
  // each is compared with.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = (uint8_t)random();
  for (int bits : {512, 256, 128}) {
    Crc32LimitFold(bits);
    if (Crc32FoldBits() != bits) continue;
    for (size_t length : {0, 1, 15, 16, 63, 64, 255, 256, 257, 271, 1023, 1024, 16384, 65537}) {
      for (size_t offset = 0; offset < 17; offset += 4) {
        uint32_t start = (uint32_t)random();
        ASSERT_EQ(Crc32UpdatePlain(start, bytes.data() + offset, length),
                  Crc32Update(start, bytes.data() + offset, length))
            << length << " at " << offset << ", " << bits << "-bit fold";
      }
    }
  }
  Crc32LimitFold(512);
}

TEST(ContainerRecord, WriterFillsRecordAndMemberChecksums) {
  const CodePage* page = FindCodePage(932);
  ASSERT_NE(nullptr, page);
  PackOptions options;
  options.windowsTarget = true;
  options.codePage = page;
  Bytes file = Packed(options);
  ContainerRecord record;
  ASSERT_EQ(RecordVerdict::Valid, Judge(file, &record));
  EXPECT_EQ(932u, record.codePage);
  // Readme.txt is compressed: its stream and the 100000 bytes it expands to; then the two stored.
  const DirectoryEntry* readme = EntryAt(file, 4, 1);
  ASSERT_NE(0, strcmp(readme->storedName, readme->expandedName));
  EXPECT_EQ((uint64_t)EntryDataLength(*readme) + 100000 + 5000 + 10, record.payloadBytes);
  for (int i = 1; i < 4; ++i) {
    const DirectoryEntry* e = EntryAt(file, 4, i);
    EXPECT_EQ(Crc32Update(0, file.data() + EntryDataOffset(*e), (size_t)EntryDataLength(*e)), EntryChecksum(*e)) << i;
  }
  EXPECT_EQ(0u, EntryChecksum(*EntryAt(file, 4, 0)));  // code signing rewrites the image: never checked
  // The rest of the padding and the trailer's own reserved bytes stay zero.
  const uint8_t* trailer = file.data() + file.size() - TRAILER_SIZE;
  for (size_t i = SIGNATURE_LENGTH; i < RECORD_OFFSET; ++i) EXPECT_EQ(0, trailer[i]) << i;
  for (size_t i = RECORD_OFFSET + RECORD_SIZE; i < SIGNATURE_FIELD_SIZE + 8; ++i) {
    if (i < 256 || i >= 260) {
      EXPECT_EQ(0, trailer[i]) << i;
    }
  }
}

TEST(ContainerRecord, ChangedBytesAreJudged) {
  struct Case {
    const char* what;
    size_t fromEnd;  // the byte's distance from the end of the file
    RecordVerdict verdict;
  };
  const size_t record = TRAILER_SIZE - RECORD_OFFSET;
  const Case cases[] = {
      {"a tag byte", record - 3, RecordVerdict::Damaged},
      {"the version", record - RECORD_VERSION_AT, RecordVerdict::Damaged},
      {"the code page", record - RECORD_CODE_PAGE_AT, RecordVerdict::Damaged},
      {"the payload size", record - RECORD_PAYLOAD_AT - 2, RecordVerdict::Damaged},
      {"the check", record - RECORD_CHECK_AT, RecordVerdict::Damaged},
      {"the padding after the record", TRAILER_SIZE - 200, RecordVerdict::Damaged},
      {"the trailer's reserved bytes", 2, RecordVerdict::Damaged},
      {"a directory name", TRAILER_SIZE + 2 * ENTRY_SIZE - 3, RecordVerdict::Damaged},
      {"a member's checksum", TRAILER_SIZE + ENTRY_SIZE - ENTRY_CHECKSUM_AT, RecordVerdict::Damaged},
  };
  for (const Case& c : cases) {
    Bytes file = Packed();
    file[file.size() - c.fromEnd] ^= 0x20;
    ContainerRecord judged;
    EXPECT_EQ(c.verdict, Judge(file, &judged)) << c.what;
    EXPECT_EQ(0, judged.present) << c.what;
  }
}

TEST(ContainerRecord, OtherWritersPaddingIsNoRecord) {
  // Zero padding (any older writer), and bytes that share a few with the tag by chance.
  Bytes file = Packed();
  ContainerTrailer* trailer = TrailerOf(&file);
  memset(trailer->signature + SIGNATURE_LENGTH, 0, SIGNATURE_FIELD_SIZE - SIGNATURE_LENGTH);
  ContainerRecord record;
  EXPECT_EQ(RecordVerdict::Absent, Judge(file, &record));
  memcpy(trailer->signature + RECORD_OFFSET, "sfxrXYZ!", RECORD_TAG_LENGTH);
  EXPECT_EQ(RecordVerdict::Absent, Judge(file, &record));
  memcpy(trailer->signature + RECORD_OFFSET, "sfxrunXY", RECORD_TAG_LENGTH);  // two bytes off: ours, hit
  EXPECT_EQ(RecordVerdict::Damaged, Judge(file, &record));
}

TEST(ContainerRecord, VerifyNamesTheMemberWhoseBytesChanged) {
  Bytes file = Packed();
  RecordVerdict verdict;
  EXPECT_TRUE(Verify(file, &verdict).empty());
  EXPECT_EQ(RecordVerdict::Valid, verdict);
  // A stored member's last byte: the directory is whole, the member is not.
  const DirectoryEntry* data = EntryAt(file, 4, 2);
  file[(size_t)(EntryDataOffset(*data) + EntryDataLength(*data) - 1)] ^= 1;
  std::vector<Problem> problems = Verify(file, &verdict);
  ASSERT_EQ(1u, problems.size());
  EXPECT_EQ(2, problems[0].entry);
  EXPECT_NE(std::string::npos, problems[0].text.find("checksum recorded")) << problems[0].text;
}

TEST(ContainerRecord, VerifyWithoutRecordChecksNoStoredBytes) {
  Bytes file = Packed();
  ContainerTrailer* trailer = TrailerOf(&file);
  memset(trailer->signature + RECORD_OFFSET, 0, RECORD_SIZE);
  const DirectoryEntry* data = EntryAt(file, 4, 2);
  file[(size_t)EntryDataOffset(*data)] ^= 1;
  RecordVerdict verdict;
  EXPECT_TRUE(Verify(file, &verdict).empty());
  EXPECT_EQ(RecordVerdict::Absent, verdict);
}
