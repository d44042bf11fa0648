// Unit tests of the container reader: the launcher's trailer search, the directory, expansion and
// the verdict of verify on damaged containers.
#include <gtest/gtest.h>

#include "builder/container_reader.h"
#include "builder_test_support.h"
#include "signed_image_support.h"

using namespace sfxbuilder;
using namespace sfxbuilder_test;

namespace {

// Packs a 40000-byte stub with two members, giving a directory of three entries: 0 the stub, 1
// Readme.txt (compressed), 2 run. The damage cases below write at bytes 40000 and 40010 because
// the first member's stream begins right after the stub.
Bytes SmallContainer() {
  Bytes out;
  std::string error;
  EXPECT_TRUE(Pack(StubBytes(40000), {{"Readme.txt", Compressible(100000)}, {"run", Text("#!/bin/sh\n")}},
                   PackOptions{}, &out, &error))
      << error;
  return out;
}

// Wraps the bytes in a MemorySource and returns only LocateTrailer's fault; the located fields are
// left for the caller to check.
SearchFault Search(const Bytes& file, LocatedContainer* located) {
  MemorySource source(file);
  return LocateTrailer(&source, located);
}

// Besides collecting problems, every call checks that VerifyContainer's return agrees with an
// empty problem list, so each test using it tests that too.
std::vector<Problem> Verify(const Bytes& file, const ReadOptions& options = ReadOptions{}) {
  MemorySource source(file);
  std::vector<Problem> problems;
  bool ok = VerifyContainer(&source, options, &problems);
  EXPECT_EQ(ok, problems.empty());
  return problems;
}

// Matches a fragment of any problem's text, so the tests hold to a key phrase and not to whole
// messages.
bool Mentions(const std::vector<Problem>& problems, const std::string& text) {
  for (const Problem& p : problems) {
    if (p.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// Casts away EntryAt's const so a damage case can overwrite a directory field in place; count is
// the number of entries in the directory, index picks one of them.
DirectoryEntry* MutableEntry(Bytes* container, int count, int index) {
  return const_cast<DirectoryEntry*>(EntryAt(*container, count, index));
}

}  // namespace

TEST(BuilderReader, SearchPassesOverTailsWithinTheBound) {
  struct Case {
    const char* what;
    Bytes tail;
    SearchFault expected;
  } cases[] = {
      {"no tail", {}, SearchFault::None},
      {"certificate table: one zero byte and 10656 bytes",
       [] {
         Bytes t(1, 0);
         Bytes table = Noise(10656);
         t.insert(t.end(), table.begin(), table.end());
         return t;
       }(),
       SearchFault::None},
      {"trailer exactly 32750 bytes before the end", Bytes(32486, 0), SearchFault::None},
      {"trailer 32751 bytes before the end", Bytes(32487, 0), SearchFault::NoSignature},
      {"fill run up to the bound", Bytes(32486, FILL_BYTE), SearchFault::None},
      {"fill run one past the bound", Bytes(32487, FILL_BYTE), SearchFault::NoSignature},
      {"last 32751 bytes all fill", Bytes(40000, FILL_BYTE), SearchFault::OnlyFill},
  };
  // Each case appends its tail after a fresh container, so payloadEnd marks where the real trailer
  // ends.
  for (const Case& c : cases) {
    Bytes file = SmallContainer();
    size_t payloadEnd = file.size();
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    LocatedContainer located;
    EXPECT_EQ(c.expected, Search(file, &located)) << c.what;
    if (c.expected == SearchFault::None) {
      // The distance runs from the end of the file back to the trailer's first byte: tail plus
      // trailer. With the 32486-byte tail that is the 32750 the case name gives.
      EXPECT_EQ(c.tail.size() + TRAILER_SIZE, located.trailerDistance) << c.what;
      EXPECT_EQ(3, located.entryCount) << c.what;
      // The directory lies directly before the trailer: three entries back from it.
      EXPECT_EQ(payloadEnd - TRAILER_SIZE - 3 * ENTRY_SIZE, located.directoryPosition) << c.what;
      EXPECT_TRUE(Verify(file).empty()) << c.what;
    }
  }
  // Repeats the certificate-table case to pin the distance: 1 zero byte + 10656 table bytes + 264
  // trailer bytes = 10921.
  Bytes signedLike = SmallContainer();
  signedLike.push_back(0);
  Bytes table = Noise(10656);
  signedLike.insert(signedLike.end(), table.begin(), table.end());
  LocatedContainer located;
  ASSERT_EQ(SearchFault::None, Search(signedLike, &located));
  EXPECT_EQ(10921u, located.trailerDistance);
}

// verify reads a signed container as the launcher does: only what lies before the certificate table.
TEST(BuilderReader, SignedImageCountsOnlyWhatLiesBeforeItsCertificateTable) {
  Bytes stub = StubBytes(40000);
  signed_image_test::WritePeHeaders(&stub);
  Bytes out;
  std::string error;
  ASSERT_TRUE(
      Pack(stub, {{"Readme.txt", Compressible(1000)}, {"run", Text("#!/bin/sh\n")}}, PackOptions{}, &out, &error))
      << error;
  Bytes signedFile = out;
  signed_image_test::AppendCertificateTable(&signedFile, 40000);
  LocatedContainer located;
  ASSERT_EQ(SearchFault::None, Search(signedFile, &located));
  // The test expects the table to begin at the container's end rounded up to a multiple of 8, e.g.
  // a 41003-byte container gives 41008.
  EXPECT_EQ((out.size() + 7) / 8 * 8, located.certificateTable);
  EXPECT_EQ(3, located.entryCount);
  EXPECT_TRUE(Verify(signedFile).empty());

  // Growing the table until a whole container sits inside it must be reported as appended after
  // signing, not accepted as a container.
  Bytes tampered = signedFile;
  signed_image_test::GrowCertificateTable(&tampered, out);  // a whole container inside the table
  EXPECT_EQ(SearchFault::AppendedToSignature, Search(tampered, &located));
  EXPECT_TRUE(Mentions(Verify(tampered), "after signing"));

  // The stub itself was signed before packing: its table lies inside entry 0.
  Bytes signedStub = stub;
  // Security entry set to 30000 with size 10000: the table spans bytes 30000 to 40000, inside the
  // 40000-byte stub, so Pack must refuse.
  signed_image_test::Put32(&signedStub, signed_image_test::SECURITY_ENTRY_AT, 30000);
  signed_image_test::Put32(&signedStub, signed_image_test::SECURITY_ENTRY_AT + 4, 10000);
  EXPECT_FALSE(Pack(signedStub, {{"run", Text("#!/bin/sh\n")}}, PackOptions{}, &out, &error));
  EXPECT_NE(std::string::npos, error.find("is signed")) << error;
  // Moving the signed file's table start to 30000 puts the container after it; verify names that
  // start byte.
  Bytes packedLate = signedFile;
  signed_image_test::Put32(&packedLate, signed_image_test::SECURITY_ENTRY_AT, 30000);
  std::vector<Problem> problems = Verify(packedLate);
  EXPECT_TRUE(Mentions(problems, "before its certificate table, which begins at byte 30000"));
}

TEST(BuilderReader, SearchTakesTheOccurrenceNearestTheEndAndNeedsTheNul) {
  Bytes inner = SmallContainer();
  Bytes file = inner;
  // A second signature text after the trailer, followed by a count of 0.
  Bytes decoy(TRAILER_SIZE, 0);
  BuildSignatureText(reinterpret_cast<char*>(decoy.data()));
  file.insert(file.end(), decoy.begin(), decoy.end());
  LocatedContainer located;
  ASSERT_EQ(SearchFault::None, Search(file, &located));
  // The decoy is nearer the end, so it wins: its distance is one trailer and its count is 0, which
  // verify then reports.
  EXPECT_EQ(TRAILER_SIZE, located.trailerDistance);
  EXPECT_EQ(0, located.entryCount);
  EXPECT_TRUE(Mentions(Verify(file), "no entries"));

  // Without its NUL the text is no match: the real trailer is found.
  decoy[16] = 'X';
  file = inner;
  file.insert(file.end(), decoy.begin(), decoy.end());
  ASSERT_EQ(SearchFault::None, Search(file, &located));
  // Now the real trailer is found behind the decoy, two trailers from the end.
  EXPECT_EQ(2 * TRAILER_SIZE, located.trailerDistance);
  EXPECT_EQ(3, located.entryCount);
}

TEST(BuilderReader, DamagedTrailersAreNamed) {
  Bytes good = SmallContainer();
  struct Case {
    const char* what;
    void (*damage)(Bytes*);
    SearchFault expected;
  } cases[] = {
      {"count -1", [](Bytes* f) { WriteInt32Le(f->data() + f->size() - 8, -1); }, SearchFault::CountNegative},
      {"count 257", [](Bytes* f) { WriteInt32Le(f->data() + f->size() - 8, 257); }, SearchFault::CountTooLarge},
      {"trailer cut", [](Bytes* f) { f->resize(f->size() - 100); }, SearchFault::TrailerCut},
      {"no trailer", [](Bytes* f) { f->resize(f->size() - TRAILER_SIZE); }, SearchFault::NoSignature},
      {"empty file", [](Bytes* f) { f->clear(); }, SearchFault::Unreadable},
      {"directory before the start",
       [](Bytes* f) {
         // Keeps only the trailer and gives it 200 entries; a directory of 200 entries before a
         // trailer at byte 0 would begin before the file does.
         Bytes tail(f->end() - TRAILER_SIZE, f->end());
         WriteInt32Le(tail.data() + 256, 200);
         *f = tail;
       },
       SearchFault::DirectoryBeforeStart},
  };
  for (const Case& c : cases) {
    Bytes file = good;
    c.damage(&file);
    LocatedContainer located;
    EXPECT_EQ(c.expected, Search(file, &located)) << c.what;
    // Every damage that fails the search also leaves verify with at least one problem.
    EXPECT_FALSE(Verify(file).empty()) << c.what;
  }
}

TEST(BuilderReader, ShortFilesAreSearchedOverTheBytesTheyHave) {
  Bytes file;
  std::string error;
  // A 10-byte stub keeps the whole file shorter than the tail window, so the search must stay
  // within the bytes the file has.
  ASSERT_TRUE(Pack(StubBytes(10), {{"p", Text("x")}}, PackOptions{}, &file, &error));
  ASSERT_LT(file.size(), TAIL_WINDOW);
  LocatedContainer located;
  EXPECT_EQ(SearchFault::None, Search(file, &located));
  EXPECT_TRUE(Verify(file).empty());
}

TEST(BuilderReader, VerifyNamesDamagedMembers) {
  struct Case {
    const char* what;
    void (*damage)(Bytes*);
    const char* mentioned;
  } cases[] = {
      {"stream cut short",
       [](Bytes* f) {
         // Entry 1 is the compressed Readme.txt; dropping its last 5 bytes cuts the stream.
         DirectoryEntry* e = MutableEntry(f, 3, 1);
         WriteInt32Le(e->dataLength, EntryDataLength(*e) - 5);
       },
       "does not decode"},
      {"stream one byte longer",
       [](Bytes* f) {
         DirectoryEntry* e = MutableEntry(f, 3, 1);
         WriteInt32Le(e->dataLength, EntryDataLength(*e) + 1);
       },
       "does not decode"},
      {"wrong magic", [](Bytes* f) { (*f)[40000] = 'X'; }, "not SZDD"},
      {"header length too long", [](Bytes* f) { WriteInt32Le(f->data() + 40010, 100001); }, "does not decode"},
      {"expands to nothing",
       [](Bytes* f) {
         // The header claims 0 expanded bytes and the entry keeps just the first 14 bytes of the
         // stream; verify reports an empty file.
         WriteInt32Le(f->data() + 40010, 0);
         DirectoryEntry* e = MutableEntry(f, 3, 1);
         WriteInt32Le(e->dataLength, 14);
       },
       "empty file"},
      {"data past the directory",
       [](Bytes* f) {
         // Entry 2 holds only a short script, so a length of 100000 runs past the directory.
         DirectoryEntry* e = MutableEntry(f, 3, 2);
         WriteInt32Le(e->dataLength, 100000);
       },
       "inside the file"},
      {"negative offset", [](Bytes* f) { WriteInt32Le(MutableEntry(f, 3, 2)->dataOffset, -1); }, "inside the file"},
      {"separator in a name", [](Bytes* f) { strcpy(MutableEntry(f, 3, 2)->expandedName, "../run"); }, "plain"},
      {"name without NUL", [](Bytes* f) { memset(MutableEntry(f, 3, 2)->storedName, 'a', NAME_FIELD_SIZE); }, "plain"},
      {"names collide",
       [](Bytes* f) {
         strcpy(MutableEntry(f, 3, 2)->storedName, "README.TXT");
         strcpy(MutableEntry(f, 3, 2)->expandedName, "README.TXT");
       },
       "same file"},
      {"compressed names differ only in case",
       [](Bytes* f) { strcpy(MutableEntry(f, 3, 1)->storedName, "README.TXT"); }, "letter case"},
      {"only the stub",
       [](Bytes* f) {
         // Rebuilds the file as the stub, entry 0's record and a trailer whose count is 1: a
         // container with no member to run.
         Bytes head(f->begin(), f->begin() + 40000);
         Bytes entry(f->end() - TRAILER_SIZE - 3 * ENTRY_SIZE, f->end() - TRAILER_SIZE - 2 * ENTRY_SIZE);
         Bytes trailer(f->end() - TRAILER_SIZE, f->end());
         WriteInt32Le(trailer.data() + 256, 1);
         *f = head;
         f->insert(f->end(), entry.begin(), entry.end());
         f->insert(f->end(), trailer.begin(), trailer.end());
       },
       "no program"},
  };
  for (const Case& c : cases) {
    Bytes file = SmallContainer();
    c.damage(&file);
    std::vector<Problem> problems = Verify(file);
    EXPECT_TRUE(Mentions(problems, c.mentioned)) << c.what << ": " << (problems.empty() ? "" : problems[0].text);
  }
}

TEST(BuilderReader, WindowsContainersAreCheckedForNamesWindowsCannotCreate) {
  Bytes file = WithoutRecord(SmallContainer(), 3);  // as another writer made it, names and all
  strcpy(MutableEntry(&file, 3, 2)->storedName, "aux");
  strcpy(MutableEntry(&file, 3, 2)->expandedName, "aux");
  // Without a Windows target, "aux" is an acceptable name.
  EXPECT_TRUE(Verify(file).empty());
  ReadOptions windows;
  windows.windowsTarget = true;
  EXPECT_TRUE(Mentions(Verify(file, windows), "device name"));
}

// Serves each read through a fresh MemorySource over the same bytes. bytes_ is a reference, so the
// vector must outlive the source.
class SplitSource final : public ByteSource {
 public:
  explicit SplitSource(const Bytes& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t count) override {
    MemorySource inner(bytes_);
    return inner.ReadAt(position, buffer, count);
  }

 private:
  const Bytes& bytes_;
};

TEST(BuilderReader, ExpandEntryStreamsLargeMembersIntact) {
  // Several chunks of input and output, so items and matches are split at chunk edges.
  Bytes text = Compressible(300000);
  // Overwrites every 997th byte with a value drawn from its position, so the text is not one
  // uniform repetition.
  for (size_t i = 0; i < text.size(); i += 997) text[i] = (uint8_t)(i >> 3);
  Bytes file;
  std::string error;
  ASSERT_TRUE(Pack(StubBytes(), {{"big.txt", text}, {"p", Text("x")}}, PackOptions{}, &file, &error));
  SplitSource source(file);
  MemorySink sink;
  const DirectoryEntry* e = EntryAt(file, 3, 1);
  ASSERT_TRUE(IsCompressedEntry(*e));
  ASSERT_TRUE(ExpandEntry(&source, *e, &sink, &error)) << error;
  EXPECT_EQ(text, sink.bytes);
  // The expanded size is also reported without expanding into a sink: the full 300000 bytes.
  EXPECT_EQ(300000, EntryExpandedSize(&source, *e));
}

// Members may share stored bytes; verify names the first two that do. Adjacent or empty ones do not.
TEST(BuilderReader, SharedStoredBytesAreFound) {
  struct Case {
    const char* what;
    // Entry 0 stays zeroed; the listed members fill entries 1 onward, and first and second are
    // entry indices, not positions in this list.
    std::vector<std::pair<int32_t, int32_t>> members;  // offset, length of entries 1 on
    bool shared;
    int32_t first, second;
  } cases[] = {
      {"back to back", {{100, 10}, {110, 10}, {120, 5}}, false, 0, 0},
      {"one byte in common", {{100, 10}, {109, 10}}, true, 1, 2},
      {"the same bytes, listed in reverse", {{300, 50}, {200, 10}, {300, 50}}, true, 1, 3},
      {"one inside a long one", {{100, 1000}, {2000, 5}, {500, 5}}, true, 1, 3},
      {"empty and negative lengths take no bytes", {{100, 10}, {105, 0}, {105, -4}}, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<DirectoryEntry> entries(c.members.size() + 1, DirectoryEntry{});
    for (size_t i = 0; i < c.members.size(); ++i) {
      WriteInt32Le(entries[i + 1].dataOffset, c.members[i].first);
      WriteInt32Le(entries[i + 1].dataLength, c.members[i].second);
    }
    int32_t first = 0, second = 0;
    // first and second are compared only when sharing is expected; otherwise their values are not
    // checked.
    EXPECT_EQ(c.shared, FindSharedBytes(entries, &first, &second)) << c.what;
    if (c.shared) {
      EXPECT_EQ(c.first, first) << c.what;
      EXPECT_EQ(c.second, second) << c.what;
    }
  }
}
