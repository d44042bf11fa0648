// sfxrun-pack's commands: pack, list, extract and verify, each returning the exit status.
#pragma once

#include <string>
#include <vector>

#include "builder/branding/branding.h"
#include "builder/codepage.h"

namespace sfxbuilder {

struct PackArguments {
  std::string output;
  std::string stub;
  std::string program;  // --program: the member started; empty: the last file named
  int windows = 0;      // 0: POSIX stub, 32 or 64
  bool store = false;
  bool quiet = false;
  const CodePage* codePage = nullptr;
  std::vector<std::string> files;  // files and folders as given
  std::string icon;
  BrandingRequest branding;
};

int Pack(const PackArguments& args);
int List(const std::string& path, const CodePage* codePage);
// Without force, nothing is written when any member's file already exists in folder.
int Extract(const std::string& path, const std::string& folder, const CodePage* codePage, bool quiet,
            bool force = false);
int Verify(const std::string& path, const CodePage* codePage);

}  // namespace sfxbuilder
