// Test support for the launcher's stages: scratch folders, hand-made containers, the recording table.
#include "launcher_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "container/records.h"

namespace testsupport {

// RecordMessageBox files messages under this test; outside SetUp and TearDown it is null and
// messages are dropped.
LauncherTest* g_currentTest = nullptr;
std::string g_modulePath;

std::string SignatureText() {
  // Built with its explicit length, so the text needs no NUL terminator.
  char text[SIGNATURE_LENGTH];
  BuildSignatureText(text);
  return std::string(text, SIGNATURE_LENGTH);
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The image is followed by each member's data, then the gap, the directory, the trailer and the
// tail. Offsets count from the image's first byte, and a leading stub entry covers the image at
// offset 0.
std::vector<uint8_t> LayOutContainer(const ContainerLayout& layout) {
  std::vector<uint8_t> out = layout.image;
  // Each entry is filled apart and then appended: GCC's bounds check cannot follow writes into the
  // vector's first element and warns of an overflow that cannot happen.
  DirectoryEntry stub;
  std::memset(&stub, 0, sizeof stub);
  std::memcpy(stub.storedName, "sfxrun-stub", sizeof "sfxrun-stub");
  std::memcpy(stub.expandedName, "sfxrun-stub", sizeof "sfxrun-stub");
  WriteInt32Le(stub.dataOffset, 0);
  WriteInt32Le(stub.dataLength, (int32_t)layout.image.size());
  std::vector<DirectoryEntry> entries{stub};
  for (const Member& m : layout.members) {
    DirectoryEntry e;
    std::memset(&e, 0, sizeof e);
    // Names longer than the field are cut, and a name that fills it has no NUL.
    std::memcpy(e.storedName, m.storedName.data(), std::min(m.storedName.size(), sizeof e.storedName));
    std::memcpy(e.expandedName, m.expandedName.data(), std::min(m.expandedName.size(), sizeof e.expandedName));
    WriteInt64Le(e.modifiedTime, m.modifiedTime);
    // Unless the test overrides it, the offset is where the data is about to be appended. A
    // 40-byte image gives the first member offset 40.
    WriteInt32Le(e.dataOffset, m.overrideLayout ? m.dataOffset : (int32_t)out.size());
    WriteInt32Le(e.dataLength, m.overrideLayout ? m.dataLength : (int32_t)m.data.size());
    entries.push_back(e);
    out.insert(out.end(), m.data.begin(), m.data.end());
  }
  out.insert(out.end(), layout.gap.begin(), layout.gap.end());
  const uint8_t* dir = reinterpret_cast<const uint8_t*>(entries.data());
  out.insert(out.end(), dir, dir + entries.size() * sizeof(DirectoryEntry));
  ContainerTrailer trailer;
  std::memset(&trailer, 0, sizeof trailer);
  std::string sig = SignatureText();
  std::memcpy(trailer.signature, sig.data(), sig.size());
  // overrideCount lets a test write an entry count that disagrees with the directory actually laid
  // out.
  WriteInt32Le(trailer.entryCount, layout.overrideCount ? layout.entryCount : (int32_t)entries.size());
  const uint8_t* t = reinterpret_cast<const uint8_t*>(&trailer);
  out.insert(out.end(), t, t + sizeof trailer);
  out.insert(out.end(), layout.tail.begin(), layout.tail.end());
  return out;
}

// A missing folder gives an empty list. Names come back sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Both sides are resolved paths: the file through realpath, each descriptor through its
// /proc/self/fd link. A missing file counts 0.
int CountOpenDescriptorsOn(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return 0;
  int count = 0;
  for (const std::string& fd : ListFolder("/proc/self/fd")) {
    char target[PATH_MAX];
    // readlink writes no NUL, so one byte is kept free and the end is set by hand.
    ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::string(target) == real) ++count;
  }
  return count;
}

namespace {

int RecordMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT style) {
  // Null text or caption is recorded as empty, and every box answers IDOK.
  if (g_currentTest != nullptr) g_currentTest->messages.push_back({text ? text : "", caption ? caption : "", style});
  return IDOK;
}

DWORD ReportContainerPath(HMODULE, LPSTR buffer, DWORD size) {
  // A buffer too small gets 0 instead of a cut path. Otherwise the launcher's own module resolves
  // to the test's container.
  if (g_modulePath.size() + 1 > size) return 0;
  std::memcpy(buffer, g_modulePath.c_str(), g_modulePath.size() + 1);
  return (DWORD)g_modulePath.size();
}

}  // namespace

void LauncherTest::SetUp() {
  g_currentTest = this;
  ResetLauncherState();
  g_launcherState.instance = POSIX_MODULE_TOKEN;
  scratch = testfiles::MakeScratchFolder("unit");
  ASSERT_FALSE(scratch.empty());
  tempFolder = scratch + "/tmp/";
  ASSERT_EQ(mkdir(tempFolder.c_str(), 0700), 0);
  // Overwritten each test, so TMPDIR names this test's own scratch tmp folder.
  setenv("TMPDIR", tempFolder.c_str(), 1);
  containerPath = scratch + "/container.bin";
  g_modulePath = containerPath;
  // Services start from the real table each test, and only the message box and module path are
  // replaced.
  g_posixServices = kPosixRealServices;
  g_posixServices.MessageBoxA = RecordMessageBox;
  g_posixServices.GetModuleFileNameA = ReportContainerPath;
}

void LauncherTest::TearDown() {
  g_posixServices = kPosixRealServices;
  if (g_launcherState.archiveFile != INVALID_HANDLE_VALUE) CloseHandle(g_launcherState.archiveFile);
  ResetLauncherState();
  g_currentTest = nullptr;
  // A failed removal is reported but does not stop later tests.
  if (testfiles::RemoveFolder(scratch) != 0) ADD_FAILURE() << "could not remove " << scratch;
}

// A second run within one test: the launcher state and messages are fresh, while the scratch files
// and services stay as the test left them.
void LauncherTest::StartOver() {
  ResetLauncherState();
  g_launcherState.instance = POSIX_MODULE_TOKEN;
  messages.clear();
}

void LauncherTest::StartOverInEmptyTemp() {
  StartOver();
  // The quote closes before the *, so the shell expands the glob and removes the folder's contents
  // but keeps the folder.
  system(("rm -rf '" + tempFolder + "'*").c_str());
}

void LauncherTest::UseContainer(const std::vector<uint8_t>& bytes) { WriteFileBytes(containerPath, bytes); }

std::string LauncherTest::MessageText(UINT id) {
  char text[MESSAGE_BUFFER_SIZE];
  // Read through the real services, so the expected texts stay right even when a test replaces
  // LoadStringA.
  kPosixRealServices.LoadStringA(POSIX_MODULE_TOKEN, id, text, (int)sizeof text);
  return text;
}
std::string LauncherTest::DamagedText() { return MessageText(IDS_DAMAGED); }
std::string LauncherTest::CannotCreateText() { return MessageText(IDS_CANNOT_CREATE); }
std::string LauncherTest::NoSpaceText() { return MessageText(IDS_NO_SPACE); }

}  // namespace testsupport
