// Unit tests of what the launchers can start: stub image kinds and program checks.
#include <gtest/gtest.h>

#include <string.h>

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
      {"\x7F" "ELF", 4, true}, {"#!/bin/sh", 9, true}, {"#!", 2, true},   {"#", 1, false},
      {"\x7F" "EL", 3, false}, {"MZ\x90", 3, false},   {"data", 4, false}, {"", 0, false},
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
      {"#!/bin/sh\necho hi\r\n", false},        // only the #! line counts
      {"#!/bin/sh", false},                      // no line end within the head
      {"#!\r\n", true},
      {"echo hi\r\n", false},                    // no #! line at all
      {"\x7F" "ELF\r\n", false},
      {"#!/bin/sh\r", false},                    // cut before its line feed: not known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.endsInCr, InterpreterLineEndsInCarriageReturn(reinterpret_cast<const uint8_t*>(c.head.data()),
                                                              c.head.size()))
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
