// Interop of our SZDD codec with real peers: libmspack (in process), msexpand and mscompress.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mspack.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lz/szdd.h"
#include "lz/szdd_encode.h"
#include "tests/support/test_files.h"
#include "tests/unit/lz_corpus.h"

namespace {

using lzcorpus::Bytes;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. On failure the test goes on with whatever bytes the encoder left in out.
Bytes Encode(const Bytes& input) {
  Bytes out;
  EXPECT_EQ(sfxlz::SzddEncode(input.data(), input.size(), 0, &out), sfxlz::LzError::Ok);
  return out;
}

// mscompress corrupts inputs shorter than 16 bytes, so the peer's direction starts there.
constexpr size_t MSCOMPRESS_SMALLEST = 16;

// Each test gets its own scratch folder and a fresh copy of the round-trip corpus in SetUp.
// TearDown removes the folder with everything written into it.
class SzddPeers : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testfiles::MakeScratchFolder("interop");
    // An empty name would turn every PathOf into a path under the root folder, so the test body is
    // stopped before it writes anything.
    ASSERT_FALSE(dir_.empty());
    corpus_ = lzcorpus::MakeRoundTripCorpus();
  }
  void TearDown() override { EXPECT_EQ(testfiles::RemoveFolder(dir_), 0); }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  static bool Write(const std::string& path, const Bytes& bytes) { return testfiles::WriteFileBytes(path, bytes); }
  static Bytes Read(const std::string& path) { return testfiles::ReadFileBytes(path); }

  // Runs the command through the shell; 0 means the shell started and the command exited with
  // status 0.
  static int Run(const std::string& command) { return system(command.c_str()); }

  // mscompress writes NAME_ beside NAME.
  Bytes Mscompress(const std::string& name, const Bytes& input) const {
    std::string path = PathOf(name);
    EXPECT_TRUE(Write(path, input));
    EXPECT_EQ(Run(std::string(SFXRUN_MSCOMPRESS) + " '" + path + "' >/dev/null 2>&1"), 0) << name;
    // ReadFileBytes gives no bytes when the file is missing, so a failed run shows up below as an
    // empty or short stream rather than a crash.
    return Read(path + "_");
  }

  std::string dir_;
  std::vector<lzcorpus::CorpusItem> corpus_;
};

TEST_F(SzddPeers, OurStreamsExpandThroughLibmspack) {
  // With a null system, libmspack uses its own default file I/O, which is what lets decompress
  // take plain file names below.
  msszdd_decompressor* decompressor = mspack_create_szdd_decompressor(nullptr);
  ASSERT_NE(decompressor, nullptr);
  for (const auto& item : corpus_) {
    std::string stream = PathOf(item.name + ".sz_");
    std::string expanded = PathOf(item.name + ".out");
    ASSERT_TRUE(Write(stream, Encode(item.bytes)));
    // decompress reads the stream file and writes the expanded file itself; the comparison then
    // reads it back whole.
    EXPECT_EQ(decompressor->decompress(decompressor, stream.c_str(), expanded.c_str()), MSPACK_ERR_OK) << item.name;
    EXPECT_TRUE(Read(expanded) == item.bytes) << item.name;
  }
  mspack_destroy_szdd_decompressor(decompressor);
}

TEST_F(SzddPeers, OurStreamsExpandThroughMsexpand) {
  for (const auto& item : corpus_) {
    std::string stream = PathOf(item.name + ".sz_");
    std::string expanded = PathOf(item.name + ".out");
    ASSERT_TRUE(Write(stream, Encode(item.bytes)));
    // msexpand is driven as a filter here, with the stream on standard input and the expanded
    // bytes on standard output.
    EXPECT_EQ(Run(std::string(SFXRUN_MSEXPAND) + " <'" + stream + "' >'" + expanded + "'"), 0) << item.name;
    EXPECT_TRUE(Read(expanded) == item.bytes) << item.name;
  }
}

TEST_F(SzddPeers, MscompressStreamsExpandThroughOurs) {
  for (const auto& item : corpus_) {
    if (item.bytes.size() < MSCOMPRESS_SMALLEST) continue;
    Bytes stream = Mscompress(item.name, item.bytes);
    // Fatal because the streaming decode below subtracts SZDD_HEADER_SIZE from the stream size,
    // which would wrap for a shorter stream.
    ASSERT_GE(stream.size(), sfxlz::SZDD_HEADER_SIZE) << item.name;

    std::vector<uint8_t> whole(item.bytes.size() + 1);
    size_t size = 0;
    // The capacity is exactly the expected length. size receives how much was written, and the
    // resize makes a short decode fail the comparison.
    ASSERT_EQ(sfxlz::SzddDecode(stream.data(), stream.size(), whole.data(), item.bytes.size(), &size),
              sfxlz::LzError::Ok)
        << item.name;
    whole.resize(size);
    EXPECT_TRUE(whole == item.bytes) << item.name;

    // The second path: the streaming decoder is told the expanded length up front, fed the body
    // after the header in a single call, and then asked whether the stream ended cleanly.
    auto decoder = std::make_unique<sfxlz::SzddStreamDecoder>();
    sfxlz::SzddStreamInit(decoder.get(), static_cast<uint32_t>(item.bytes.size()));
    // The buffer is 64 bytes longer than expected. produced, not the buffer size, sets the length
    // compared, so extra output makes the comparison fail.
    Bytes streamed(item.bytes.size() + 64);
    size_t consumed = 0;
    size_t produced = 0;
    ASSERT_EQ(sfxlz::SzddStreamDecode(decoder.get(), stream.data() + sfxlz::SZDD_HEADER_SIZE,
                                      stream.size() - sfxlz::SZDD_HEADER_SIZE, &consumed, streamed.data(),
                                      streamed.size(), &produced),
              sfxlz::LzError::Ok)
        << item.name;
    EXPECT_EQ(sfxlz::SzddStreamFinish(decoder.get()), sfxlz::LzError::Ok) << item.name;
    streamed.resize(produced);
    EXPECT_TRUE(streamed == item.bytes) << item.name;
  }
}

// Our parse is the cheapest the format allows, so on no file may the peer's encoder do better.
TEST_F(SzddPeers, OurStreamsAreNeverLargerThanMscompress) {
  size_t oursTotal = 0;
  size_t theirsTotal = 0;
  for (const auto& item : corpus_) {
    // Same cut as the decode test, since mscompress is not run on shorter inputs.
    if (item.bytes.size() < MSCOMPRESS_SMALLEST) continue;
    size_t ours = Encode(item.bytes).size();
    size_t theirs = Mscompress(item.name, item.bytes).size();
    EXPECT_LE(ours, theirs) << item.name;
    // Printed for each item so the margin is visible in the test log even when every check passes.
    printf("  %-24s %8zu bytes: ours %8zu, mscompress %8zu\n", item.name.c_str(), item.bytes.size(), ours, theirs);
    oursTotal += ours;
    theirsTotal += theirs;
  }
  printf("  %-24s          ours %8zu, mscompress %8zu\n", "total", oursTotal, theirsTotal);
}

}  // namespace
