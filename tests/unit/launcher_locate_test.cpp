// LocateContainer over real files: the trailer search, its bounds, the count and the directory checks.
#include "fault_layer.h"
#include "launcher_fixture.h"
#include "signed_image_support.h"

using namespace testsupport;

namespace {

Member Plain(const std::string& name, const std::string& data) {
  Member m;
  m.storedName = m.expandedName = name;
  m.data = Bytes(data);
  return m;
}

ContainerLayout TwoMembers() {
  ContainerLayout layout;
  layout.members = {Plain("data.bin", "hello"), Plain("probe.sh", "#!/bin/sh\nexit 0\n")};
  return layout;
}

std::vector<uint8_t> Filled(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

struct LocateCase {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
  bool found;
  int32_t entryCount;  // checked when found
};

// What a loaded container and a refused one leave behind, whatever the case.
void ExpectLocated(LauncherTest& t, int result, bool found) {
  if (found) {
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(t.messages.empty());
    EXPECT_NE(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountOpenDescriptorsOn(t.containerPath), 1);
  } else {
    EXPECT_EQ(result, 0);
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_EQ(t.messages[0].text, t.DamagedText());
    EXPECT_EQ(t.messages[0].caption, t.containerPath);
    EXPECT_EQ(t.messages[0].style, 0x30u);
    EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountOpenDescriptorsOn(t.containerPath), 0);
  }
  EXPECT_TRUE(ListFolder(t.tempFolder).empty());
}

class LocateContainerTest : public LauncherTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateContainerTest, FindsOrRefuses) {
  const LocateCase& c = GetParam();
  UseContainer(c.build());
  int result = LocateContainer();
  ExpectLocated(*this, result, c.found);
  if (c.found) {
    EXPECT_EQ(g_launcherState.entryCount, c.entryCount);
  }
}

// The checked-in containers of tests/data/containers, each named after what it holds: the ones
// whose name begins with "valid_" must load; so must those whose fault lies in a member's stored
// data ("compressed_member_"), which only the extraction reads. Every other one must be refused.
std::vector<std::string> ContainerFixtures() {
  std::vector<std::string> names;
  for (const std::string& file : ListFolder(SFXRUN_CONTAINER_FIXTURES)) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".sfx") == 0)
      names.push_back(file.substr(0, file.size() - 4));
  }
  return names;
}

bool MustLoad(const std::string& name) {
  return name.rfind("valid_", 0) == 0 || name.rfind("compressed_member_", 0) == 0;
}

class ContainerFixtureTest : public LauncherTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ContainerFixtureTest, LoadsWhenItsNameSaysValid) {
  const std::string& name = GetParam();
  std::vector<uint8_t> bytes = ReadFileBytes(std::string(SFXRUN_CONTAINER_FIXTURES) + "/" + name + ".sfx");
  ASSERT_FALSE(bytes.empty());
  UseContainer(bytes);
  ExpectLocated(*this, LocateContainer(), MustLoad(name));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContainerFixtureTest, ::testing::ValuesIn(ContainerFixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

std::vector<uint8_t> WithTail(std::vector<uint8_t> tail) {
  ContainerLayout layout = TwoMembers();
  layout.tail = std::move(tail);
  return LayOutContainer(layout);
}

std::vector<uint8_t> WithCount(int32_t count) {
  ContainerLayout layout = TwoMembers();
  layout.overrideCount = true;
  layout.entryCount = count;
  return LayOutContainer(layout);
}

std::vector<uint8_t> WithMember(Member m) {
  ContainerLayout layout = TwoMembers();
  layout.members.insert(layout.members.begin(), std::move(m));
  return LayOutContainer(layout);
}

Member Named(const std::string& stored, const std::string& expanded) {
  Member m = Plain(stored, "x");
  m.expandedName = expanded;
  return m;
}

Member Layout(int32_t offset, int32_t length) {
  Member m = Plain("odd.bin", "");
  m.overrideLayout = true;
  m.dataOffset = offset;
  m.dataLength = length;
  return m;
}

std::vector<uint8_t> SecondTrailerNearerTheEnd() {
  // The tail carries a one-entry directory and trailer of its own: the later one wins.
  ContainerLayout inner;
  inner.image.clear();
  std::vector<uint8_t> innerBytes = LayOutContainer(inner);  // entry 0 + trailer, count 1
  return WithTail(innerBytes);
}

std::vector<uint8_t> NameWithoutNul(bool stored) {
  Member m = Plain("x", "x");
  std::string full(256, 'n');
  (stored ? m.storedName : m.expandedName) = full;
  return WithMember(m);
}

std::vector<uint8_t> LaunchNameOfEntryZero(const std::string& name) {
  ContainerLayout layout;
  std::vector<uint8_t> bytes = LayOutContainer(layout);
  // entry 0's expandedName is the launch name when the directory has one entry
  size_t entry0 = bytes.size() - TRAILER_SIZE - ENTRY_SIZE;
  std::fill(bytes.begin() + entry0 + 256, bytes.begin() + entry0 + 512, 0);
  std::copy(name.begin(), name.end(), bytes.begin() + entry0 + 256);
  return bytes;
}

const LocateCase kCases[] = {
    {"TwoMembers", [] { return LayOutContainer(TwoMembers()); }, true, 3},
    {"TrailerAt32750", [] { return WithTail(Filled(32750 - TRAILER_SIZE, 0)); }, true, 3},
    {"FillRunAfterTrailer", [] { return WithTail(Filled(5000, 0x1A)); }, true, 3},
    {"FillRunToTheBound", [] { return WithTail(Filled(32750 - TRAILER_SIZE, 0x1A)); }, true, 3},
    {"CertificateTableTail",
     [] {
       std::vector<uint8_t> tail(1 + 10656);
       for (size_t i = 0; i < tail.size(); ++i) tail[i] = (uint8_t)(i * 7 + 3);
       return WithTail(tail);
     },
     true, 3},
    {"SecondTrailerNearerTheEnd", SecondTrailerNearerTheEnd, true, 1},
    {"CountZeroPasses", [] { return WithCount(0); }, true, 0},
    {"ImageAlone", [] { return Filled(40000, 0x90); }, false, 0},
    {"EmptyFile", [] { return std::vector<uint8_t>(); }, false, 0},
    {"ShortFileWithContainer",
     [] {
       ContainerLayout layout = TwoMembers();
       layout.image = Filled(100, 0x90);
       return LayOutContainer(layout);
     },
     true, 3},
    {"ShortFileWithoutContainer", [] { return Filled(10, 0x41); }, false, 0},
    {"ExpandedNameOnlyBad", [] { return WithMember(Named("ok.tx_", "../ok.txt")); }, false, 0},
    {"StoredNameWithoutNul", [] { return NameWithoutNul(true); }, false, 0},
    {"ExpandedNameWithoutNul", [] { return NameWithoutNul(false); }, false, 0},
    {"LaunchNameOfEntryZeroBad", [] { return LaunchNameOfEntryZero("a/b"); }, false, 0},
    {"LaunchNameOfEntryZeroPlain", [] { return LaunchNameOfEntryZero("stub.exe"); }, true, 1},
    {"NameWithDotsInside", [] { return WithMember(Named("..x", "a..b")); }, true, 4},
    // The members' 22 bytes start at 40000, so the directory starts at 40022.
    {"MemberOverlapsDirectory", [] { return WithMember(Layout(40000, 23)); }, false, 0},
    {"MemberEndsAtDirectory", [] { return WithMember(Layout(40000, 22)); }, true, 4},
    {"MemberPastTheFile", [] { return WithMember(Layout(40000, 100000)); }, false, 0},
    {"LengthZeroAnyOffset", [] { return WithMember(Layout(-5, 0)); }, true, 4},
    {"LengthNegativeAnyOffset", [] { return WithMember(Layout(0x7FFFFFFF, -3)); }, true, 4},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocateContainerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

// A Windows image as the loader maps it: the test hands the launcher the headers of the file it runs.
std::vector<uint8_t> g_loadedHeaders;

const BYTE* TestImageHeaders(HINSTANCE, DWORD* length) {
  *length = (DWORD)g_loadedHeaders.size();
  return g_loadedHeaders.data();
}

// A container whose image carries PE headers, signed afterwards with a table of tableSize bytes
// (0: not signed).
std::vector<uint8_t> SignedContainer(size_t tableSize) {
  ContainerLayout layout = TwoMembers();
  signed_image_test::WritePeHeaders(&layout.image);
  std::vector<uint8_t> bytes = LayOutContainer(layout);
  if (tableSize > 0) signed_image_test::AppendCertificateTable(&bytes, tableSize);
  return bytes;
}

// Only what lies before the certificate table was signed: the search counts back from the table's
// start, and a trailer in or after the table was added later.
TEST_F(LauncherTest, SignedImageRunsOnlyWhatLiesBeforeItsCertificateTable) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> build;
    bool found;
  } cases[] = {
      {"signed", [] { return SignedContainer(5000); }, true},
      {"table of 40000 bytes", [] { return SignedContainer(40000); }, true},
      {"40000 fill bytes after the table",
       [] {
         std::vector<uint8_t> bytes = SignedContainer(5000);
         bytes.insert(bytes.end(), 40000, 0x1A);
         return bytes;
       },
       true},
      {"table grown by a directory and a trailer",
       [] {
         std::vector<uint8_t> bytes = SignedContainer(5000);
         ContainerLayout added;
         added.image.clear();
         signed_image_test::GrowCertificateTable(&bytes, LayOutContainer(added));
         return bytes;
       },
       false},
      {"table grown by a trailer and a fill run",
       [] {
         std::vector<uint8_t> bytes = SignedContainer(5000);
         std::vector<uint8_t> added(TRAILER_SIZE, 0);
         std::string text = SignatureText();
         std::copy(text.begin(), text.end(), added.begin());
         added.insert(added.end(), 3000, 0x1A);
         signed_image_test::GrowCertificateTable(&bytes, added);
         return bytes;
       },
       false},
      {"stub signed before packing: the table lies inside the image",
       [] {
         std::vector<uint8_t> bytes = SignedContainer(0);
         signed_image_test::Put32(&bytes, signed_image_test::SECURITY_ENTRY_AT, 20000);
         signed_image_test::Put32(&bytes, signed_image_test::SECURITY_ENTRY_AT + 4, 2000);
         return bytes;
       },
       false},
      {"table declared past the end of the file: nothing signed",
       [] {
         std::vector<uint8_t> bytes = SignedContainer(0);
         signed_image_test::Put32(&bytes, signed_image_test::SECURITY_ENTRY_AT, 0x7FFFFFF0);
         signed_image_test::Put32(&bytes, signed_image_test::SECURITY_ENTRY_AT + 4, 16);
         return bytes;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.build();
    UseContainer(bytes);
    g_loadedHeaders.assign(bytes.begin(), bytes.begin() + signed_image_test::HEADERS_SIZE);
    g_posixServices.LoadedImageHeaders = TestImageHeaders;
    messages.clear();
    ExpectLocated(*this, LocateContainer(), c.found);
    if (c.found) {
      EXPECT_EQ(g_launcherState.entryCount, 3);
    }
    if (g_launcherState.archiveFile != INVALID_HANDLE_VALUE) CloseHandle(g_launcherState.archiveFile);
    g_launcherState.archiveFile = INVALID_HANDLE_VALUE;
  }
}

TEST_F(LauncherTest, LocateLoadsTheDirectoryByteForByte) {
  std::vector<uint8_t> bytes = LayOutContainer(TwoMembers());
  UseContainer(bytes);
  ASSERT_EQ(LocateContainer(), 1);
  size_t directory = bytes.size() - TRAILER_SIZE - 3 * ENTRY_SIZE;
  EXPECT_EQ(std::memcmp(g_launcherState.entries, bytes.data() + directory, 3 * ENTRY_SIZE), 0);
  const uint8_t zero[ENTRY_SIZE] = {};
  EXPECT_EQ(std::memcmp(&g_launcherState.entries[3], zero, ENTRY_SIZE), 0);
}

// Every platform call of the stage failed in turn: one message, and no handle left open.
TEST_F(LauncherTest, EachFailedCallLeavesNoHandle) {
  UseContainer(LayOutContainer(TwoMembers()));
  InstallFaultLayer(g_posixServices);
  struct Step {
    Service call;
    int nth;
  };
  // A failed call fails again when it is made again: the caption's path is asked for a second time.
  const Step steps[] = {{S_GetModuleFileNameA, 1}, {S_CreateFileA, 1}, {S_GetFileSize, 1},
                        {S_ReadFile, 1},           {S_ReadFile, 2},    {S_ReadFile, 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(kServiceNames[step.call]) + " #" + std::to_string(step.nth));
    StartOver();
    FailFromCall(step.call, step.nth);
    EXPECT_EQ(LocateContainer(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, DamagedText());
    // Without its own path the box still says who speaks.
    EXPECT_EQ(messages[0].caption, step.call == S_GetModuleFileNameA ? "sfxrun" : containerPath);
    EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountOpenDescriptorsOn(containerPath), 0);
  }
}

}  // namespace
