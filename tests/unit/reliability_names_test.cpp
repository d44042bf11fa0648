// Names Windows opens as devices in any folder, which the Windows launcher refuses as members.
#include <gtest/gtest.h>

#include "container/names.h"

namespace {

struct DeviceCase {
  const char* name;
  bool device;
};

TEST(WindowsDeviceNameTest, DeviceNamesWithAnyExtensionOrCaseAndNothingElse) {
  const DeviceCase cases[] = {
      {"NUL", true},
      {"nul", true},
      {"nul.txt", true},
      {"Con", true},
      {"PRN.log", true},
      {"aux", true},
      {"AUX .txt", true},
      {"COM1", true},
      {"com9.bin", true},
      {"LPT1", true},
      {"lpt9.tar.gz", true},
      {"NUL ", true},
      // Port 0 and the superscript digits of code page 1252 (0xB9, 0xB2, 0xB3) are ports too.
      {"COM0", true},
      {"lpt0.txt", true},
      {"COM\xB9", true},
      {"lpt\xB2.log", true},
      {"Com\xB3 .x", true},
      {"COM\xB4", false},
      {"LPT\xB1", false},
      {"COM\xB9"
       "0",
       false},
      {"NULL", false},
      {"xNUL", false},
      {"CONSOLE", false},
      {"COM00", false},
      {"COM10", false},
      {"LPT", false},
      {"COMA", false},
      {"data.nul", false},
      {".NUL", false},
      {"CO", false},
      {"probe.exe", false},
      {"", false},
  };
  for (const DeviceCase& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.name), c.device) << "'" << c.name << "'";
}

}  // namespace
