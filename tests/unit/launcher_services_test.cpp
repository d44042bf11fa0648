// The POSIX platform layer: the behaviour the core relies on, over real files and processes.
#include "launcher_fixture.h"

#include "launcher/platform/posix/created.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Fixture for the POSIX layer tests: each test starts from LauncherTest's setup, then points
// g_posixServices at kPosixRealServices so every call below reaches real files and processes; Path
// joins a name under the scratch folder.
class ServicesTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // This comes after the base SetUp, so it overrides whatever services the base left selected.
    g_posixServices = kPosixRealServices;  // nothing recorded: the real layer throughout
  }
  std::string Path(const std::string& name) { return scratch + "/" + name; }
};

// TMPDIR when it is a folder the program can run from, else the next candidate (/tmp here).
TEST_F(ServicesTest, TempPathHasOneTrailingSlash) {
  struct Case {
    const char* tmpdir;
    const char* expected;
  };
  const std::string file = Path("a-file");
  WriteFileBytes(file, Bytes("not a folder"));
  const std::string missing = Path("missing");
  // "/var/tmp" gains its one slash and "/var/tmp/" keeps it, while an empty value, an unset
  // variable, a missing path and a plain file each fall back to "/tmp/".
  const Case cases[] = {{"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"}, {"", "/tmp/"},
                        {nullptr, "/tmp/"},        {missing.c_str(), "/tmp/"}, {file.c_str(), "/tmp/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir != nullptr ? c.tmpdir : "unset");
    if (c.tmpdir != nullptr)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    char buffer[MAX_PATH];
    // The return value is the length without the NUL, so "/var/tmp/" gives 9.
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(n, std::strlen(c.expected));
  }
  setenv("TMPDIR", "/var/tmp", 1);
  char small[4];
  // "/var/tmp/" needs 9 characters plus the NUL, so 10, and a 4-byte buffer is too small.
  EXPECT_EQ(GetTempPathA(sizeof small, small), 10u);  // the size it needs, NUL included
}

TEST_F(ServicesTest, SeekBeforeTheStartFailsAndStays) {
  WriteFileBytes(Path("f"), Bytes("0123456789"));
  HANDLE h = CreateFileA(Path("f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  // Ten bytes minus 20 from the end would be offset -10, so the call fails and the pointer stays
  // at 4, which the read of '4' below shows.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  char c = 0;
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, &c, 1, &got, nullptr));
  EXPECT_EQ(c, '4');
  // From the end of a 10-byte file, -3 lands on offset 7.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  CloseHandle(h);
}

TEST_F(ServicesTest, ReadAtTheEndComesShortWithoutFailing) {
  WriteFileBytes(Path("f"), Bytes("abcdef"));
  HANDLE h = CreateFileA(Path("f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFilePointer(h, 4, nullptr, FILE_BEGIN);
  char buffer[16];
  // The value starts at 99 so the test sees the call overwrite it.
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
  // Reading from offset 4 of 6 bytes leaves only 2, and the short read still succeeds.
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
  // A read at the end succeeds with 0 bytes instead of failing.
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

TEST_F(ServicesTest, CreateAlwaysEmptiesAndOpenExistingNeedsAFile) {
  WriteFileBytes(Path("f"), Bytes("old contents"));
  HANDLE h = CreateFileA(Path("f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  CloseHandle(h);
  EXPECT_EQ(ReadFileBytes(Path("f")), Bytes("new"));
  EXPECT_EQ(CreateFileA(Path("missing").c_str(), GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // A folder under OPEN_EXISTING fails, like a missing file.
  EXPECT_EQ(CreateFileA(scratch.c_str(), GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS makes no missing parent folders.
  EXPECT_EQ(CreateFileA(Path("no/such/f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(ServicesTest, HandlesAreCloseOnExec) {
  WriteFileBytes(Path("f"), Bytes("x"));
  HANDLE h = CreateFileA(Path("f").c_str(), GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr);
  int fd = PosixHandleFd(h);
  ASSERT_GE(fd, 0);
  // Close-on-exec keeps a program started later from inheriting the descriptor.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // A file handle carries no process id.
  EXPECT_EQ(PosixHandlePid(h), -1);
  CloseHandle(h);
}

TEST_F(ServicesTest, SetFileTimeStampsAccessAndModification) {
  WriteFileBytes(Path("f"), Bytes("x"));
  HANDLE h = CreateFileA(Path("f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  uint8_t seconds[8] = {};
  // -1 seconds is one second before the epoch, so the check shows negative times are stamped
  // unchanged.
  WriteInt64Le(seconds, -1);  // 1969-12-31 23:59:59
  FILETIME t = SecondsToFileTime(seconds);
  EXPECT_TRUE(SetFileTime(h, &t, &t, &t));
  CloseHandle(h);
  struct stat info;
  ASSERT_EQ(stat(Path("f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, -1);
  EXPECT_EQ(info.st_atime, -1);
}

TEST_F(ServicesTest, AttributesSeeAnythingUnderTheName) {
  WriteFileBytes(Path("file"), Bytes("x"));
  // A dangling link has no target to stat, yet its name must still count as taken.
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  // A folder reports exactly the directory bit and nothing else.
  EXPECT_EQ(GetFileAttributesA(scratch.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_NE(GetFileAttributesA(Path("file").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA(Path("dangling").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(Path("free").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ServicesTest, CreateDirectoryIsPrivateAndTellsExisting) {
  ASSERT_TRUE(CreateDirectoryA(Path("d").c_str(), nullptr));
  struct stat info;
  ASSERT_EQ(stat(Path("d").c_str(), &info), 0);
  // The mask keeps only group and other permission bits, which must all be clear.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_FALSE(CreateDirectoryA(Path("d").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A missing parent fails with some other error, so callers can tell "already there" from other
  // failures.
  EXPECT_FALSE(CreateDirectoryA(Path("x/y").c_str(), nullptr));
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(RemoveDirectoryA(Path("d").c_str()));
  // The folder is already removed, so deleting it as a file fails.
  EXPECT_FALSE(DeleteFileA(Path("d").c_str()));
}

// What a signal's handler removes: the files and folders this run created and has not deleted,
// and nothing else, also when someone else put a file into a folder of ours.
TEST_F(ServicesTest, RemovesWhatTheRunCreatedAndNothingElse) {
  PosixRemoveCreated();  // whatever earlier tests in this process left noted
  mkdir(Path("theirs").c_str(), 0700);
  WriteFileBytes(Path("theirs/keep"), Bytes("not ours"));
  ASSERT_TRUE(CreateDirectoryA(Path("work").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(Path("shared").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(Path("gone").c_str(), nullptr));
  for (const char* name : {"work/a.bin", "work/b.tx_", "work/c", "shared/mine", "theirs/made.bin"}) {
    HANDLE h = CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    CloseHandle(h);
  }
  OFSTRUCT info;
  // A file made through the LZ open is noted too, so it must go along with "work".
  INT expanded = PosixLZOpenFileA(const_cast<char*>(Path("work/b.txt").c_str()), &info, OF_CREATE);
  ASSERT_GE(expanded, 0);
  PosixLZClose(expanded);
  // Files the run deleted itself must not make the later removal trip.
  ASSERT_TRUE(DeleteFileA(Path("work/b.tx_").c_str()));
  ASSERT_TRUE(RemoveDirectoryA(Path("gone").c_str()));
  WriteFileBytes(Path("shared/planted"), Bytes("someone else's"));  // so "shared" must stay
  // Opening an existing file does not make it the run's to remove.
  HANDLE existing =
      CreateFileA(Path("theirs/keep").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  CloseHandle(existing);
  mkdir(Path("gone").c_str(), 0700);  // another folder under a name we made and removed

  PosixRemoveCreated();
  // "work" goes whole, "gone" stays because the folder under that name now is not the run's, and
  // "shared" stays for the planted file.
  EXPECT_EQ(ListFolder(scratch), (std::vector<std::string>{"gone", "shared", "theirs", "tmp"}));
  EXPECT_EQ(ListFolder(Path("shared")), std::vector<std::string>{"planted"});
  // A file made outside a folder of this run is not the run's to remove.
  EXPECT_EQ(ListFolder(Path("theirs")), (std::vector<std::string>{"keep", "made.bin"}));
  PosixRemoveCreated();  // a second call finds nothing more to do
  EXPECT_EQ(ListFolder(Path("shared")), std::vector<std::string>{"planted"});
}

// The create is made with the ending signals held back: a FIFO under the name must fail it, not
// hold it (and with it Ctrl-C) until some reader comes.
TEST_F(ServicesTest, CreateOverAFifoFailsInsteadOfWaiting) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // With CREATE_ALWAYS the FIFO name makes the create return INVALID_HANDLE_VALUE at once.
  EXPECT_EQ(CreateFileA(Path("fifo").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE plain = CreateFileA(Path("plain").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  // The ordinary file's descriptor is left in blocking mode.
  EXPECT_EQ(fcntl(PosixHandleFd(plain), F_GETFL) & O_NONBLOCK, 0);
  CloseHandle(plain);
}

TEST_F(ServicesTest, DiskFreeSpaceMeasuresTheFolder) {
  DWORD a = 0, b = 0, c = 0, d = 0;
  EXPECT_TRUE(GetDiskFreeSpaceA(scratch.c_str(), &a, &b, &c, &d));
  // The sectors-per-cluster value is reported as 1, and the bytes-per-sector value must be
  // positive.
  EXPECT_EQ(a, 1u);
  EXPECT_GT(b, 0u);
  EXPECT_FALSE(GetDiskFreeSpaceA(Path("missing").c_str(), &a, &b, &c, &d));
}

// One ShellExecuteTest case: the file's contents (or none), whether it must start, and the
// hInstApp code expected when it does not.
struct StartCase {
  const char* name;
  const char* content;  // nullptr: no file
  bool started;
  int hInstApp;  // expected when not started
};

// The request the launcher makes: "open", no parameters, keep the process handle.
SHELLEXECUTEINFOA OpenRequest(const std::string& file) {
  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = file.c_str();
  info.lpParameters = "";
  info.nShow = SW_SHOW;
  return info;
}

class ShellExecuteTest : public ServicesTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ShellExecuteTest, StartsOnlyPrograms) {
  const StartCase& c = GetParam();
  std::string file = Path("program");
  if (c.content != nullptr) WriteFileBytes(file, Bytes(c.content));
  SHELLEXECUTEINFOA info = OpenRequest(file);
  BOOL ok = ShellExecuteExA(&info);
  if (c.started) {
    ASSERT_TRUE(ok);
    // An hInstApp above 32 marks success.
    EXPECT_GT((intptr_t)info.hInstApp, 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ReadFileBytes(Path("ran")), Bytes("yes\n"));
    struct stat st;
    stat(file.c_str(), &st);
    // The started file carries the owner execute bit once started.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ((intptr_t)info.hInstApp, c.hInstApp);
    EXPECT_EQ(info.hProcess, nullptr);
    // With no process handle, the wait reports WAIT_FAILED instead of blocking.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_FAILED);
  }
}

// The script writes "yes" to "ran" beside itself, so the test can see that it actually ran.
const std::string kScript = "#!/bin/sh\necho yes > \"$(dirname \"$0\")/ran\"\n";

// The cases are named by their name field: a missing file gives SE_ERR_FNF, while plain text and
// an empty file give SE_ERR_NOASSOC.
INSTANTIATE_TEST_SUITE_P(Files, ShellExecuteTest,
                         ::testing::Values(StartCase{"Script", kScript.c_str(), true, 0},
                                           StartCase{"Missing", nullptr, false, SE_ERR_FNF},
                                           StartCase{"PlainText", "just text\n", false, SE_ERR_NOASSOC},
                                           StartCase{"Empty", "", false, SE_ERR_NOASSOC}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(ServicesTest, SpawnedProgramGetsNoArgumentsAndOurFolder) {
  std::string file = Path("probe");
  // The probe records its argument count and working folder, so the expected "0:<cwd>" means no
  // arguments and the test's own current folder, not the script's.
  WriteFileBytes(file, Bytes("#!/bin/sh\necho \"$#:$(pwd)\" > \"$(dirname \"$0\")/seen\"\n"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  SHELLEXECUTEINFOA info = OpenRequest(file);
  ASSERT_TRUE(ShellExecuteExA(&info));
  WaitForSingleObject(info.hProcess, INFINITE);
  EXPECT_EQ(ReadFileBytes(Path("seen")), Bytes("0:" + std::string(cwd) + "\n"));
}

TEST_F(ServicesTest, MessageBoxWritesCaptionAndTextToStandardError) {
  testing::internal::CaptureStderr();
  // The box returns IDOK and writes "caption: text\n" to standard error.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK | MB_ICONEXCLAMATION), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
}

TEST_F(ServicesTest, StringTableHoldsTheFourTexts) {
  struct Case {
    UINT id;
    const char* text;
  };
  const Case cases[] = {
      {1000, "作業領域にファイルが作成できませんでした。"},
      {1001, "ファイルが破壊されているため、ファイルを作業領域にコピーできませんでした。"},
      {1002, "作業領域の容量が不足しています。"},
      {1003, "このプログラムを同時に2つ以上起動することはできません。\n処理を中断します。"},
      {992, ""},
      {1007, ""},
  };
  for (const Case& c : cases) {
    // Prefilling "stale" shows that an unknown id (992, 1007) empties the buffer.
    char buffer[MESSAGE_BUFFER_SIZE] = "stale";
    int n = LoadStringA(POSIX_MODULE_TOKEN, c.id, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text) << c.id;
    EXPECT_EQ((size_t)n, std::strlen(c.text));
  }
  char small[5];
  // A 5-byte buffer takes 4 bytes plus the NUL, and the count returned is 4.
  EXPECT_EQ(LoadStringA(POSIX_MODULE_TOKEN, 1000, small, sizeof small), 4);
  EXPECT_EQ(std::strlen(small), 4u);
}

TEST_F(ServicesTest, ModuleFileNameIsOurExecutable) {
  char path[PATH_BUFFER_SIZE];
  DWORD n = GetModuleFileNameA(POSIX_MODULE_TOKEN, path, sizeof path);
  ASSERT_GT(n, 0u);
  char real[4096];
  // readlink does not add a NUL, hence the size minus one and the terminator set below.
  ssize_t m = readlink("/proc/self/exe", real, sizeof real - 1);
  real[m] = 0;
  EXPECT_STREQ(path, real);
}

}  // namespace
