// Unit tests of the container writer: layout, entry 0, compression choice, refusals, determinism.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "builder/container_reader.h"
#include "builder/container_writer.h"
#include "builder_test_support.h"
#include "container/record.h"
#include "lz/szdd.h"

using namespace sfxbuilder;
using namespace sfxbuilder_test;

namespace {

// Default options: not a Windows target and no code page, so this is the POSIX case in every test
// below.
PackOptions Posix() { return PackOptions{}; }

// A number of 0 leaves codePage null, so every name must stand without conversion; any other
// number is looked up with FindCodePage.
PackOptions Windows(int codePage = 0) {
  PackOptions options;
  options.windowsTarget = true;
  options.codePage = codePage != 0 ? FindCodePage(codePage) : nullptr;
  return options;
}

// Packs with a 5000-byte stub and expects the pack to fail. The error text is returned so the
// caller can search it for a phrase. If the pack succeeds, this EXPECT fails, and so does the
// caller's check on the text.
std::string Refusal(const std::vector<Member>& members, const PackOptions& options = Posix()) {
  Bytes out;
  std::string error;
  EXPECT_FALSE(Pack(StubBytes(), members, options, &out, &error));
  return error;
}

}  // namespace

// The numbers chain through the layout. The stub is 5000 bytes, so the first member starts at
// 5000. The 300 stored noise bytes put the second member at 5300. The third follows the compressed
// stream directly. The four entries (stub plus three members) sit just before the trailer.
TEST(BuilderWriter, LayoutPutsMembersAfterStubThenDirectoryThenTrailer) {
  Bytes stub = StubBytes(5000);
  Bytes stored = Noise(300);
  Bytes text = Compressible(4000);
  Bytes out;
  std::string error;
  ASSERT_TRUE(Pack(stub, {{"noise.bin", stored, 1234}, {"Readme.txt", text, 5678}, {"prog", Text("#!/bin/sh\n"), 42}},
                   Posix(), &out, &error))
      << error;

  // The stub is copied to offset 0 unchanged.
  ASSERT_EQ(0, memcmp(out.data(), stub.data(), stub.size()));
  const uint8_t* trailer = out.data() + out.size() - TRAILER_SIZE;
  char signature[SIGNATURE_LENGTH];
  // The signature text fills the first SIGNATURE_LENGTH bytes of the trailer.
  BuildSignatureText(signature);
  EXPECT_EQ(0, memcmp(trailer, signature, SIGNATURE_LENGTH));
  // The padding is zero but for the container's own record (its own tests say what it holds).
  for (size_t i = SIGNATURE_LENGTH; i < SIGNATURE_FIELD_SIZE; ++i) {
    // Only the record's span is skipped; every other padding byte must be zero.
    if (i < RECORD_OFFSET || i >= RECORD_OFFSET + RECORD_SIZE) {
      ASSERT_EQ(0, trailer[i]) << i;
    }
  }
  // The int32 at offset 256 counts the entries, stub included: 3 members plus 1 gives 4. The int32
  // at 260 is zero here.
  EXPECT_EQ(4, ReadInt32Le(trailer + 256));
  EXPECT_EQ(0, ReadInt32Le(trailer + 260));

  // Entry 0 describes the stub itself. It has offset 0 and its full length, and both names are the
  // stub's. Its stamp is Pack's default stubSeconds of 999999999.
  const DirectoryEntry* head = EntryAt(out, 4, 0);
  EXPECT_STREQ("stub.bin", head->storedName);
  EXPECT_STREQ("stub.bin", head->expandedName);
  EXPECT_EQ(0, EntryDataOffset(*head));
  EXPECT_EQ(5000, EntryDataLength(*head));
  EXPECT_EQ(999999999, EntryModifiedSeconds(*head));

  // Equal stored and expanded names mark a stored member; its bytes follow the stub verbatim.
  const DirectoryEntry* first = EntryAt(out, 4, 1);
  EXPECT_STREQ("noise.bin", first->storedName);  // noise does not shrink: stored
  EXPECT_EQ(5000, EntryDataOffset(*first));
  EXPECT_EQ(300, EntryDataLength(*first));
  EXPECT_EQ(0, memcmp(out.data() + 5000, stored.data(), stored.size()));

  // The compressed member gets a lowercased stored name with its last character turned into '_'.
  // The SZDD header keeps that character ('t') and the expanded length of 4000. Decoding must give
  // back the exact input.
  const DirectoryEntry* second = EntryAt(out, 4, 2);
  EXPECT_STREQ("readme.tx_", second->storedName);
  EXPECT_STREQ("Readme.txt", second->expandedName);
  EXPECT_EQ(5300, EntryDataOffset(*second));
  const uint8_t* stream = out.data() + 5300;
  sfxlz::SzddHeader header;
  ASSERT_EQ(sfxlz::LzError::Ok, sfxlz::ParseSzddHeader(stream, (size_t)EntryDataLength(*second), &header));
  EXPECT_EQ('t', header.missingChar);
  EXPECT_EQ(4000u, header.expandedLength);
  Bytes decoded(4000);
  size_t decodedSize = 0;
  ASSERT_EQ(sfxlz::LzError::Ok,
            sfxlz::SzddDecode(stream, (size_t)EntryDataLength(*second), decoded.data(), decoded.size(), &decodedSize));
  EXPECT_EQ(text, decoded);

  // The last member must start where the previous one ends and end exactly where the directory
  // begins, so no gap is left before size - TRAILER_SIZE - 4 * ENTRY_SIZE.
  const DirectoryEntry* last = EntryAt(out, 4, 3);
  EXPECT_STREQ("prog", last->expandedName);
  EXPECT_EQ(EntryDataOffset(*second) + EntryDataLength(*second), EntryDataOffset(*last));
  EXPECT_EQ(out.size() - TRAILER_SIZE - 4 * ENTRY_SIZE, (size_t)(EntryDataOffset(*last) + EntryDataLength(*last)));

  // Name fields are zero after their content, and reserved fields after a member's checksum, so
  // identical inputs give identical bytes.
  for (int i = 0; i < 4; ++i) {
    // The first four reserved bytes hold the member's checksum, so only bytes 4 onward must be
    // zero.
    const DirectoryEntry* e = EntryAt(out, 4, i);
    for (size_t k = strlen(e->storedName); k < NAME_FIELD_SIZE; ++k) ASSERT_EQ(0, e->storedName[k]);
    for (size_t k = strlen(e->expandedName); k < NAME_FIELD_SIZE; ++k) ASSERT_EQ(0, e->expandedName[k]);
    for (size_t k = 4; k < sizeof e->reserved; ++k) ASSERT_EQ(0, e->reserved[k]);
  }
}

// Stamps are written as eight little-endian bytes, sign-extended. For example, INT32_MIN is
// 0x80000000: its low four bytes are 00 00 00 80 and its high four are all FF.
TEST(BuilderWriter, StampIsWrittenAsSignExtendedSixtyFourBits) {
  struct Case {
    int64_t seconds;
    uint8_t bytes[8];
  } cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
      {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
  };
  // With one member the count is 2, and entry 1 is that member.
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    ASSERT_TRUE(Pack(StubBytes(), {{"p", Text("x"), c.seconds}}, Posix(), &out, &error)) << error;
    EXPECT_EQ(0, memcmp(EntryAt(out, 2, 1)->modifiedTime, c.bytes, 8)) << c.seconds;
  }
}

// Each case pairs a stamp outside the signed 32-bit range with the UTC date text its refusal must
// contain. The large stamps check that the date is still written out in full.
TEST(BuilderWriter, StampsOutsideTheLaunchersRangeAreRefusedNamingTheDate) {
  struct Case {
    int64_t seconds;
    const char* date;
  } cases[] = {
      {(int64_t)INT32_MAX + 1, "time stamp 2038-01-19 03:14:08 UTC"},
      {(int64_t)INT32_MIN - 1, "time stamp 1901-12-13 20:45:51 UTC"},
      {2208988800, "time stamp 2040-01-01 00:00:00 UTC"},
      {(int64_t)1 << 40, "time stamp 36812-02-20 00:36:16 UTC"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(std::string::npos, Refusal({{"p", Text("x"), c.seconds}}).find(c.date)) << c.seconds;
  }
  // The stub's own stamp is held to the same range: INT32_MAX + 1 is refused even though the
  // member's stamp is fine.
  Bytes out;
  std::string error;
  EXPECT_FALSE(Pack(StubBytes(), {{"p", Text("x")}}, Posix(), &out, &error, (int64_t)INT32_MAX + 1));
}

// Each case decides stored or compressed. Compressible text is compressed under a lowercased name
// ending in '_'. The store option keeps the name and the bytes. An empty file, or noise that would
// grow, stays stored. A name already ending in '_', in any case, would map to itself and so is
// stored. A one-character name becomes just "_".
TEST(BuilderWriter, StoresWhatCompressionCannotHelpOrTheNameForbids) {
  struct Case {
    const char* why;
    Member member;
    bool store;
    const char* storedName;
  } cases[] = {
      {"compressible text", {"Notes.TXT", Compressible(2000)}, false, "notes.tx_"},
      {"--store", {"Notes.TXT", Compressible(2000)}, true, "Notes.TXT"},
      {"empty file", {"empty.txt", {}}, false, "empty.txt"},
      {"noise grows", {"noise.txt", Noise(5000)}, false, "noise.txt"},
      {"compressed name is the same file", {"data_", Compressible(2000)}, false, "data_"},
      {"same file ignoring case", {"DATA_", Compressible(2000)}, false, "DATA_"},
      {"one-character name", {"A", Compressible(2000)}, false, "_"},
  };
  // Each case is packed alone, so its member is entry 1 of 2.
  for (const Case& c : cases) {
    PackOptions options;
    options.store = c.store;
    Bytes out;
    std::string error;
    ASSERT_TRUE(Pack(StubBytes(), {c.member}, options, &out, &error)) << c.why << ": " << error;
    const DirectoryEntry* e = EntryAt(out, 2, 1);
    EXPECT_STREQ(c.storedName, e->storedName) << c.why;
    EXPECT_STREQ(c.member.name.c_str(), e->expandedName) << c.why;
    // Equal names mean stored, so the length must match the input exactly. Otherwise the member
    // was compressed and must be strictly shorter.
    if (strcmp(e->storedName, e->expandedName) == 0) {
      EXPECT_EQ(c.member.data.size(), (size_t)EntryDataLength(*e)) << c.why;
    } else {
      EXPECT_LT((size_t)EntryDataLength(*e), c.member.data.size()) << c.why;
    }
  }
}

// Empty names, "." and "..", and names with a backslash, colon or slash are refused as not plain
// file names.
TEST(BuilderWriter, RefusesNamesTheLauncherWouldRefuse) {
  const char* names[] = {"", ".", "..", "a\\b", "a:b", "dir/x"};
  for (const char* name : names) {
    EXPECT_NE(std::string::npos, Refusal({{name, Text("x")}}).find("plain file name")) << name;
  }
  // The name-length limit is exact: 256 characters are refused and 255 are accepted.
  EXPECT_NE(std::string::npos, Refusal({{std::string(256, 'n'), Text("x")}}).find("at most 255"));
  Bytes out;
  std::string error;
  EXPECT_TRUE(Pack(StubBytes(), {{std::string(255, 'n'), Text("x")}}, Posix(), &out, &error)) << error;
}

// Collisions are checked across both names of both members and ignore case. "Readme.txt" and
// "README.TXZ" both become readme.tx_. The accented pair shows the case folding is not limited to
// ASCII. Storing does not save two names that already differ only in case.
TEST(BuilderWriter, RefusesNamesThatCollideIgnoringCase) {
  struct Case {
    const char* first;
    const char* second;
    bool store;
  } refused[] = {
      {"a.txt", "A.TXT", false},            // expanded with expanded
      {"a.txt", "a.tx_", false},            // stored name of one, expanded name of the other
      {"Readme.txt", "README.TXZ", false},  // both stored as readme.tx_
      {"café.txt", "CAFÉ.TXT", false},      // case-blind beyond ASCII, as NTFS is
      {"a.txt", "A.TXT", true},
  };
  for (const Case& c : refused) {
    PackOptions options;
    options.store = c.store;
    EXPECT_NE(
        std::string::npos,
        Refusal({{c.first, Compressible(500)}, {c.second, Compressible(500)}}, options).find("letter case is ignored"))
        << c.first << " " << c.second;
  }
  // Stored as they are, the two names stay apart.
  PackOptions store;
  // With store set, "a.tx_" keeps its name and "a.txt" is not renamed, so no two names meet.
  store.store = true;
  Bytes out;
  std::string error;
  EXPECT_TRUE(Pack(StubBytes(), {{"a.txt", Compressible(500)}, {"a.tx_", Compressible(500)}}, store, &out, &error))
      << error;
}

// 255 members are accepted. The count at eight bytes from the end reads 256 because the stub has
// its own entry.
TEST(BuilderWriter, MemberCountLimits) {
  std::vector<Member> members;
  for (int i = 0; i < 255; ++i) members.push_back({"m" + std::to_string(i), Text("x")});
  Bytes out;
  std::string error;
  ASSERT_TRUE(Pack(StubBytes(), members, Posix(), &out, &error)) << error;
  EXPECT_EQ(256, ReadInt32Le(out.data() + out.size() - 8));
  // A 256th member is refused, as is an empty member list, which has no program to run.
  members.push_back({"one-too-many", Text("x")});
  EXPECT_NE(std::string::npos, Refusal(members).find("at most 255"));
  EXPECT_NE(std::string::npos, Refusal({}).find("no program"));
}

// Two packs of the same inputs must match byte for byte. Changing only one member's stamp must
// change the output, which shows the stamps reach the bytes.
TEST(BuilderWriter, IdenticalInputsGiveIdenticalBytes) {
  std::vector<Member> members = {{"a.txt", Compressible(10000), 5}, {"b.bin", Noise(700), 6}, {"p", Text("x"), 7}};
  Bytes first, second;
  std::string error;
  ASSERT_TRUE(Pack(StubBytes(), members, Posix(), &first, &error));
  ASSERT_TRUE(Pack(StubBytes(), members, Posix(), &second, &error));
  EXPECT_EQ(first, second);
  members[1].seconds = 8;
  ASSERT_TRUE(Pack(StubBytes(), members, Posix(), &second, &error));
  EXPECT_NE(first, second);
}

// A container cannot serve as the stub of another. Packing the first output again is refused with
// "already carries". An empty stub is refused too.
TEST(BuilderWriter, RefusesAStubThatIsAlreadyAContainer) {
  Bytes container;
  std::string error;
  ASSERT_TRUE(Pack(StubBytes(), {{"p", Text("x")}}, Posix(), &container, &error));
  Bytes out;
  EXPECT_FALSE(Pack(container, {{"q", Text("y")}}, Posix(), &out, &error));
  EXPECT_NE(std::string::npos, error.find("already carries"));
  EXPECT_FALSE(Pack(Bytes(), {{"q", Text("y")}}, Posix(), &out, &error));
}

// A sink that keeps nothing, so members beyond 2 GiB cost no memory.
class CountingSink final : public ByteSink {
 public:
  // Only counts; it always reports success and keeps no bytes.
  bool Write(const uint8_t*, size_t count) override {
    written += count;
    return true;
  }
  uint64_t written = 0;
};

// Holds what it is given but cannot take bytes back, so the writer must keep each compressed
// stream in memory until it knows the stream is the smaller form.
class UncuttableSink final : public ByteSink {
 public:
  bool Write(const uint8_t* data, size_t count) override { return inner.Write(data, count); }
  MemorySink inner;
};

// A compressed stream goes out as it is made and is taken back when the member does not shrink;
// the container must be the same bytes as one written through a sink that takes nothing back,
// and the progress count must reach the member's size.
TEST(BuilderWriter, StreamedMembersGiveTheSameContainer) {
  // The 700000 noise bytes do not shrink and the 600000 text bytes do, so exactly one member ends
  // up compressed in both writers.
  Bytes noise = Noise(700000);
  Bytes text = Compressible(600000);
  std::vector<Member> members = {{"noise.bin", noise}, {"text.txt", text}, {"run", Text("#!")}};
  Bytes stubBytes = StubBytes();
  StubInput stub{"stub.bin", stubBytes.data(), stubBytes.size(), 0};
  std::vector<MemberInput> inputs;
  for (const Member& m : members) inputs.push_back({m.name, m.data.size(), m.seconds});
  ContainerPlan plan;
  std::string error;
  ASSERT_TRUE(PlanContainer(stub, inputs, Posix(), &plan, &error)) << error;
  MemorySink cutting;
  UncuttableSink whole;
  // One plan is written through both sinks. Member indices start at 1 because entry 0 is the stub.
  for (ByteSink* sink : {static_cast<ByteSink*>(&cutting), static_cast<ByteSink*>(&whole)}) {
    ContainerWriter writer(plan, sink);
    ASSERT_TRUE(writer.Begin(&error));
    for (size_t i = 0; i < members.size(); ++i) {
      uint64_t seen = 0;
      // The callback may be called many times. Keeping the largest value checks that progress
      // finally reaches the member's full size.
      ASSERT_TRUE(writer.WriteMember(i + 1, members[i].data.data(), members[i].data.size(), &error, [&](uint64_t done) {
        seen = std::max(seen, done);
      })) << error;
      EXPECT_EQ(members[i].data.size(), seen) << members[i].name;
    }
    ASSERT_TRUE(writer.Finish(&error));
    EXPECT_EQ(1, writer.totals().compressedMembers);
  }
  EXPECT_TRUE(cutting.bytes == whole.inner.bytes);

  // Read from a source as the writer goes (a host that cannot map its inputs): the same bytes.
  MemorySink read;
  // The third pass hands each member over as a ByteSource rather than a buffer; the result must
  // still match the other two.
  ContainerWriter writer(plan, &read);
  ASSERT_TRUE(writer.Begin(&error));
  for (size_t i = 0; i < members.size(); ++i) {
    MemorySource source(members[i].data);
    uint64_t seen = 0;
    ASSERT_TRUE(writer.WriteMemberFrom(i + 1, &source, &error, [&](uint64_t done) { seen = std::max(seen, done); }))
        << error;
    EXPECT_EQ(members[i].data.size(), seen) << members[i].name;
  }
  ASSERT_TRUE(writer.Finish(&error));
  EXPECT_TRUE(read.bytes == cutting.bytes);
}

// A source that fails partway, compressed or stored, fails the member with its name.
TEST(BuilderWriter, MemberSourceThatCannotBeReadFailsTheMember) {
  // A source whose reads fail once they reach past half its data.
  class CutShort final : public ByteSource {
   public:
    explicit CutShort(const Bytes& bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t position, uint8_t* buffer, size_t count) override {
      // With 3000000 bytes, any read ending beyond byte 1500000 fails, so the member cannot be
      // read to the end.
      if (position + count > bytes_.size() / 2) return false;
      memcpy(buffer, bytes_.data() + position, count);
      return true;
    }

   private:
    const Bytes& bytes_;
  };
  Bytes text = Compressible(3000000);
  Bytes stubBytes = StubBytes();
  StubInput stub{"stub.bin", stubBytes.data(), stubBytes.size(), 0};
  // "text.txt" goes through the compressed path and "run", with store set, through the stored
  // path. Both must fail with the same exact message naming the member.
  for (const char* name : {"text.txt", "run"}) {
    std::vector<MemberInput> inputs = {{name, text.size(), 0}};
    ContainerPlan plan;
    std::string error;
    PackOptions options = Posix();
    options.store = std::string(name) == "run";
    ASSERT_TRUE(PlanContainer(stub, inputs, options, &plan, &error)) << error;
    MemorySink sink;
    ContainerWriter writer(plan, &sink);
    ASSERT_TRUE(writer.Begin(&error));
    CutShort source(text);
    EXPECT_FALSE(writer.WriteMemberFrom(1, &source, &error));
    EXPECT_EQ("cannot read member '" + std::string(name) + "'", error);
  }
}

TEST(BuilderWriter, RefusesMemberDataBeginningAtTwoGibibytes) {
  // The numbers: the stub is 2147483548 bytes. "a" (99 bytes) starts there and ends at 2147483647,
  // where "b" begins. "c" would then begin at 2147483648.
  const size_t stubSize = (size_t)INT32_MAX - 99;  // members may begin up to byte 2^31 - 1
  // An anonymous private mapping reads as zeros. With MAP_NORESERVE, the 2 GiB stub stands in for
  // real data without reserving memory for it.
  void* mapping = mmap(nullptr, (size_t)INT32_MAX + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, mapping);
  const uint8_t* zeros = static_cast<const uint8_t*>(mapping);
  StubInput stub{"big-stub", zeros, stubSize, 0};
  std::vector<MemberInput> members = {{"a", 99, 0}, {"b", 1, 0}, {"c", 1, 0}};
  ContainerPlan plan;
  std::string error;

  // Stored, the sizes tell it all: refused before a member is read.
  PackOptions options;
  options.store = true;
  // Stored sizes are known in full, so planning already finds that "c" would begin past 2 GiB.
  // Dropping "c" lets the plan pass.
  EXPECT_FALSE(PlanContainer(stub, members, options, &plan, &error));
  EXPECT_NE(std::string::npos, error.find("'c' would begin at byte 2147483648, beyond the 2 GiB")) << error;
  std::vector<MemberInput> fits = {{"a", 99, 0}, {"b", 1, 0}};
  EXPECT_TRUE(PlanContainer(stub, fits, options, &plan, &error)) << error;

  // Compressed, the plan can only rule out what would not fit even at SZDD's best; the writer
  // finds out the rest once "a" turns out not to shrink.
  options.store = false;
  // With compression the plan passes. The writer finds out later, once the noise in "a" is kept
  // stored at 99 bytes.
  ASSERT_TRUE(PlanContainer(stub, members, options, &plan, &error)) << error;
  Bytes noise = Noise(99);
  // CountingSink keeps the 2 GiB of output from being held in memory.
  CountingSink sink;
  ContainerWriter writer(plan, &sink);
  ASSERT_TRUE(writer.Begin(&error));
  EXPECT_TRUE(writer.WriteMember(1, noise.data(), 99, &error)) << error;  // begins at 2^31 - 100
  EXPECT_TRUE(writer.WriteMember(2, zeros, 1, &error)) << error;          // begins at 2^31 - 1
  EXPECT_FALSE(writer.WriteMember(3, zeros, 1, &error));                  // would begin at 2^31
  EXPECT_NE(std::string::npos, error.find("2 GiB"));

  // A stub of 2^31 bytes is refused at planning time.
  StubInput huge{"huge-stub", zeros, (size_t)INT32_MAX + 1, 0};
  EXPECT_FALSE(PlanContainer(huge, members, options, &plan, &error));
  munmap(mapping, (size_t)INT32_MAX + 1);
}

// The stub is 5000 bytes and "run" is 10. 2^31 - 6000 stored ends below 2^31 and fits, while 2^31
// stored does not. Compressed, 3 GiB is accepted because it might shrink enough. 4 GiB and 20 GiB
// are refused.
TEST(BuilderWriter, MembersThatCanNeverFitAreRefusedFromTheirSizeAlone) {
  // No bytes are handed over: the plan must decide from the sizes.
  struct Case {
    const char* why;
    uint64_t size;
    bool store;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"2 GiB stored", (uint64_t)1 << 31, true, "2 GiB or more in the container"},
      {"just under 2 GiB stored", ((uint64_t)1 << 31) - 6000, true, nullptr},
      {"4 GiB, too large to compress", (uint64_t)1 << 32, false, "2 GiB or more"},
      {"3 GiB might compress", (uint64_t)3 << 30, false, nullptr},
      {"20 GiB, too large even at SZDD's best", (uint64_t)20 << 30, false, "2 GiB or more"},
  };
  for (const Case& c : cases) {
    Bytes stubBytes = StubBytes();
    StubInput stub{"stub", stubBytes.data(), stubBytes.size(), 0};
    PackOptions options;
    options.store = c.store;
    ContainerPlan plan;
    std::string error;
    // Only names and sizes are passed, so PlanContainer decides without reading any data.
    bool planned = PlanContainer(stub, {{"big.bin", c.size, 0}, {"run", 10, 0}}, options, &plan, &error);
    EXPECT_EQ(c.refusal == nullptr, planned) << c.why << ": " << error;
    if (c.refusal != nullptr) {
      EXPECT_NE(std::string::npos, error.find(c.refusal)) << c.why << ": " << error;
    }
  }
}

// For a Windows target, a non-ASCII name needs a code page, and the refusal names the --codepage
// option. A character that code page 1252 cannot hold is refused naming that page. Device names,
// with or without an extension, and names with '?', a trailing dot or space, or a tab are all
// refused.
TEST(BuilderWriter, WindowsNamesNeedACodePageAndAFileWindowsCanCreate) {
  std::string error = Refusal({{"表示.txt", Text("x")}}, Windows());
  EXPECT_NE(std::string::npos, error.find("--codepage")) << error;
  EXPECT_NE(std::string::npos, Refusal({{"😀.txt", Text("x")}}, Windows(1252)).find("code page 1252"));
  for (const char* name : {"CON", "nul.txt", "com1.log", "a?b", "trailing.", "trailing ", "tab\there"}) {
    EXPECT_FALSE(Refusal({{name, Text("x")}}, Windows()).empty()) << name;
  }
  // The same names are plain files to the POSIX stub.
  Bytes out;
  // The same kinds of names pack without trouble under the POSIX options.
  EXPECT_TRUE(Pack(StubBytes(), {{"CON", Text("x")}, {"表示.txt", Text("y")}}, Posix(), &out, &error)) << error;
}

// Names are converted to code page 932 bytes before they are written. The expected bytes for the
// first name are given directly, and its stored form still ends in '_'.
TEST(BuilderWriter, CodePage932NamesPassTheLaunchersCheck) {
  std::vector<Member> members = {{"表示.txt", Compressible(3000)},
                                 {"ソフト.dll", Compressible(3000)},
                                 {"予定.dat", Noise(100)},
                                 {"能", Compressible(3000)},
                                 {"起動.exe", Text("MZ")}};
  Bytes out;
  std::string error;
  ASSERT_TRUE(Pack(StubBytes(), members, Windows(932), &out, &error)) << error;
  // Five members plus the stub entry give 6.
  int count = ReadInt32Le(out.data() + out.size() - 8);
  ASSERT_EQ(6, count);
  const DirectoryEntry* first = EntryAt(out, count, 1);
  EXPECT_STREQ("\x95\x5C\x8E\xA6.txt", first->expandedName);
  EXPECT_STREQ("\x95\x5C\x8E\xA6.tx_", first->storedName);
  // 能 (94 5C) is a double-byte last character: replaced whole, and the header cannot carry it.
  const DirectoryEntry* fourth = EntryAt(out, count, 4);
  EXPECT_STREQ("_", fourth->storedName);
  sfxlz::SzddHeader header;
  ASSERT_EQ(sfxlz::LzError::Ok, sfxlz::ParseSzddHeader(out.data() + EntryDataOffset(*fourth), 14, &header));
  EXPECT_EQ(0, header.missingChar);

  // With the Shift-JIS lead-byte test the directory passes. With no lead-byte test the same bytes
  // produce a fault, so the check depends on knowing the code page.
  int32_t faultIndex = 0;
  EXPECT_EQ(DirectoryFault::None,
            ValidateDirectory(EntryAt(out, count, 0), count, (int64_t)(out.size() - TRAILER_SIZE - count * ENTRY_SIZE),
                              IsShiftJisLeadByte, nullptr, &faultIndex));
  // Read byte by byte, as a single-byte system would, the 0x5C trail byte is a separator.
  EXPECT_NE(DirectoryFault::None,
            ValidateDirectory(EntryAt(out, count, 0), count, (int64_t)(out.size() - TRAILER_SIZE - count * ENTRY_SIZE),
                              nullptr, nullptr, &faultIndex));
}

// Whatever the builder accepts, the launcher's directory check accepts too, in every code page.
TEST(BuilderWriter, EveryAcceptedCodePageGivesNamesTheLauncherAccepts) {
  // The candidate names span many scripts. Each code page keeps only those ConvertFromUtf8
  // accepts, and plain.txt always converts.
  const char* candidates[] = {"表示.txt",  "ソフト.dll",  "予定.dat",  "能力",    "中文名.txt", "한국어.txt",
                              "Café.TXT",  "Ёжик.doc",    "Ωmega.txt", "ĄĘŁ.txt", "şeker.txt",  "שלום.txt",
                              "مرحبا.txt", "ภาษาไทย.txt", "Việt.txt",  "Ærø.txt", "plain.txt"};
  for (int number : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    const CodePage* page = FindCodePage(number);
    ASSERT_NE(nullptr, page) << number;
    std::vector<Member> members;
    for (const char* name : candidates) {
      std::string bytes;
      // Sizes grow with the member's index.
      if (ConvertFromUtf8(*page, name, &bytes)) members.push_back({name, Compressible(200 + members.size())});
    }
    // The assertion needs plain.txt plus at least one name of the page's own script.
    ASSERT_GT(members.size(), 1u) << number;  // plain.txt and at least one name of that code page
    members.push_back({"run.exe", Text("MZ")});
    Bytes out;
    std::string error;
    ASSERT_TRUE(Pack(StubBytes(), members, Windows(number), &out, &error)) << number << ": " << error;
    int count = ReadInt32Le(out.data() + out.size() - 8);
    int32_t faultIndex = 0;
    // The directory is checked with the page's own lead-byte and trail-byte tests. Then the whole
    // container is verified with that code page applied to the read options.
    EXPECT_EQ(DirectoryFault::None, ValidateDirectory(EntryAt(out, count, 0), count,
                                                      (int64_t)(out.size() - TRAILER_SIZE - count * ENTRY_SIZE),
                                                      page->isLeadByte, page->isTrailByte, &faultIndex))
        << number << " entry " << faultIndex;
    MemorySource source(out);
    ReadOptions options;
    ApplyCodePage(page, &options);
    options.windowsTarget = true;
    std::vector<Problem> problems;
    EXPECT_TRUE(VerifyContainer(&source, options, &problems)) << number << ": " << problems[0].text;
  }
}
