// The fault sweep: whole runs of one small container over the POSIX layer, failing the 1st, 2nd, ...
// platform call (then delivering short reads, then short writes) until a run no longer meets the fault.
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <sstream>

#include "fault_layer.h"
#include "launcher_fixture.h"
#include "lz/szdd.h"
#include "lz/szdd_encode.h"

using namespace testsupport;

namespace {

enum class Mode { Fail, ShortRead, ShortWrite };
const char* ModeName(Mode mode) {
  return mode == Mode::Fail ? "FailingCalls" : mode == Mode::ShortRead ? "ShortReads" : "ShortWrites";
}
void PrintTo(Mode mode, std::ostream* out) { *out << ModeName(mode); }

struct Sweep {
  Mode mode = Mode::Fail;
  int faultAt = 0;  // 1-based among the counted calls; 0: none
  int calls = 0;
  int ordinal[SERVICE_COUNT] = {};
  bool hit = false;
  Service hitService = SERVICE_COUNT;
  int hitOrdinal = 0;
  std::string workFolder;                                // as the launch saw it
  std::map<std::string, std::vector<uint8_t>> launched;  // the work folder at the launch
  bool sawLaunch = false;
  std::vector<pid_t> children;
  // Calls disturbed by name and ordinal, besides the faultAt-th: a second fault in the same run.
  std::vector<std::pair<Service, int>> named;
};
Sweep g_sweep;

bool Counts(Service s) {
  if (g_sweep.mode == Mode::ShortRead) return s == S_ReadFile;
  if (g_sweep.mode == Mode::ShortWrite) return s == S_WriteFile;
  return true;
}

// True when this call is the one to disturb.
bool Intercept(Service s) {
  if (!Counts(s)) return false;
  ++g_sweep.ordinal[s];
  for (const auto& fault : g_sweep.named) {
    if (fault.first == s && fault.second == g_sweep.ordinal[s]) return true;
  }
  if (++g_sweep.calls != g_sweep.faultAt) return false;
  g_sweep.hit = true;
  g_sweep.hitService = s;
  g_sweep.hitOrdinal = g_sweep.ordinal[s];
  return true;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// What the program would find beside itself, byte for byte.
void RecordLaunch(const SHELLEXECUTEINFOA* info) {
  g_sweep.sawLaunch = true;
  g_sweep.workFolder = FolderOf(info->lpFile);
  for (const std::string& name : ListFolder(g_sweep.workFolder)) {
    g_sweep.launched[name] = ReadFileBytes(g_sweep.workFolder + "/" + name);
  }
}
void RecordChild(const SHELLEXECUTEINFOA* info, BOOL started) {
  if (started && info->hProcess != nullptr) g_sweep.children.push_back(PosixHandlePid(info->hProcess));
}

// The container: a stored member over two copy chunks, a compressed one, and the probe.
constexpr size_t kDataSize = 20000;
const char kProbe[] = "#!/bin/sh\nexit 0\n";
const char kReadme[] = "A small text, expanded by the LZ service: readme readme readme readme.\n";

struct Layout {
  std::vector<uint8_t> data;
  std::vector<uint8_t> readme;
  std::vector<uint8_t> readmeStored;
  std::vector<uint8_t> probe;
  std::vector<uint8_t> container;
};

Layout MakeLayout() {
  Layout l;
  for (size_t i = 0; i < kDataSize; ++i) l.data.push_back((uint8_t)(i * 7 + (i >> 8)));
  l.readme = Bytes(kReadme);
  EXPECT_EQ(sfxlz::SzddEncode(l.readme.data(), l.readme.size(), 't', &l.readmeStored), sfxlz::LzError::Ok);
  l.probe = Bytes(kProbe);
  ContainerLayout layout;  // its 40000-byte image makes the tail window seek matter
  Member data;
  data.storedName = data.expandedName = "data.bin";
  data.data = l.data;
  Member readme;
  readme.storedName = "readme.tx_";
  readme.expandedName = "readme.txt";
  readme.data = l.readmeStored;
  Member probe;
  probe.storedName = probe.expandedName = "probe.sh";
  probe.data = l.probe;
  layout.members = {data, readme, probe};
  l.container = LayOutContainer(layout);
  return l;
}

// A documented outcome: the exit status, the one message (0: none) and what stays in the temporary
// folder, as "name:size" under the work folder "probe".
struct Outcome {
  int exitStatus;
  UINT message;
  std::vector<std::string> left;
};

std::string Sized(const std::string& name, size_t size) { return "probe/" + name + ":" + std::to_string(size); }

// What each disturbed call must lead to, keyed by the call and its ordinal within its service.
std::map<std::string, Outcome> ExpectedOutcomes(Mode mode, const Layout& l) {
  const std::string data = Sized("data.bin", kDataSize);
  const std::string readme = Sized("readme.txt", l.readme.size());
  const std::string stored = Sized("readme.tx_", l.readmeStored.size());
  const Outcome launched{0, 0, {}};
  const Outcome damaged5{5, IDS_DAMAGED, {}};
  std::map<std::string, Outcome> m;
  // A failed extraction pass (exit 6) removes the member files it wrote and its work folder, so
  // nothing of the run stays however far it got.
  if (mode == Mode::ShortRead) {
    for (const char* k : {"ReadFile#1", "ReadFile#2", "ReadFile#3"}) m[k] = damaged5;
    // A short read is refused before its bytes are written, and the pass removes what it wrote.
    m["ReadFile#4"] = {6, IDS_DAMAGED, {}};
    m["ReadFile#5"] = {6, IDS_DAMAGED, {}};
    m["ReadFile#6"] = {6, IDS_DAMAGED, {}};
    m["ReadFile#7"] = {6, IDS_DAMAGED, {}};
    return m;
  }
  if (mode == Mode::ShortWrite) {
    // The member is never handed on, and the half that was stored goes with the rest of the pass.
    m["WriteFile#1"] = {6, IDS_CANNOT_CREATE, {}};
    m["WriteFile#2"] = {6, IDS_CANNOT_CREATE, {}};
    m["WriteFile#3"] = {6, IDS_CANNOT_CREATE, {}};
    m["WriteFile#4"] = {6, IDS_CANNOT_CREATE, {}};
    return m;
  }
  m["GetTempPathA#1"] = {3, IDS_CANNOT_CREATE, {}};
  m["GetDiskFreeSpaceA#1"] = launched;  // a volume that cannot be measured is not refused
  m["GetModuleFileNameA#1"] = damaged5;
  m["CreateFileA#1"] = damaged5;
  m["GetFileSize#1"] = damaged5;
  // A seek that fails leaves the position at the start, or at the end after the window read.
  for (const char* k : {"SetFilePointer#1", "SetFilePointer#2", "SetFilePointer#3"}) m[k] = damaged5;
  for (const char* k : {"ReadFile#1", "ReadFile#2", "ReadFile#3"}) m[k] = damaged5;
  m["GetTempPathA#2"] = {6, IDS_CANNOT_CREATE, {}};
  // The name counts as free, is cleared first (there was nothing to clear) and used.
  m["GetFileAttributesA#1"] = launched;
  m["CreateDirectoryA#1"] = {6, IDS_CANNOT_CREATE, {}};
  // Member 1: its seek failing leaves the position at the trailer, so the read comes short.
  m["SetFilePointer#4"] = {6, IDS_DAMAGED, {}};
  m["CreateFileA#2"] = {6, IDS_CANNOT_CREATE, {}};
  m["ReadFile#4"] = {6, IDS_DAMAGED, {}};
  m["WriteFile#1"] = {6, IDS_CANNOT_CREATE, {}};
  m["ReadFile#5"] = {6, IDS_DAMAGED, {}};
  m["WriteFile#2"] = {6, IDS_CANNOT_CREATE, {}};
  m["SetFileTime#1"] = launched;
  m["CloseHandle#1"] = launched;
  // Member 2 follows member 1 directly: a failed seek leaves the position where it must be.
  m["SetFilePointer#5"] = launched;
  m["CreateFileA#3"] = {6, IDS_CANNOT_CREATE, {}};
  m["ReadFile#6"] = {6, IDS_DAMAGED, {}};
  m["WriteFile#3"] = {6, IDS_CANNOT_CREATE, {}};
  m["SetFileTime#2"] = launched;
  m["CloseHandle#2"] = launched;
  // The expansion opens its source, then creates its destination whatever the source's open gave.
  m["CreateFileA#4"] = {6, IDS_CANNOT_CREATE, {}};
  m["CreateFileA#5"] = {6, IDS_CANNOT_CREATE, {}};
  m["LZInit#1"] = {6, IDS_CANNOT_CREATE, {}};
  m["LZCopy#1"] = {6, IDS_CANNOT_CREATE, {}};
  m["CloseHandle#3"] = launched;
  m["DeleteFileA#1"] = {0, 0, {"probe/", stored}};  // the compressed copy stays, so the folder does
  m["SetFilePointer#6"] = launched;
  m["CreateFileA#6"] = {6, IDS_CANNOT_CREATE, {}};
  m["ReadFile#7"] = {6, IDS_DAMAGED, {}};
  m["WriteFile#4"] = {6, IDS_CANNOT_CREATE, {}};
  m["SetFileTime#3"] = launched;
  m["CloseHandle#4"] = launched;
  m["CloseHandle#5"] = launched;  // the container's own handle; released all the same
  m["ShellExecuteExA#1"] = {-1, 0, {}};
  m["WaitForSingleObject#1"] = launched;
  m["DeleteFileA#2"] = {0, 0, {"probe/", data}};
  m["DeleteFileA#3"] = {0, 0, {"probe/", readme}};
  m["DeleteFileA#4"] = {0, 0, {"probe/", Sized("probe.sh", l.probe.size())}};
  m["RemoveDirectoryA#1"] = {0, 0, {"probe/"}};
  return m;
}

// Everything under a folder, as "rel/" for folders and "rel:size" for files, sorted.
void ListTree(const std::string& root, const std::string& prefix, std::vector<std::string>* out) {
  for (const std::string& name : ListFolder(root)) {
    std::string path = root + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      out->push_back(prefix + name + "/");
      ListTree(path, prefix + name + "/", out);
    } else {
      out->push_back(prefix + name + ":" + std::to_string((long long)info.st_size));
    }
  }
}

int OpenDescriptorCount() { return (int)ListFolder("/proc/self/fd").size(); }

std::string Joined(const std::vector<std::string>& items) {
  if (items.empty()) return "nothing";
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

class FaultSweepTest : public LauncherTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // Over the fixture's table: it records messages and reports the container's path.
    InstallFaultLayer(g_posixServices);
    g_faultLayer.intercept = Intercept;
    g_faultLayer.beforeLaunch = RecordLaunch;
    g_faultLayer.afterLaunch = RecordChild;
  }

  // One whole run with the faultAt-th counted call disturbed; the temporary folder starts empty.
  int RunWithFault(Mode mode, int faultAt) {
    std::string command = "rm -rf '" + tempFolder + "' && mkdir '" + tempFolder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    StartOver();
    g_sweep = Sweep();
    g_sweep.mode = mode;
    g_sweep.faultAt = faultAt;
    g_faultLayer.disturbance = mode == Mode::Fail ? Disturbance::Fail : Disturbance::Short;
    int status = RunLauncher();
    for (pid_t pid : g_sweep.children) waitpid(pid, nullptr, 0);  // no-op unless the wait was failed
    return status;
  }
};

TEST_P(FaultSweepTest, EveryDisturbedCallEndsInItsDocumentedOutcome) {
  const Mode mode = GetParam();
  const Layout layout = MakeLayout();
  UseContainer(layout.container);
  const std::map<std::string, Outcome> expected = ExpectedOutcomes(mode, layout);
  const int descriptorsBefore = OpenDescriptorCount();
  std::set<std::string> seen;
  std::ostringstream table;

  int faultAt = 1;
  for (;; ++faultAt) {
    ASSERT_LT(faultAt, 500) << "the sweep does not end";
    int status = RunWithFault(mode, faultAt);
    if (!g_sweep.hit) {
      // The undisturbed run: every member arrives intact, nothing stays.
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(messages.empty());
      break;
    }
    const std::string call = std::string(kServiceNames[g_sweep.hitService]) + "#" + std::to_string(g_sweep.hitOrdinal);
    SCOPED_TRACE("call " + std::to_string(faultAt) + ": " + call);
    seen.insert(call);

    std::vector<std::string> left;
    ListTree(scratch + "/tmp", "", &left);
    // Nothing anywhere but the container and the temporary folder, and the container untouched.
    EXPECT_EQ(ListFolder(scratch), (std::vector<std::string>{"container.bin", "tmp"}));
    EXPECT_EQ(ReadFileBytes(containerPath), layout.container);
    EXPECT_EQ(CountOpenDescriptorsOn(containerPath), 0);
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(g_launcherState.archiveFile, INVALID_HANDLE_VALUE);
    for (const std::string& item : left) EXPECT_EQ(item.rfind("probe", 0), 0u) << item;

    auto it = expected.find(call);
    if (it == expected.end()) {
      ADD_FAILURE() << "no documented outcome for " << call << ": status " << status << ", left " << Joined(left);
    } else {
      const Outcome& want = it->second;
      EXPECT_EQ(status, want.exitStatus);
      if (want.message == 0) {
        EXPECT_TRUE(messages.empty());
      } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, MessageText(want.message));
        EXPECT_EQ(messages[0].caption, containerPath);
      }
      std::vector<std::string> wantLeft = want.left;
      std::sort(wantLeft.begin(), wantLeft.end());
      EXPECT_EQ(left, wantLeft);
    }
    // A program that was started found every member whole.
    if (g_sweep.sawLaunch) {
      EXPECT_EQ(g_sweep.launched["data.bin"], layout.data);
      EXPECT_EQ(g_sweep.launched["readme.txt"], layout.readme);
      EXPECT_EQ(g_sweep.launched["probe.sh"], layout.probe);
    }
    const char* message = messages.empty()                         ? "none"
                          : messages[0].text == DamagedText()      ? "IDS_DAMAGED"
                          : messages[0].text == CannotCreateText() ? "IDS_CANNOT_CREATE"
                                                                   : "other";
    table << "| " << faultAt << " | " << call << " | " << status << " | " << message << " | " << Joined(left) << " |\n";
  }
  // Every documented row was reached: the run's call sequence is the one the table describes.
  for (const auto& row : expected) EXPECT_TRUE(seen.count(row.first)) << row.first << " never happened";
  std::cout << "fault sweep (" << ModeName(mode) << "): " << faultAt - 1 << " disturbed runs\n" << table.str();
}

// A failure whose message cannot be put together as usual: the box still comes, once, and the exit
// status stays that of the failing stage.
class MessagePathFaultTest : public FaultSweepTest {};

TEST_F(MessagePathFaultTest, AFailingMessageLookupChangesNeitherTheBoxCountNorTheStatus) {
  struct Row {
    Service first;
    int firstOrdinal;
    Service second;
    int secondOrdinal;
    int exitStatus;
    UINT message;     // 0: the text comes out empty
    bool ownCaption;  // false: the fallback caption
  };
  const Row rows[] = {
      {S_GetTempPathA, 1, S_LoadStringA, 1, 3, 0, true},
      {S_GetTempPathA, 1, S_GetModuleFileNameA, 1, 3, IDS_CANNOT_CREATE, false},
      {S_GetTempPathA, 1, S_MessageBoxA, 1, 3, IDS_CANNOT_CREATE, true},
      {S_CreateFileA, 1, S_GetModuleFileNameA, 2, 5, IDS_DAMAGED, false},
      {S_CreateFileA, 1, S_LoadStringA, 1, 5, 0, true},
      {S_WriteFile, 1, S_LoadStringA, 1, 6, 0, true},
      {S_WriteFile, 1, S_GetModuleFileNameA, 2, 6, IDS_CANNOT_CREATE, false},
  };
  const Layout layout = MakeLayout();
  UseContainer(layout.container);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(kServiceNames[row.first]) + " then " + kServiceNames[row.second]);
    std::string command = "rm -rf '" + tempFolder + "' && mkdir '" + tempFolder + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    StartOver();
    g_sweep = Sweep();
    g_sweep.named = {{row.first, row.firstOrdinal}, {row.second, row.secondOrdinal}};
    EXPECT_EQ(RunLauncher(), row.exitStatus);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, row.message == 0 ? std::string() : MessageText(row.message));
    EXPECT_EQ(messages[0].caption, row.ownCaption ? containerPath : std::string("sfxrun"));
    EXPECT_EQ(messages[0].style, 0x30u);
    EXPECT_EQ(CountOpenDescriptorsOn(containerPath), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, FaultSweepTest, ::testing::Values(Mode::Fail, Mode::ShortRead, Mode::ShortWrite),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(ModeName(info.param)); });

}  // namespace
