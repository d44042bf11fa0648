// The whole run in-process over the POSIX layer: extraction, the work folder, expansion, launch, clean-up.
#include "launcher_fixture.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Takes the member's bytes as they are and stamps it with a modification time of 1700000000
// seconds, which ReadsItsOwnFileOnlyAsMuchAsNeeded finds again as the extracted file's st_mtime.
Member Plain(const std::string& name, const std::vector<uint8_t>& data, int64_t stamp = 1700000000) {
  Member m;
  m.storedName = m.expandedName = name;
  m.data = data;
  m.modifiedTime = stamp;
  return m;
}

// The probe exits with 7, yet MainRoad expects EXIT_LAUNCHED, so the launched program's status
// never becomes the launcher's result.
const std::string kProbe = "#!/bin/sh\nexit 7\n";

// Appends the probe after the given members; FolderNameTest shows the work folder is named after
// probeName up to its first full stop, so the default gives "probe".
ContainerLayout WithProbe(std::vector<Member> members, const std::string& probeName = "probe.sh") {
  ContainerLayout layout;
  layout.members = std::move(members);
  layout.members.push_back(Plain(probeName, Bytes(kProbe)));
  return layout;
}

// i * 131 alone repeats every 256 bytes; adding i >> 8 makes each 256-byte block differ, so a
// chunk written at the wrong offset fails the byte comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * 131 + (i >> 8));
  return v;
}

// ---- SecondsToFileTime ----

TEST(SecondsToFileTimeTest, TakesTheLowHalfAsSigned) {
  // The field is eight bytes written little-endian; only its low 32 bits count, as signed seconds
  // from 1970, turned into 100 ns ticks from 1601: 0 gives 116444736000000000, and -1 gives that
  // less 10000000.
  struct Case {
    int64_t field;
    uint64_t ticks;
  };
  // In the last case the high half 0x12345678 is dropped and the low 5 seconds add 50000000 ticks,
  // giving 116444736050000000.
  const Case cases[] = {
      {0, 116444736000000000ull},
      {-1, 116444735990000000ull},                                 // 1969-12-31 23:59:59
      {(int64_t)0xFFFFFFFF80000000ll, 94969899520000000ull},       // 1901-12-13 20:45:52
      {0x7FFFFFFF, 137919572470000000ull},                         // 2038-01-19 03:14:07
      {(int64_t)0x1234567800000000ll | 5, 116444736050000000ull},  // high half ignored
  };
  for (const Case& c : cases) {
    uint8_t field[8];
    WriteInt64Le(field, c.field);
    FILETIME t = SecondsToFileTime(field);
    // The two DWORD halves are joined into one 64-bit tick count before the comparison.
    EXPECT_EQ(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime, c.ticks) << c.field;
  }
}

// ---- counting wrappers around the real services ----

int g_readCalls, g_seekCalls, g_readFailAt, g_shortReadAt, g_setTimeCalls;
// Empty until the racing hook first runs; then it holds the path the hook took, so the test can
// tell which name was raced.
std::string g_raceName;

// Only calls on the container's handle are counted; the g_readFailAt-th fails outright and the
// g_shortReadAt-th asks the real read for one byte fewer. A zero setting never matches, since the
// count is at least 1 when compared.
BOOL CountingRead(HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o) {
  if (h == g_launcherState.archiveFile) {
    ++g_readCalls;
    if (g_readCalls == g_readFailAt) return FALSE;
    if (g_readCalls == g_shortReadAt && n > 1) return kPosixRealServices.ReadFile(h, b, n - 1, r, o);
  }
  return kPosixRealServices.ReadFile(h, b, n, r, o);
}

// Counts seeks on the container's handle only, then passes every call through.
DWORD CountingSeek(HANDLE h, LONG d, PLONG hi, DWORD m) {
  if (h == g_launcherState.archiveFile) ++g_seekCalls;
  return kPosixRealServices.SetFilePointer(h, d, hi, m);
}

// Counts each call and always reports failure; FailingSetFileTimeChangesNothingElse expects two
// calls, one for a.bin and one for the probe.
BOOL FailingSetFileTime(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) {
  ++g_setTimeCalls;
  return FALSE;
}

// Another process takes the chosen name between the test for it and the creation.
BOOL RacingCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES s) {
  // Only the first call races: it makes the folder itself and plants a file, so the launcher's own
  // creation of the same path, passed through below, finds it already there.
  if (g_raceName.empty()) {
    g_raceName = path;
    kPosixRealServices.CreateDirectoryA(path, s);
    WriteFileBytes(std::string(path) + "/planted", Bytes("not ours"));
  }
  return kPosixRealServices.CreateDirectoryA(path, s);
}

// Counters are globals shared by every test, so SetUp zeroes them and installs the counting read
// and seek wrappers before each test.
class RunTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    g_readCalls = g_seekCalls = g_readFailAt = g_shortReadAt = g_setTimeCalls = 0;
    g_raceName.clear();
    g_posixServices.ReadFile = CountingRead;
    g_posixServices.SetFilePointer = CountingSeek;
  }
  // Runs the whole launcher, every stage in order, over the container built from layout.
  int Run(const ContainerLayout& layout) {
    UseContainer(LayOutContainer(layout));
    return RunLauncher();
  }
};

TEST_F(RunTest, MainRoadLeavesNothingAndIgnoresTheProgramsStatus) {
  ContainerLayout layout = WithProbe({Plain("a.bin", Pattern(100)), Plain("empty.bin", {})});
  EXPECT_EQ(Run(layout), EXIT_LAUNCHED);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
  EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
}

TEST_F(RunTest, ReadsItsOwnFileOnlyAsMuchAsNeeded) {
  struct Case {
    size_t size;
    int reads;
  };
  // Chunks are 16384 bytes: 0 bytes need no read, 16384 one, 16385 two, and 40000 three, since
  // 40000 / 16384 rounds up to 3.
  const Case cases[] = {{0, 0}, {1, 1}, {16384, 1}, {16385, 2}, {40000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Several runs share one test, so the state is reset by hand and the instance token put back
    // before each case.
    ResetLauncherState();
    g_launcherState.instance = POSIX_MODULE_TOKEN;
    g_readCalls = g_seekCalls = 0;
    UseContainer(LayOutContainer(WithProbe({Plain("m.bin", Pattern(c.size))})));
    ASSERT_EQ(LocateContainer(), 1);
    // Locating costs three reads and three seeks on the container whatever the member's size.
    EXPECT_EQ(g_readCalls, 3);
    EXPECT_EQ(g_seekCalls, 3);
    ASSERT_EQ(PrepareWorkFolder(), 1);
    // one seek per member, ceil(length / 16384) reads each; the probe is 17 bytes: one read
    EXPECT_EQ(g_seekCalls, 3 + 2);
    EXPECT_EQ(g_readCalls, 3 + c.reads + 1);
    std::string folder = g_launcherState.workFolder;
    EXPECT_EQ(ReadFileBytes(folder + "/m.bin"), Pattern(c.size));
    struct stat info;
    ASSERT_EQ(stat((folder + "/m.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1700000000);
    // Removing the files and then the folder frees the name "probe" for the next case.
    RemoveExtractedFiles();
    RemoveWorkFolder();
  }
}

TEST_F(RunTest, ReadFailingMidMemberLeavesNothing) {
  g_readFailAt = 5;  // three locating reads, the first chunk, then the second chunk fails
  ContainerLayout layout = WithProbe({Plain("big.bin", Pattern(40000))});
  EXPECT_EQ(Run(layout), EXIT_WORK_FOLDER_FAILED);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, DamagedText());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
  EXPECT_EQ(CountOpenDescriptorsOn(containerPath), 0);
}

// The fourth read is big.bin's first chunk, after the three locating reads; it returns 16383 bytes
// instead of 16384, and the run must call that damage rather than write a shorter file.
TEST_F(RunTest, ShortReadIsDamageNotATruncatedMember) {
  g_shortReadAt = 4;
  ContainerLayout layout = WithProbe({Plain("big.bin", Pattern(40000))});
  EXPECT_EQ(Run(layout), EXIT_WORK_FOLDER_FAILED);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, DamagedText());
}

TEST_F(RunTest, FailingSetFileTimeChangesNothingElse) {
  g_posixServices.SetFileTime = FailingSetFileTime;
  ContainerLayout layout = WithProbe({Plain("a.bin", Pattern(10))});
  EXPECT_EQ(Run(layout), EXIT_LAUNCHED);
  EXPECT_EQ(g_setTimeCalls, 2);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
}

// The raced folder keeps only its planted file and the launcher settles on "probe(1)".
TEST_F(RunTest, FolderTakenBeforeCreationIsNotUsed) {
  g_posixServices.CreateDirectoryA = RacingCreateDirectory;
  ContainerLayout layout = WithProbe({Plain("a.bin", Pattern(10))});
  UseContainer(LayOutContainer(layout));
  ASSERT_EQ(LocateContainer(), 1);
  ASSERT_EQ(PrepareWorkFolder(), 1);
  EXPECT_EQ(g_raceName, tempFolder + "probe");
  EXPECT_EQ(std::string(g_launcherState.workFolder), tempFolder + "probe(1)");
  EXPECT_EQ(ListFolder(tempFolder + "probe"), std::vector<std::string>{"planted"});
}

// A folder that cannot be made shows the cannot-create text, not the damaged one, and the
// container is closed afterwards.
TEST_F(RunTest, FolderThatCannotBeCreatedShowsCannotCreate) {
  g_posixServices.CreateDirectoryA = [](LPCSTR, LPSECURITY_ATTRIBUTES) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
  EXPECT_EQ(Run(WithProbe({})), EXIT_WORK_FOLDER_FAILED);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, CannotCreateText());
  EXPECT_EQ(CountOpenDescriptorsOn(containerPath), 0);
}

TEST_F(RunTest, UnwritableMemberRemovesWhatThePassWroteAndNothingElse) {
  ContainerLayout layout = WithProbe({Plain("first.bin", Pattern(5)), Plain("second.bin", Pattern(5))});
  UseContainer(LayOutContainer(layout));
  ASSERT_EQ(LocateContainer(), 1);
  // The second member cannot be created; meanwhile someone else has put a file of their own into
  // the work folder: it is not the launcher's to remove, so it stays, and the folder with it.
  g_posixServices.CreateFileA = [](LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                                   HANDLE t) -> HANDLE {
    // Every path but the second member's goes to the real service; for that one a file is planted
    // beside it and creation fails.
    std::string path(p);
    if (path.find("second.bin") == std::string::npos) return kPosixRealServices.CreateFileA(p, a, s, sa, d, f, t);
    FILE* planted = fopen((path.substr(0, path.rfind('/')) + "/planted").c_str(), "w");
    if (planted != nullptr) fclose(planted);
    return INVALID_HANDLE_VALUE;
  };
  EXPECT_EQ(PrepareWorkFolder(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, CannotCreateText());
  // first.bin has been removed, but the folder stays because the planted file is not the
  // launcher's.
  EXPECT_EQ(ListFolder(tempFolder + "probe"), std::vector<std::string>{"planted"});
  EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
}

// What ScriptedCopy reports as the expansion's result, whatever handles it is given.
LONG g_copyResult;
LONG ScriptedCopy(INT, INT) { return g_copyResult; }

TEST_F(RunTest, ExpansionResultsZeroOrBelowFail) {
  for (LONG result : {0, -1, -3}) {
    SCOPED_TRACE(result);
    StartOverInEmptyTemp();
    g_copyResult = result;
    g_posixServices.LZCopy = ScriptedCopy;
    // Stored and expanded names differ, so this member goes through LZCopy, here scripted to fail
    // with each result.
    Member compressed = Plain("readme.tx_", Bytes("SZDD-ish"));
    compressed.expandedName = "readme.txt";
    EXPECT_EQ(Run(WithProbe({compressed})), EXIT_WORK_FOLDER_FAILED);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, CannotCreateText());
    // the stored copy and whatever the expansion wrote go with the folder
    EXPECT_TRUE(ListFolder(tempFolder).empty());
  }
}

// Builds the signature, the bytes 'A' and 't', then the declared length in four little-endian
// bytes; keep then cuts the head short, or pads it with zeros, to that many bytes.
std::vector<uint8_t> SzddHead(uint32_t declared, size_t keep = MEMBER_HEAD_SIZE) {
  std::vector<uint8_t> head(sfxlz::SZDD_MAGIC, sfxlz::SZDD_MAGIC + sfxlz::SZDD_MAGIC_SIZE);
  head.push_back('A');
  head.push_back('t');
  for (int k = 0; k < 4; ++k) head.push_back((uint8_t)(declared >> (8 * k)));
  head.resize(keep);
  return head;
}

// Windows' LZ32 reports success for streams that do not give the member that was packed; the
// pass must not take its word for it.
TEST(WholeExpansionTest, ResultMustMatchTheDeclaredLengthOfAStream) {
  struct Case {
    const char* label;
    std::vector<uint8_t> stored;
    LONG result;
    bool whole;
  };
  // With the signature and a whole header the result must equal the declared length; without the
  // signature any positive result counts as a plain copy; zero or negative never does.
  const Case cases[] = {
      {"stream expanded to its length", SzddHead(1024), 1024, true},
      {"stream cut short", SzddHead(1024), 757, false},
      {"header says more than the data holds", SzddHead(5000), 1024, false},
      {"header says less than the data holds", SzddHead(10), 1024, false},
      {"signature without a whole header", SzddHead(1024, 10), 10, false},
      {"signature alone", SzddHead(1024, 8), 8, false},
      {"declared length above 2 GiB", SzddHead(0x80000010u), (LONG)0x10, false},
      {"no signature: copied as it is",
       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'},
       14,
       true},
      {"half a signature: copied as it is", {0x53, 0x5A, 0x44, 0x44}, 4, true},
      {"empty stored data", {}, 3, true},
      {"zero result", SzddHead(0), 0, false},
      {"negative result", SzddHead(1024), -3, false},
  };
  for (const Case& c : cases) {
    MemberHead head;
    // At most MEMBER_HEAD_SIZE of the stored bytes are kept, as the pass would keep from the
    // member's start.
    head.length = c.stored.size() < MEMBER_HEAD_SIZE ? c.stored.size() : MEMBER_HEAD_SIZE;
    std::copy(c.stored.begin(), c.stored.begin() + (long)head.length, head.bytes);
    EXPECT_EQ(IsWholeExpansion(head, c.result), c.whole) << c.label;
  }
}

TEST_F(RunTest, ExpansionShorterOrLongerThanDeclaredFails) {
  // Both one byte short of and one byte past the declared 1024 fail.
  for (LONG result : {1023, 1025}) {
    SCOPED_TRACE(result);
    StartOverInEmptyTemp();
    g_copyResult = result;
    g_posixServices.LZCopy = ScriptedCopy;
    Member compressed = Plain("readme.tx_", SzddHead(1024));
    compressed.expandedName = "readme.txt";
    EXPECT_EQ(Run(WithProbe({compressed})), EXIT_WORK_FOLDER_FAILED);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, CannotCreateText());
  }
  // The head is the member's own, not one left over from the member before it.
  StartOverInEmptyTemp();
  // 1024 matches first's declared length but not second's 2048, so the run fails only if second is
  // judged by its own head.
  g_copyResult = 1024;
  Member first = Plain("first.tx_", SzddHead(1024));
  first.expandedName = "first.txt";
  Member second = Plain("second.tx_", SzddHead(2048));
  second.expandedName = "second.txt";
  EXPECT_EQ(Run(WithProbe({first, second})), EXIT_WORK_FOLDER_FAILED);
  EXPECT_TRUE(ListFolder(tempFolder).empty());
}

// With no members the directory holds entry 0 alone; the folder is still made and removed, the
// start fails and no message appears.
TEST_F(RunTest, OneEntryCreatesAndRemovesTheFolder) {
  ContainerLayout layout;
  EXPECT_EQ(Run(layout), EXIT_LAUNCH_FAILED);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
}

// A count of zero passes LocateContainer but is reported as damage once the work folder is
// prepared.
TEST_F(RunTest, CountZeroIsDamagedAtTheWorkFolder) {
  ContainerLayout layout = WithProbe({});
  layout.overrideCount = true;
  layout.entryCount = 0;
  EXPECT_EQ(Run(layout), EXIT_WORK_FOLDER_FAILED);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, DamagedText());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
}

// The start fails on notes.txt, yet nothing is shown and every extracted file and the folder are
// removed.
TEST_F(RunTest, StartThatFailsStillCleansUp) {
  ContainerLayout layout;
  layout.members = {Plain("a.bin", Pattern(3)), Plain("notes.txt", Bytes("not a program"))};
  EXPECT_EQ(Run(layout), EXIT_LAUNCH_FAILED);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
}

struct NameCase {
  const char* name;
  const char* launchName;
  std::vector<std::string> planted;  // names made in the temporary folder first
  const char* folder;
};

class FolderNameTest : public RunTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FolderNameTest, PicksTheFirstFreeName) {
  const NameCase& c = GetParam();
  for (const std::string& p : c.planted) {
    // The first character sets the kind: 'F' makes a plain file, anything else a folder; the rest
    // is the name.
    if (p[0] == 'F')
      WriteFileBytes(tempFolder + p.substr(1), Bytes("x"));
    else
      mkdir((tempFolder + p.substr(1)).c_str(), 0700);
  }
  UseContainer(LayOutContainer(WithProbe({}, c.launchName)));
  ASSERT_EQ(LocateContainer(), 1);
  ASSERT_EQ(PrepareWorkFolder(), 1);
  EXPECT_EQ(std::string(g_launcherState.workFolder), tempFolder + c.folder);
}

// ".hidden" leaves an empty base, so the first candidate is "(1)"; a plain file named "app" blocks
// that name as a folder would; with app to app(9) taken the number reaches two digits.
INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest,
                         ::testing::Values(NameCase{"CutAtFirstFullStop", "viewer.main.exe", {}, "viewer"},
                                           NameCase{"NoFullStop", "viewer", {}, "viewer"},
                                           NameCase{"LeadingFullStop", ".hidden", {}, "(1)"},
                                           NameCase{"PlainFileTakesTheName", "app.sh", {"Fapp"}, "app(1)"},
                                           NameCase{"TenthNumber",
                                                    "app.sh",
                                                    {"Dapp", "Dapp(1)", "Dapp(2)", "Dapp(3)", "Dapp(4)", "Dapp(5)",
                                                     "Dapp(6)", "Dapp(7)", "Dapp(8)", "Dapp(9)"},
                                                    "app(10)"}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(RunTest, TemporaryPathWithoutTrailingSeparatorGetsOne) {
  std::string bare = tempFolder.substr(0, tempFolder.size() - 1);
  // The lambda cannot capture, so the path comes from the environment; too small a buffer gets the
  // size needed including the NUL, otherwise the length without it.
  g_posixServices.GetTempPathA = [](DWORD size, LPSTR buffer) -> DWORD {
    std::string path = std::string(getenv("SFXRUN_TEST_BARE"));
    if (path.size() + 1 > size) return (DWORD)path.size() + 1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return (DWORD)path.size();
  };
  setenv("SFXRUN_TEST_BARE", bare.c_str(), 1);
  UseContainer(LayOutContainer(WithProbe({})));
  ASSERT_EQ(LocateContainer(), 1);
  ASSERT_EQ(PrepareWorkFolder(), 1);
  // The launcher adds the missing '/', so the folder lands at tempFolder + "probe".
  EXPECT_EQ(std::string(g_launcherState.workFolder), tempFolder + "probe");
}

// A temporary folder as deep as the test asks, whose every name is taken and every folder made.
DWORD DeepTempPath(DWORD size, LPSTR buffer) {
  const char* path = getenv("SFXRUN_TEST_DEEP");
  size_t n = std::strlen(path);
  if (n + 1 > size) return (DWORD)n + 1;
  std::memcpy(buffer, path, n + 1);
  return (DWORD)n;
}

// "/" plus MAX_PATH - 10 letters plus "/" is MAX_PATH - 8 bytes; "nnnnn" brings it to MAX_PATH -
// 3, but "(1)" to MAX_PATH, past MAX_PATH - 1.
TEST_F(RunTest, NumberedCandidateBeyondMaxPathShowsCannotCreate) {
  // A base name that is taken, in a temporary folder so deep that "(1)" would pass MAX_PATH - 1.
  setenv("SFXRUN_TEST_DEEP", ("/" + std::string(MAX_PATH - 10, 'd') + "/").c_str(), 1);
  g_posixServices.GetTempPathA = DeepTempPath;
  // Every candidate looks taken, so the launcher has to try "(1)".
  g_posixServices.GetFileAttributesA = [](LPCSTR) -> DWORD { return FILE_ATTRIBUTE_DIRECTORY; };
  UseContainer(LayOutContainer(WithProbe({}, "nnnnn.sh")));
  ASSERT_EQ(LocateContainer(), 1);
  EXPECT_EQ(PrepareWorkFolder(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, CannotCreateText());
  EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
}

// MAX_PATH is the system's path limit here, not Windows' 260 characters.
TEST_F(RunTest, LaunchPathLongerThanWindowsAllowsRuns) {
  // "p." plus 253 letters is a 255-byte name, past 260 together with the folder, yet within the
  // system's MAX_PATH.
  std::string program = "p." + std::string(253, 'x');
  EXPECT_EQ(Run(WithProbe({Plain("a.bin", Pattern(3))}, program)), EXIT_LAUNCHED);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(ListFolder(tempFolder).empty());
}

int g_startCalls;

TEST_F(RunTest, LaunchPathBeyondMaxPathIsAFailedStartWithCleanUp) {
  // The folder name fits, but folder + "/" + a 255-byte program name does not fit MAX_PATH. No
  // system makes such a folder, so the services pretend to: every file lands in one real sink.
  setenv("SFXRUN_TEST_DEEP", ("/" + std::string(MAX_PATH - 200, 'd') + "/").c_str(), 1);
  setenv("SFXRUN_TEST_SINK", (tempFolder + "sink").c_str(), 1);
  g_startCalls = 0;
  g_posixServices.GetTempPathA = DeepTempPath;
  // No name looks taken, and creating the folder succeeds without making anything.
  g_posixServices.GetFileAttributesA = [](LPCSTR) -> DWORD { return INVALID_FILE_ATTRIBUTES; };
  g_posixServices.CreateDirectoryA = [](LPCSTR, LPSECURITY_ATTRIBUTES) -> BOOL { return TRUE; };
  g_posixServices.CreateFileA = [](LPCSTR path, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f,
                                   HANDLE t) -> HANDLE {
    // Only the files the pass creates are sent to the sink; other opens, the container's among
    // them, go through unchanged.
    if (d == CREATE_ALWAYS) path = getenv("SFXRUN_TEST_SINK");
    return kPosixRealServices.CreateFileA(path, a, s, sa, d, f, t);
  };
  g_posixServices.ShellExecuteExA = [](SHELLEXECUTEINFOA*) -> BOOL {
    ++g_startCalls;
    return FALSE;
  };
  std::string program = "p." + std::string(253, 'x');
  EXPECT_EQ(Run(WithProbe({Plain("a.bin", Pattern(3))}, program)), EXIT_LAUNCH_FAILED);
  EXPECT_TRUE(messages.empty());
  // The over-long launch path is refused before any start is tried, so ShellExecuteExA is never
  // called.
  EXPECT_EQ(g_startCalls, 0);
}

TEST_F(RunTest, MemberPathBeyondTheBufferShowsCannotCreate) {
  std::string deep = tempFolder;
  while (deep.size() < 16300) deep += std::string(200, 'd') + "/";
  g_posixServices.GetTempPathA = [](DWORD size, LPSTR buffer) -> DWORD {
    const char* path = getenv("SFXRUN_TEST_DEEP");
    size_t n = std::strlen(path);
    if (n + 1 > size) return (DWORD)n + 1;
    std::memcpy(buffer, path, n + 1);
    return (DWORD)n;
  };
  g_posixServices.GetFileAttributesA = [](LPCSTR) -> DWORD { return INVALID_FILE_ATTRIBUTES; };
  g_posixServices.CreateDirectoryA = [](LPCSTR, LPSECURITY_ATTRIBUTES) -> BOOL { return TRUE; };
  // Set before any stage asks for the temporary path, replacing what an earlier test left in
  // SFXRUN_TEST_DEEP.
  setenv("SFXRUN_TEST_DEEP", deep.c_str(), 1);
  UseContainer(LayOutContainer(WithProbe({Plain(std::string(200, 'm'), Pattern(3))})));
  ASSERT_EQ(LocateContainer(), 1);
  EXPECT_EQ(PrepareWorkFolder(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, CannotCreateText());
}

}  // namespace
