// Test support for the launcher's stages over the POSIX layer: scratch folders, hand-made containers,
// and a fault table that records message boxes and fails or scripts chosen calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/platform/posix/services.h"
#include "tests/support/test_files.h"
#include "workarea/workarea.h"

namespace testsupport {

struct Member {
  std::string storedName;
  std::string expandedName;
  std::vector<uint8_t> data;
  int64_t modifiedTime = 0;
  // When set, these replace the offset and length the writer would compute.
  bool overrideLayout = false;
  int32_t dataOffset = 0;
  int32_t dataLength = 0;
};

struct ContainerLayout {
  std::vector<uint8_t> image = std::vector<uint8_t>(40000, 0x90);  // stands in for the stub
  std::vector<Member> members;
  std::vector<uint8_t> gap;   // bytes between the last member and the directory
  std::vector<uint8_t> tail;  // bytes after the trailer
  bool overrideCount = false;
  int32_t entryCount = 0;
};

std::vector<uint8_t> LayOutContainer(const ContainerLayout& layout);
using testfiles::ReadFileBytes;
using testfiles::WriteFileBytes;
std::vector<uint8_t> Bytes(const std::string& text);
std::string SignatureText();                                   // the 17 bytes, NUL included
std::vector<std::string> ListFolder(const std::string& path);  // sorted names, "." and ".." left out
int CountOpenDescriptorsOn(const std::string& path);

struct MessageRecord {
  std::string text;
  std::string caption;
  UINT style;
};

// Every test gets a fresh LauncherState, a scratch TMPDIR, and a table that records message boxes
// and reports the container as the launcher's own file. The real table comes back afterwards.
class LauncherTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  std::string scratch;     // a private folder; the temporary folder is scratch + "/tmp"
  std::string tempFolder;  // with its trailing '/'
  std::string containerPath;
  std::vector<MessageRecord> messages;

  // The state of a process just started, and no message recorded: for a test that runs the
  // launcher, or one of its stages, more than once.
  void StartOver();
  // StartOver with the temporary folder emptied as well.
  void StartOverInEmptyTemp();
  void UseContainer(const std::vector<uint8_t>& bytes);
  std::string DamagedText();
  std::string CannotCreateText();
  std::string NoSpaceText();
  std::string MessageText(UINT id);
};

extern LauncherTest* g_currentTest;
extern std::string g_modulePath;

}  // namespace testsupport
