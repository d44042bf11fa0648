// Unit tests of what the launchers can start: stub image kinds and program checks.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "builder/launchable.h"

using namespace sfxbuilder;

namespace {

// An MZ header whose e_lfanew points at `at`, a PE signature there (when sign is set) and the
// machine field after it; the image is `size` bytes long.
std::vector<uint8_t> PeImage(uint32_t at, uint16_t machine, size_t size, bool sign = true) {
  std::vector<uint8_t> image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  for (int k = 0; k < 4; ++k) image[0x3C + k] = (uint8_t)(at >> (8 * k));
  if ((uint64_t)at + 6 <= size) {
    if (sign) memcpy(&image[at], "PE\0\0", 4);
    image[at + 4] = (uint8_t)machine;
    image[at + 5] = (uint8_t)(machine >> 8);
  }
  return image;
}

}  // namespace

TEST(BuilderLaunchable, ImageKindsAndWhatIsNoImage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageKind kind;
  } cases[] = {
      {"ELF", {0x7F, 'E', 'L', 'F', 2, 1, 1}, ImageKind::Elf},
      {"PE x86", PeImage(0x80, 0x014C, 512), ImageKind::Pe32},
      {"PE x86-64", PeImage(0x80, 0x8664, 512), ImageKind::Pe64},
      {"PE arm64", PeImage(0x80, 0xAA64, 512), ImageKind::PeOther},
      {"text", {'h', 'e', 'l', 'l', 'o'}, ImageKind::Unknown},
      {"empty", {}, ImageKind::Unknown},
      {"MZ alone", {'M', 'Z'}, ImageKind::Unknown},
      {"MZ without the PE signature", PeImage(0x80, 0x014C, 512, false), ImageKind::Unknown},
      {"e_lfanew past the end", PeImage(0x1000, 0x014C, 512), ImageKind::Unknown},
      {"e_lfanew near 4 GiB, no wrap", PeImage(0xFFFFFFFE, 0x014C, 512), ImageKind::Unknown},
      {"signature cut before the machine", PeImage(508, 0x014C, 512), ImageKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, ImageKindOf(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(BuilderLaunchable, PosixLauncherStartsElfAndScriptsOnly) {
  struct Case {
    const char* head;
    size_t size;
    bool starts;
  } cases[] = {
      {"\x7F"
       "ELF",
       4, true},
      {"#!/bin/sh", 9, true},
      {"#!", 2, true},
      {"#", 1, false},
      {"\x7F"
       "EL",
       3, false},
      {"MZ\x90", 3, false},
      {"data", 4, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.starts, PosixLauncherCanStart(reinterpret_cast<const uint8_t*>(c.head), c.size)) << c.head;
  }
}

TEST(BuilderLaunchable, AnInterpreterLineEndingInACarriageReturnIsFound) {
  struct Case {
    std::string head;
    bool endsInCr;
  } cases[] = {
      {"#!/bin/sh\r\necho hi\r\n", true},
      {"#!/usr/bin/env bash\r\n", true},
      {"#!/bin/sh\necho hi\r\n", false},  // only the #! line counts
      {"#!/bin/sh", false},               // no line end within the head
      {"#!\r\n", true},
      {"echo hi\r\n", false},  // no #! line at all
      {"\x7F"
       "ELF\r\n",
       false},
      {"#!/bin/sh\r", false},  // cut before its line feed: not known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.endsInCr,
              InterpreterLineEndsInCarriageReturn(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()))
        << c.head;
  }
}

TEST(BuilderLaunchable, WindowsStartsOnlyItsExecutableExtensions) {
  for (const char* name : {"setup.exe", "SETUP.EXE", "a.com", "run.Bat", "go.cmd", "x.msi", "archive.tar.exe"}) {
    EXPECT_TRUE(WindowsStartsDirectly(name)) << name;
  }
  for (const char* name : {"readme.txt", "exe", "setup.exe.txt", "setup", "data.csv", "a.ex", ".exe.", "lib.dll"}) {
    EXPECT_FALSE(WindowsStartsDirectly(name)) << name;
  }
}

// The head that is read of a program reaches its PE signature wherever e_lfanew points, within the
// limit; a signature farther away is not looked for.
TEST(BuilderLaunchable, ProgramHeadReachesThePeSignature) {
  std::vector<uint8_t> near = PeImage(0x80, 0x8664, 512);
  EXPECT_EQ(ProgramHeadNeeded(near.data(), 64, 1u << 20), 512u) << "never less than the first read";
  std::vector<uint8_t> far = PeImage(0x4000, 0x014C, 0x4010);
  ASSERT_EQ(ProgramHeadNeeded(far.data(), 64, 1u << 20), 0x4006u);
  EXPECT_EQ(ProgramKindOf(far.data(), 0x4006), ProgramKind::Pe32);
  EXPECT_EQ(ProgramKindOf(far.data(), 512), ProgramKind::Other) << "a head short of the signature";
  std::vector<uint8_t> beyond = PeImage(0x7FFFFFF0, 0x014C, 64);
  EXPECT_EQ(ProgramHeadNeeded(beyond.data(), 64, 1u << 20), 0u);
  const uint8_t script[] = "#!/bin/sh\n";
  EXPECT_EQ(ProgramKindOf(script, sizeof script - 1), ProgramKind::Script);
}

// A stub carries its mark anywhere in its image, the end included; half of it is no mark.
TEST(BuilderLaunchable, TheStubMarkIsFoundWholeOnly) {
  const std::string mark = "sfxrun-stub:launcher-image/1";
  std::vector<uint8_t> image = PeImage(0x80, 0x014C, 512);
  EXPECT_FALSE(CarriesStubMark(image.data(), image.size()));
  std::vector<uint8_t> atEnd = image;
  atEnd.insert(atEnd.end(), mark.begin(), mark.end());
  EXPECT_TRUE(CarriesStubMark(atEnd.data(), atEnd.size()));
  std::vector<uint8_t> cut(atEnd.begin(), atEnd.end() - 1);
  EXPECT_FALSE(CarriesStubMark(cut.data(), cut.size()));
  std::vector<uint8_t> headOnly = image;
  for (const std::string& part : {std::string("sfxrun-stub"), std::string("x"), mark.substr(11)}) {
    headOnly.insert(headOnly.end(), part.begin(), part.end());
  }
  EXPECT_FALSE(CarriesStubMark(headOnly.data(), headOnly.size())) << "the halves apart";
}
