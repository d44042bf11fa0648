// Unit tests of the POSIX LZ service over real files in a scratch folder.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/platform/posix/services.h"
#include "lz/szdd.h"
#include "lz/szdd_encode.h"
#include "tests/support/test_files.h"
#include "tests/unit/lz_corpus.h"

namespace {

using lzcorpus::Bytes;

Bytes Encode(const Bytes& input) {
  Bytes out;
  // The check uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in
  // functions returning void; on failure the test goes on with whatever the encoder left in out.
  EXPECT_EQ(sfxlz::SzddEncode(input.data(), input.size(), 0, &out), sfxlz::LzError::Ok);
  return out;
}

// Returns how many entries /proc/self/fd lists. The count includes "." and ".." and the descriptor
// opendir itself holds, but every call adds the same amount, so two counts can be compared. Where
// /proc is missing both counts are -1 and the leak check in TearDown passes without checking
// anything.
int CountOpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

class LzServiceFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder. ASSERT in SetUp stops the test body from running against an
    // empty path.
    dir_ = testfiles::MakeScratchFolder("lz");
    ASSERT_FALSE(dir_.empty());
    // The baseline is taken after the folder is made, so descriptors that testfiles holds open, if
    // any, are not counted as leaks.
    descriptorsBefore_ = CountOpenDescriptors();
  }
  void TearDown() override {
    // Every test closes what it opened: a leaked descriptor is a fault of the service.
    EXPECT_EQ(CountOpenDescriptors(), descriptorsBefore_);
    EXPECT_EQ(testfiles::RemoveFolder(dir_), 0);
  }

  std::string PathOf(const char* name) const { return dir_ + "/" + name; }

  // Returns the path even when writing failed, so the case goes on and fails later with the path
  // already reported.
  std::string Write(const char* name, const Bytes& bytes) const {
    std::string path = PathOf(name);
    EXPECT_TRUE(testfiles::WriteFileBytes(path, bytes)) << path;
    return path;
  }

  static Bytes Read(const std::string& path) { return testfiles::ReadFileBytes(path); }

  // Tests hand the service only numbers made through PosixFileHandle. A bare descriptor is refused
  // as a file number (see the raw descriptor checks in LZInitOwnsTheFileOnlyWhenItSucceeds).
  static INT FileNumber(int fd) { return (INT)(intptr_t)PosixFileHandle(fd); }

  // The launcher's expansion: both files opened whatever happens, the source handed to LZInit, its
  // LZ handle copied into the destination's file number, everything closed.
  static LONG Expand(const std::string& source, const std::string& destination) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // The destination is opened before the source is checked, so a missing source still leaves an
    // empty destination behind (MissingSourceLeavesAnEmptyDestination).
    int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // This is the result when the source cannot be opened, because then neither LZInit nor LZCopy
    // runs.
    LONG result = LZERROR_BADINHANDLE;
    if (in >= 0) {
      INT lzIn = PosixLZInit(FileNumber(in));
      // After a failed LZInit the descriptor is still the caller's, so it is closed here once. On
      // success it is left to PosixLZClose, and closing it here too would close it twice.
      if (lzIn < 0) {
        result = lzIn;
        close(in);
      } else {
        // When the destination failed to open, Expand itself reports BADOUTHANDLE without calling
        // LZCopy, but the LZ handle is still closed on the next line.
        result = out >= 0 ? PosixLZCopy(lzIn, FileNumber(out)) : LZERROR_BADOUTHANDLE;
        PosixLZClose(lzIn);
      }
    }
    // The destination descriptor is never handed over to the service, so on every path it is
    // closed here and nowhere else.
    if (out >= 0) close(out);
    return result;
  }

  std::string dir_;
  int descriptorsBefore_ = 0;
};

TEST_F(LzServiceFiles, SzddFilesAreExpanded) {
  // A fixed stream, given byte by byte rather than made by Encode, so the decoder is checked
  // against input the encoder did not produce.
  Bytes reference = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33, 0x41, 0x74, 0x14, 0x00,
                     0x00, 0x00, 0xDF, 0x54, 0x68, 0x69, 0x73, 0x20, 0xF2, 0xF0, 0x61, 0x20,
                     0xFF, 0x74, 0x65, 0x73, 0x74, 0x20, 0x66, 0x69, 0x6C, 0x03, 0x65, 0x2E};
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expanded;
  } cases[] = {
      {"reference", reference, lzcorpus::FromText("This is a test file.")},
      {"text over many buffers", Encode(lzcorpus::MakeText(300000, 1)), lzcorpus::MakeText(300000, 1)},
      {"one byte repeated: tiny input, large output", Encode(Bytes(1000000, 'q')), Bytes(1000000, 'q')},
      {"random", Encode(lzcorpus::MakeRandom(70000, 2)), lzcorpus::MakeRandom(70000, 2)},
  };
  // Every case writes the same two file names, so each case overwrites the previous case's files.
  for (const Case& c : cases) {
    std::string source = Write("member.tx_", c.stream);
    std::string destination = PathOf("member.txt");
    // On success the result is the count of bytes written: 20 for the reference sentence and
    // 1000000 for the repeated byte.
    EXPECT_EQ(Expand(source, destination), static_cast<LONG>(c.expanded.size())) << c.name;
    EXPECT_TRUE(Read(destination) == c.expanded) << c.name;
    // Expanding must read the source without changing it.
    EXPECT_TRUE(Read(source) == c.stream) << c.name;
  }
}

TEST_F(LzServiceFiles, OtherFilesPassThroughUnchanged) {
  // These are the first five bytes of the reference stream. A file that starts like the magic but
  // is too short for it must still be copied as plain data.
  Bytes partialMagic = {0x53, 0x5A, 0x44, 0x44, 0x88};
  Bytes thirteen = lzcorpus::FromText("thirteen byte");
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"shorter than the magic, though a prefix of it", partialMagic},
      {"shorter than a header", thirteen},
      {"large", lzcorpus::MakeRandom(100000, 3)},
      {"KWAJ magic", lzcorpus::FromText("KWAJ\x88\xF0\x27\xD1 some more bytes")},
  };
  for (const Case& c : cases) {
    std::string source = Write("plain.bin", c.bytes);
    std::string destination = PathOf("copy.bin");
    // Files that are not SZDD streams are copied byte for byte, so the result equals the input
    // size, and 0 for the empty file.
    EXPECT_EQ(Expand(source, destination), static_cast<LONG>(c.bytes.size())) << c.name;
    EXPECT_TRUE(Read(destination) == c.bytes) << c.name;
  }
}

// The launcher sets no time on an expanded member, so the copy must hand the stored file's on.
TEST_F(LzServiceFiles, ExpandedFileKeepsTheSourceTimeStamp) {
  struct Case {
    const char* name;
    Bytes source;
  } cases[] = {
      {"compressed", Encode(lzcorpus::MakeText(20000, 7))},
      {"plain", lzcorpus::MakeRandom(3000, 8)},
  };
  for (const Case& c : cases) {
    std::string source = Write("stamped.tx_", c.source);
    // For utimensat, times[0] is the access time and times[1] the modification time. Only the
    // second is checked on the destination afterwards.
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    EXPECT_GE(Expand(source, PathOf("stamped.txt")), 0) << c.name;
    struct stat info;
    ASSERT_EQ(stat(PathOf("stamped.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890) << c.name;
  }
}

TEST_F(LzServiceFiles, HeaderOnlyEmptyStreamGivesAnEmptyFile) {
  // Encoding no input gives a stream with a header and nothing after it. It must expand to an
  // existing file of size 0, not fail.
  Bytes stream = Encode({});
  EXPECT_EQ(Expand(Write("empty.tx_", stream), PathOf("empty.txt")), 0);
  struct stat info;
  ASSERT_EQ(stat(PathOf("empty.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

// Damaged compressed files fail with a negative result: the launcher must never start a program
// beside a short or padded file that the copy called good.
TEST_F(LzServiceFiles, DamagedStreamsAreErrors) {
  Bytes good = Encode(lzcorpus::MakeText(50000, 4));
  // Each damaged copy below changes one thing in an otherwise good stream, so each case tests one
  // check.
  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  Bytes lastByteMissing(good.begin(), good.end() - 1);
  Bytes surplus = good;
  surplus.push_back(0x00);
  Bytes lengthTooSmall = good;
  lengthTooSmall[10] ^= 0x01;
  lengthTooSmall[11] ^= 0x02;
  Bytes modeB = good;
  modeB[8] = 'B';
  // The magic survives in these 11 bytes but the header is cut. Unlike the 13-byte plain file,
  // this is a read error rather than a pass-through copy.
  Bytes cutHeader(good.begin(), good.begin() + 11);
  struct Case {
    const char* name;
    Bytes stream;
    LONG expected;
  } cases[] = {
      {"cut in the middle", truncated, LZERROR_READ},          {"last byte missing", lastByteMissing, LZERROR_READ},
      {"a byte past the end", surplus, LZERROR_READ},          {"header length differs", lengthTooSmall, LZERROR_READ},
      {"unknown compression mode", modeB, LZERROR_UNKNOWNALG}, {"magic with a cut header", cutHeader, LZERROR_READ},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(Write("damaged.tx_", c.stream), PathOf("damaged.txt")), c.expected) << c.name;
  }
}

TEST_F(LzServiceFiles, OpenReportsWhyACompressedFileCannotBeRead) {
  Bytes modeB = Encode(lzcorpus::FromText("some text for mode B"));
  modeB[8] = 'B';
  std::string modeBPath = Write("modeb.tx_", modeB);
  // LZOpenFileA returns the same error codes that LZInit gives through Expand, here for the mode
  // byte the case names mark as unknown.
  EXPECT_EQ(PosixLZOpenFileA(&modeBPath[0], nullptr, OF_READ), LZERROR_UNKNOWNALG);
  std::string cutPath = Write("cut.tx_", Bytes(modeB.begin(), modeB.begin() + 10));
  EXPECT_EQ(PosixLZOpenFileA(&cutPath[0], nullptr, OF_READ), LZERROR_READ);
}

TEST_F(LzServiceFiles, ExistingDestinationIsReplaced) {
  std::string destination = Write("target.txt", lzcorpus::MakeRandom(5000, 5));
  Bytes small = lzcorpus::FromText("short and sweet, and compressed as such");
  // The old 5000-byte file must be replaced whole: the result and the content both have the small
  // text's length, with no stale tail.
  EXPECT_EQ(Expand(Write("target.tx_", Encode(small)), destination), static_cast<LONG>(small.size()));
  EXPECT_TRUE(Read(destination) == small);
}

TEST_F(LzServiceFiles, CreatedFileHonoursUmaskAndIsCloseOnExec) {
  // The mask is restored right after the call and before any ASSERT can return, so a failure does
  // not leave 027 set for later tests.
  mode_t previous = umask(027);
  std::string destination = PathOf("created.txt");
  INT out = PosixLZOpenFileA(&destination[0], nullptr, OF_CREATE);
  umask(previous);
  ASSERT_GE(out, 0);
  struct stat info;
  ASSERT_EQ(stat(destination.c_str(), &info), 0);
  // 0640 is what a 0666 request leaves after masking with 027: group write and every bit for
  // others are removed.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Find our descriptor for the file and check it would not leak into a started program.
  bool found = false;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink does not add a terminator, so one byte is kept free for the terminator written on
    // the next line.
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (destination != target) continue;
    found = true;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_TRUE(found);
  PosixLZClose(out);
}

TEST_F(LzServiceFiles, MissingSourceLeavesAnEmptyDestination) {
  std::string destination = PathOf("left.txt");
  // With the source missing, LZInit never runs. The destination was still created by Expand, so it
  // exists with size 0.
  EXPECT_EQ(Expand(PathOf("missing.tx_"), destination), LZERROR_BADINHANDLE);
  struct stat info;
  ASSERT_EQ(stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(LzServiceFiles, UncreatableDestinationIsAnError) {
  std::string source = Write("ok.tx_", Encode(lzcorpus::FromText("fine content here")));
  // The folder does not exist, so opening the destination fails.
  EXPECT_EQ(Expand(source, PathOf("no-such-folder/out.txt")), LZERROR_BADOUTHANDLE);
}

TEST_F(LzServiceFiles, WriteFailureIsAnError) {
  // Every write to /dev/full fails, so the copy's write error is reached without filling a real
  // disk.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string source = Write("big.tx_", Encode(lzcorpus::MakeText(100000, 6)));
  // The input is large enough that the copy must write, and /dev/full rejects the write.
  EXPECT_EQ(Expand(source, "/dev/full"), LZERROR_WRITE);
}

TEST_F(LzServiceFiles, HandlesAreCheckedBeforeUse) {
  std::string sourcePath = Write("a.tx_", Encode(lzcorpus::FromText("handle checks, handle checks")));
  std::string destinationPath = PathOf("a.txt");
  INT in = PosixLZOpenFileA(&sourcePath[0], nullptr, OF_READ);
  INT out = PosixLZOpenFileA(&destinationPath[0], nullptr, OF_CREATE);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  struct Case {
    const char* name;
    INT source;
    INT destination;
    LONG expected;
  } cases[] = {
      {"negative source", LZERROR_BADINHANDLE, out, LZERROR_BADINHANDLE},
      {"negative destination", in, LZERROR_BADOUTHANDLE, LZERROR_BADOUTHANDLE},
      {"both negative", -5, -7, LZERROR_BADINHANDLE},
      {"a raw descriptor as source", 0, out, LZERROR_BADINHANDLE},
      {"a handle never issued", in + 100, out, LZERROR_BADINHANDLE},
      {"reading handle as destination", in, in, LZERROR_BADOUTHANDLE},
      {"writing handle as source", out, out, LZERROR_BADINHANDLE},
  };
  for (const Case& c : cases) EXPECT_EQ(PosixLZCopy(c.source, c.destination), c.expected) << c.name;
  PosixLZClose(in);
  PosixLZClose(out);
  // Closing again, or closing what was never a handle, changes nothing.
  PosixLZClose(in);
  PosixLZClose(-1);
  PosixLZClose(LZERROR_UNKNOWNALG);
  PosixLZClose(12345);
  EXPECT_EQ(PosixLZCopy(in, out), LZERROR_BADINHANDLE);
}

// LZInit takes the file over on success, so LZClose must close it; after a failure the file is
// still the caller's, open, to close once.
TEST_F(LzServiceFiles, LZInitOwnsTheFileOnlyWhenItSucceeds) {
  Bytes modeB = Encode(lzcorpus::FromText("some text for mode B"));
  modeB[8] = 'B';
  struct Case {
    const char* name;
    Bytes bytes;
    bool taken;
  } cases[] = {
      {"compressed", Encode(lzcorpus::FromText("compressed text, compressed text")), true},
      {"plain", lzcorpus::FromText("plain text"), true},
      {"unknown compression mode", modeB, false},
  };
  for (const Case& c : cases) {
    // Each case opens a fresh descriptor. Nothing else opens a file between LZInit and the fcntl
    // check, so F_GETFD returning -1 means the service closed it.
    int fd = open(Write("owned.bin", c.bytes).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    INT handle = PosixLZInit(FileNumber(fd));
    EXPECT_EQ(handle >= 0, c.taken) << c.name;
    if (handle >= 0) {
      PosixLZClose(handle);
      EXPECT_EQ(fcntl(fd, F_GETFD), -1) << c.name << ": LZClose left the file open";
    } else {
      EXPECT_NE(fcntl(fd, F_GETFD), -1) << c.name << ": a failed LZInit closed the caller's file";
      close(fd);
    }
  }
  // Neither a raw descriptor nor a negative code is a file number.
  int fd = open(Write("raw.bin", lzcorpus::FromText("raw")).c_str(), O_RDONLY | O_CLOEXEC);
  // The same descriptor stays open across both rejections and the copy below, and is closed once
  // at the end because LZInit never took it.
  EXPECT_EQ(PosixLZInit(fd), LZERROR_BADINHANDLE);
  EXPECT_EQ(PosixLZInit(LZERROR_READ), LZERROR_BADINHANDLE);
  // A file number is no source for LZCopy until LZInit has taken it.
  std::string destination = PathOf("raw.out");
  int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  EXPECT_EQ(PosixLZCopy(FileNumber(fd), FileNumber(out)), LZERROR_BADINHANDLE);
  close(out);
  close(fd);
}

TEST_F(LzServiceFiles, StylesOtherThanReadAndCreateAreRefused) {
  std::string path = Write("style.txt", lzcorpus::FromText("x"));
  EXPECT_EQ(PosixLZOpenFileA(&path[0], nullptr, 0x0001), LZERROR_BADVALUE);  // write only
  EXPECT_EQ(PosixLZOpenFileA(&path[0], nullptr, 0x0002), LZERROR_BADVALUE);  // read and write
  // A null path is reported as a bad input handle rather than a bad style value.
  EXPECT_EQ(PosixLZOpenFileA(nullptr, nullptr, OF_READ), LZERROR_BADINHANDLE);
}

TEST_F(LzServiceFiles, FullHandleTableIsAnErrorAndRecovers) {
  std::string path = Write("many.txt", lzcorpus::FromText("many opens"));
  std::vector<INT> handles;
  INT handle;
  // The loop ends at the first failure or after 1000 handles. If the table holds 1000 or more,
  // handle is still non-negative and the next check fails.
  while ((handle = PosixLZOpenFileA(&path[0], nullptr, OF_READ)) >= 0 && handles.size() < 1000) {
    handles.push_back(handle);
  }
  EXPECT_EQ(handle, LZERROR_GLOBALLOC);
  EXPECT_GE(handles.size(), 2u);
  // Freeing one slot must let the next open succeed again, so a full table does not stay full.
  PosixLZClose(handles.back());
  handles.pop_back();
  handle = PosixLZOpenFileA(&path[0], nullptr, OF_READ);
  EXPECT_GE(handle, 0);
  handles.push_back(handle);
  for (INT h : handles) PosixLZClose(h);
}

TEST_F(LzServiceFiles, OfStructNamesTheFile) {
  std::string path = Write("named.txt", lzcorpus::FromText("named"));
  OFSTRUCT ofs;
  // Filling the struct with 0x5A means that any field the open leaves unwritten keeps a value that
  // fails the checks below.
  memset(&ofs, 0x5A, sizeof ofs);
  INT handle = PosixLZOpenFileA(&path[0], &ofs, OF_READ);
  ASSERT_GE(handle, 0);
  // cBytes must hold the size of the struct, nErrCode must be 0, and szPathName must be the path
  // exactly as given.
  EXPECT_EQ(ofs.cBytes, sizeof ofs);
  EXPECT_EQ(ofs.nErrCode, 0);
  EXPECT_STREQ(ofs.szPathName, path.c_str());
  PosixLZClose(handle);
}

}  // namespace
