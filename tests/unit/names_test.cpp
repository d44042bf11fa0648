// The member-name check walked by characters: UTF-8 bytes, and the double-byte code pages with their
// trail bytes (0x5C among them in 932) and their lead bytes that nothing completes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "container/names.h"

namespace {

bool IsShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
const DoubleByteCodePage& kCodePage932 = *FindDoubleByteCodePage(932);

std::string Field(const std::string& name) {
  std::string field(NAME_FIELD_SIZE, '\0');
  std::memcpy(&field[0], name.data(), std::min(name.size(), field.size()));
  return field;
}

struct NameCase {
  const char* label;
  std::string name;
  bool plainIn932;
  bool plainAsBytes;
};

class MemberNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MemberNameTest, WalksByCharacters) {
  const NameCase& c = GetParam();
  std::string field = Field(c.name);
  EXPECT_EQ(IsPlainMemberName(field.data(), kCodePage932.isLeadByte, kCodePage932.isTrailByte), c.plainIn932);
  EXPECT_EQ(IsPlainMemberName(field.data(), nullptr), c.plainAsBytes);
}

// Shift JIS bytes: 表 95 5C, 示 8E A6, ソ 83 5C, フ 83 74, ト 83 67, 予 97 5C, 定 92 E8.
INSTANTIATE_TEST_SUITE_P(
    Names, MemberNameTest,
    ::testing::Values(NameCase{"TrailByte5CInHyouji", "\x95\x5C\x8E\xA6.txt", true, false},
                      NameCase{"TrailByte5CInSofuto", "\x83\x5C\x83\x74\x83\x67.dll", true, false},
                      NameCase{"TrailByte5CInYotei", "\x97\x5C\x92\xE8.dat", true, false},
                      NameCase{"RealSeparatorAfterDoubleByte", "\x95\x5C\\b", false, false},
                      NameCase{"AsciiBackslash", "a\\b", false, false},
                      NameCase{"CutLeadByteAtTheEnd", "abc\x95", false, true},
                      // 日本 then a lone lead byte before the full stop: the work folder's name would
                      // end in it and swallow the separator appended after it.
                      NameCase{"LeadByteBeforeFullStop", "\x93\xFA\x96\x7B\x83.x.exe", false, true},
                      NameCase{"LeadByteBeforeSpace", "\x83 a", false, true},
                      NameCase{"LeadByteBefore7F", "\x83\x7F", false, true},
                      NameCase{"LeadByteBeforeFD",
                               "\x83\xFD"
                               "a",
                               false, true},
                      NameCase{"LeadByteBeforeLeadByte", "\x83\x83\x83", false, true},
                      NameCase{"LowestAndHighestTrailBytes", "\x83\x40\xFC\xFC", true, true},
                      NameCase{"Utf8Japanese", "\xE8\xA1\xA8\xE7\xA4\xBA.txt", true, true},
                      NameCase{"Plain", "readme.txt", true, true}, NameCase{"Slash", "a/b", false, false},
                      NameCase{"Colon", "x:stream", false, false}, NameCase{"Dot", ".", false, false},
                      NameCase{"DotDot", "..", false, false}, NameCase{"DotDotInside", "a..b", true, true},
                      NameCase{"Empty", "", false, false}, NameCase{"Longest", std::string(255, 'n'), true, true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Each code page's own trail range, and the strictest rule kept for a double-byte code page that
// is not among them.
TEST(MemberNameTest, TrailRangesOfEachDoubleByteCodePage) {
  struct TrailCase {
    int codePage;  // 0: the rule every code page shares
    unsigned char trail;
    bool accepted;
  };
  const TrailCase cases[] = {
      {932, 0x3F, false}, {932, 0x40, true},  {932, 0x7E, true},  {932, 0x7F, false}, {932, 0x80, true},
      {932, 0xFC, true},  {932, 0xFD, false}, {936, 0x40, true},  {936, 0x7F, false}, {936, 0x80, true},
      {936, 0xFE, true},  {936, 0xFF, false}, {949, 0x40, false}, {949, 0x41, true},  {949, 0x5A, true},
      {949, 0x5B, false}, {949, 0x61, true},  {949, 0x7A, true},  {949, 0x7B, false}, {949, 0x80, false},
      {949, 0x81, true},  {949, 0xFE, true},  {950, 0x40, true},  {950, 0x7E, true},  {950, 0x80, false},
      {950, 0xA0, false}, {950, 0xA1, true},  {950, 0xFE, true},  {950, 0xFF, false}, {0, 0x40, false},
      {0, 0x41, true},    {0, 0x5C, false},   {0, 0x7A, true},    {0, 0x80, false},   {0, 0xA1, true},
      {0, 0xFC, true},    {0, 0xFD, false},
  };
  for (const TrailCase& c : cases) {
    std::string field = Field(std::string("\x81") + (char)c.trail + "x");
    bool plain = c.codePage == 0 ? IsPlainMemberName(field.data(), kCodePage932.isLeadByte, IsTrailByteInEveryCodePage)
                                 : IsPlainMemberName(field.data(), FindDoubleByteCodePage(c.codePage)->isLeadByte,
                                                     FindDoubleByteCodePage(c.codePage)->isTrailByte);
    EXPECT_EQ(plain, c.accepted) << c.codePage << " trail " << (int)c.trail;
  }
  EXPECT_EQ(FindDoubleByteCodePage(1252), nullptr);
}

// The directory check refuses the lone lead byte in any name it checks, as damage.
TEST(MemberNameTest, DirectoryWithALoneLeadByteIsDamaged) {
  struct DirectoryCase {
    const char* stored;
    const char* expanded;
    const char* program;
    DirectoryFault fault;
    int32_t faultIndex;
  };
  const DirectoryCase cases[] = {
      {"a.txt", "a.txt", "\x93\xFA\x96\x7B\x83.x.exe", DirectoryFault::BadStoredName, 2},
      {"\x83.tx_", "a.txt", "run.exe", DirectoryFault::BadStoredName, 1},
      {"a.tx_", "a\x83", "run.exe", DirectoryFault::BadExpandedName, 1},
      {"\x83\x5C.txt", "\x83\x5C.txt", "\x93\xFA\x96\x7B.exe", DirectoryFault::None, -1},
  };
  for (const DirectoryCase& c : cases) {
    DirectoryEntry entries[3] = {};
    std::strcpy(entries[1].storedName, c.stored);
    std::strcpy(entries[1].expandedName, c.expanded);
    std::strcpy(entries[2].storedName, c.program);
    std::strcpy(entries[2].expandedName, c.program);
    int32_t faultIndex = 0;
    EXPECT_EQ(ValidateDirectory(entries, 3, 1 << 20, kCodePage932.isLeadByte, kCodePage932.isTrailByte, &faultIndex),
              c.fault)
        << c.stored << " " << c.expanded << " " << c.program;
    EXPECT_EQ(faultIndex, c.faultIndex) << c.stored << " " << c.expanded << " " << c.program;
  }
}

TEST(MemberNameTest, FieldWithoutNulIsRefused) {
  std::string field(NAME_FIELD_SIZE, 'n');
  EXPECT_FALSE(IsPlainMemberName(field.data(), nullptr));
}

TEST(MemberNameTest, DoubleByteCharacterEndingAtTheFieldsLastByteIsRefused) {
  // 254 single bytes, a lead byte at 254 and its trail byte at 255 leave no room for the NUL.
  std::string field(254, 'n');
  field += "\x95\x5C";
  EXPECT_FALSE(IsPlainMemberName(field.data(), IsShiftJisLeadByte));
}

}  // namespace
