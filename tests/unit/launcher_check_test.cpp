// CheckWorkArea with scripted temporary paths and free-space counts, and the root-text rule.
#include "launcher_fixture.h"

using namespace testsupport;

namespace {

struct RootCase {
  const char* path;
  const char* root;
};

class CutRootTextTest : public ::testing::TestWithParam<RootCase> {};

// The cases show the rule: a backslash is searched for from index two and the text ends there.
// Anything shorter, or with no backslash past index one, such as "/tmp/" or "\\\\", stays whole.
TEST_P(CutRootTextTest, CutsAtFirstBackslashFromIndexTwo) {
  char buffer[MAX_PATH];
  std::strcpy(buffer, GetParam().path);
  CutRootText(buffer);
  EXPECT_STREQ(buffer, GetParam().root);
}

INSTANTIATE_TEST_SUITE_P(Paths, CutRootTextTest,
                         ::testing::Values(RootCase{"C:\\Users\\me\\Temp\\", "C:"},
                                           RootCase{"\\\\server\\share\\temp\\", "\\\\server"}, RootCase{"C:", "C:"},
                                           RootCase{"C", "C"}, RootCase{"", ""}, RootCase{"\\\\", "\\\\"},
                                           RootCase{"D:\\", "D:"}, RootCase{"/tmp/", "/tmp/"}));

// Scripted answers of the two services the check calls.
DWORD g_tempAnswer;
const char* g_tempPath;
BOOL g_queryResult;
DWORD g_counts[3];
std::string g_queriedRoot;

DWORD ScriptedTempPath(DWORD size, LPSTR buffer) {
  // 0xFFFFFFFF means answer from g_tempPath; any other value, such as 0 for a failing call, is
  // returned as it is.
  if (g_tempAnswer != 0xFFFFFFFFu) return g_tempAnswer;
  size_t n = std::strlen(g_tempPath);
  // Behaves like GetTempPathA. A buffer too small gets the size needed, counting the NUL;
  // otherwise the path is copied and its length without the NUL is returned.
  if (n + 1 > size) return (DWORD)(n + 1);
  std::memcpy(buffer, g_tempPath, n + 1);
  return (DWORD)n;
}

// Records the root asked about and fills the counts even when reporting failure. The total-cluster
// count is always 0.
BOOL ScriptedFreeSpace(LPCSTR root, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
  g_queriedRoot = root;
  *a = g_counts[0];
  *b = g_counts[1];
  *c = g_counts[2];
  *d = 0;
  return g_queryResult;
}

// The three counts multiply to the free bytes that the check compares with 10 MiB.
struct SpaceCase {
  const char* name;
  DWORD sectors, bytes, clusters;
  BOOL queryResult;
  int result;
  bool noSpaceShown;
};

class CheckWorkAreaTest : public LauncherTest, public ::testing::WithParamInterface<SpaceCase> {};

// 8*512*2560 is exactly 10485760 and passes, and 1*1*10485759 is one byte short and fails.
// 8*512*1048576 is 4 GiB, which would be 0 if the product were kept in 32 bits.
TEST_P(CheckWorkAreaTest, ComparesTheProduct) {
  const SpaceCase& c = GetParam();
  g_tempAnswer = 0xFFFFFFFFu;
  g_tempPath = "/var/tmp/";
  g_queryResult = c.queryResult;
  g_counts[0] = c.sectors;
  g_counts[1] = c.bytes;
  g_counts[2] = c.clusters;
  g_posixServices.GetTempPathA = ScriptedTempPath;
  g_posixServices.GetDiskFreeSpaceA = ScriptedFreeSpace;
  EXPECT_EQ(CheckWorkArea(), c.result);
  EXPECT_EQ(g_queriedRoot, "/var/tmp/");  // the whole folder: the file system that holds the work folder
  if (c.noSpaceShown) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, NoSpaceText());
    EXPECT_EQ(messages[0].style, 0x30u);
  } else {
    EXPECT_TRUE(messages.empty());
  }
}

// HighBit cases need an unsigned product; a failing query lets the launcher go on with no message.
INSTANTIATE_TEST_SUITE_P(Counts, CheckWorkAreaTest,
                         ::testing::Values(SpaceCase{"Exactly10MiB", 8, 512, 2560, TRUE, 1, false},
                                           SpaceCase{"OneByteShort", 1, 1, 10485759, TRUE, 0, true},
                                           SpaceCase{"FourGiBNotCutTo32Bits", 8, 512, 1048576, TRUE, 1, false},
                                           SpaceCase{"HighBitIsLargeNotNegative", 1, 0x80000000u, 1, TRUE, 1, false},
                                           SpaceCase{"HighBitClusters", 1, 1, 0x80000000u, TRUE, 1, false},
                                           SpaceCase{"Empty", 8, 512, 0, TRUE, 0, true},
                                           SpaceCase{"FailingQueryPasses", 0, 0, 0, FALSE, 1, false}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

// A temporary path of length 0 means the folder cannot be made, not that space is short.
TEST_F(LauncherTest, NoTemporaryPathShowsCannotCreate) {
  g_tempAnswer = 0;
  g_posixServices.GetTempPathA = ScriptedTempPath;
  EXPECT_EQ(CheckWorkArea(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, CannotCreateText());
}

// The path is MAX_PATH+42 characters long, so it cannot fit a MAX_PATH buffer and the check
// refuses it as cannot-create.
TEST_F(LauncherTest, TemporaryPathLongerThanMaxPathShowsCannotCreate) {
  std::string longPath = "/" + std::string(MAX_PATH + 40, 'd') + "/";
  g_tempAnswer = 0xFFFFFFFFu;
  g_tempPath = longPath.c_str();
  g_posixServices.GetTempPathA = ScriptedTempPath;
  EXPECT_EQ(CheckWorkArea(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, CannotCreateText());
}

// The second check, with the container's record: the recorded payload on top of the 10 MiB.
struct PayloadCase {
  const char* name;
  int present;
  uint64_t payload;
  DWORD freeBytes;
  BOOL queryResult;
  int result;
};

class CheckPayloadSpaceTest : public LauncherTest, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(CheckPayloadSpaceTest, ComparesPayloadPlusMargin) {
  const PayloadCase& c = GetParam();
  g_tempAnswer = 0xFFFFFFFFu;
  g_tempPath = "/var/tmp/";
  g_queryResult = c.queryResult;
  // With sectors and bytes both 1, the free space equals freeBytes exactly.
  g_counts[0] = 1;
  g_counts[1] = 1;
  g_counts[2] = c.freeBytes;
  g_posixServices.GetTempPathA = ScriptedTempPath;
  g_posixServices.GetDiskFreeSpaceA = ScriptedFreeSpace;
  g_launcherState.record.present = c.present;
  g_launcherState.record.payloadBytes = c.payload;
  // A 100-byte container gives the refusal path a real handle to let go of, which the assertions
  // below check.
  UseContainer(std::vector<uint8_t>(100, 0));
  g_launcherState.archiveFile =
      CreateFileA(containerPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(CheckPayloadSpace(), c.result);
  if (c.result == 0) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, NoSpaceText());
    // Refused before anything is created, with the launcher's own file already let go.
    EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CountOpenDescriptorsOn(containerPath), 0);
  } else {
    EXPECT_TRUE(messages.empty());
    CloseHandle(g_launcherState.archiveFile);
  }
}

// 5 GiB exceeds the 0xFFFFFFFF bytes the scripted count can report, so it never fits. With present
// 0 the same payload is ignored and 10 MiB suffices.
INSTANTIATE_TEST_SUITE_P(
    Payloads, CheckPayloadSpaceTest,
    ::testing::Values(PayloadCase{"ExactlyPayloadPlus10MiB", 1, 5000, 10485760 + 5000, TRUE, 1},
                      PayloadCase{"OneByteShort", 1, 5000, 10485760 + 4999, TRUE, 0},
                      PayloadCase{"PayloadAbove4GiBNeverFits", 1, 5ull << 30, 0xFFFFFFFFu, TRUE, 0},
                      PayloadCase{"NoRecordNoSecondCheck", 0, 5ull << 30, 10485760, TRUE, 1},
                      PayloadCase{"FailingQueryPasses", 1, 5000, 0, FALSE, 1}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

// Unscripted services, so the free space of the scratch folder's real file system decides.
TEST_F(LauncherTest, RealQueryMeasuresTheTemporaryFolder) {
  EXPECT_EQ(CheckWorkArea(), 1);  // the scratch folder's file system has room
  EXPECT_TRUE(messages.empty());
}

}  // namespace
