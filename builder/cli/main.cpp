// sfxrun-pack: the command line over the container writer and reader; argument parsing here, the
// commands in pack.cpp and read_commands.cpp, terminal output in terminal.cpp, file handling in
// posix_files.cpp and windows_files.cpp, never in the library.
#include <stdlib.h>

#include <string>
#include <vector>

#include "builder/branding/branding.h"
#include "builder/cli/commands.h"
#include "builder/cli/files.h"
#include "builder/cli/terminal.h"
#include "builder/codepage.h"

#ifndef SFXRUN_VERSION
#define SFXRUN_VERSION "0.0.0"
#endif

namespace sfxbuilder {
namespace {

bool ParseCodePage(const char* text, const CodePage** page, std::string* error) {
  char* end = nullptr;
  long number = strtol(text, &end, 10);
  if (end == text || *end != 0 || (*page = FindCodePage((int)number)) == nullptr || number > 99999) {
    *error = std::string("unknown code page '") + text + "'; known: " + KnownCodePageList();
    return false;
  }
  return true;
}

// Letters alone, as a command is spelled; a file to pack usually has a dot or a folder in its path.
bool IsCommandLikeWord(const std::string& text) {
  if (text.empty() || text.size() > 16) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// list, extract, verify: [--codepage N] then their operands.
int InspectCommand(const std::string& command, int argc, char** argv) {
  const CodePage* codePage = nullptr;
  std::vector<std::string> operands;
  bool optionsDone = false;
  bool quiet = false;
  bool force = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "-h" || arg == "--help")) {
      return Help(command);
    } else if (!optionsDone && command == "extract" && (arg == "-q" || arg == "--quiet")) {
      quiet = true;
    } else if (!optionsDone && command == "extract" && (arg == "-f" || arg == "--force")) {
      force = true;
    } else if (!optionsDone && (arg == "--codepage" || arg.rfind("--codepage=", 0) == 0)) {
      std::string value = arg == "--codepage" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(11);
      std::string error;
      if (value.empty()) return Usage("--codepage needs a number");
      if (!ParseCodePage(value.c_str(), &codePage, &error)) return Usage(error);
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option '" + arg + "' for " + command);
    } else {
      operands.push_back(arg);
    }
  }
  size_t wanted = command == "extract" ? 2 : 1;
  if (operands.size() != wanted) {
    return Usage(command + " takes " + (wanted == 2 ? "a container and a folder" : "one container"));
  }
  if (command == "list") return List(operands[0], codePage);
  if (command == "verify") return Verify(operands[0], codePage);
  return Extract(operands[0], operands[1], codePage, quiet, force);
}

int PackCommand(int first, int argc, char** argv) {
  PackArguments args;
  bool optionsDone = false;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const std::string& option, std::string* out) -> bool {
      if (arg.size() > option.size() && arg.compare(0, option.size() + 1, option + "=") == 0) {
        *out = arg.substr(option.size() + 1);
        return true;
      }
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool matched = !optionsDone && arg.size() > 1 && arg[0] == '-';
    std::string text;
    if (!matched) {
      args.files.push_back(arg);
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      return Help("pack");
    } else if (arg == "-V" || arg == "--version") {
      ConsolePrintf(stdout, "sfxrun-pack %s\n", SFXRUN_VERSION);
      return EXIT_OK;
    } else if (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0) {
      if (!value(arg == "-o" ? "-o" : "--output", &text) || text.empty()) return Usage("-o needs a file name");
      args.output = text;
    } else if (arg == "--program" || arg.rfind("--program=", 0) == 0) {
      if (!value("--program", &text) || text.empty()) return Usage("--program needs a member name");
      args.program = text;
    } else if (arg == "--stub" || arg.rfind("--stub=", 0) == 0) {
      if (!value("--stub", &text) || text.empty()) return Usage("--stub needs a path");
      args.stub = text;
    } else if (arg == "--codepage" || arg.rfind("--codepage=", 0) == 0) {
      std::string error;
      if (!value("--codepage", &text) || text.empty()) return Usage("--codepage needs a number");
      if (!ParseCodePage(text.c_str(), &args.codePage, &error)) return Usage(error);
    } else if (arg == "--windows" || arg == "--windows64") {
      int wanted = arg == "--windows" ? 32 : 64;
      if (args.windows != 0 && args.windows != wanted) return Usage("--windows and --windows64 exclude each other");
      args.windows = wanted;
    } else if (arg == "--icon" || arg.rfind("--icon=", 0) == 0) {
      if (!value("--icon", &text) || text.empty()) return Usage("--icon needs a file");
      args.icon = text;
    } else if (arg == "--version-string" || arg.rfind("--version-string=", 0) == 0) {
      std::pair<std::string, std::string> pair;
      std::string error;
      if (!value("--version-string", &text)) return Usage("--version-string needs KEY=VALUE");
      if (!ParseVersionStringArgument(text, &pair, &error)) return Usage(error);
      args.branding.strings.push_back(pair);
    } else if (arg == "--file-version" || arg.rfind("--file-version=", 0) == 0 || arg == "--product-version" ||
               arg.rfind("--product-version=", 0) == 0) {
      bool product = arg.rfind("--product-version", 0) == 0;
      std::string option = product ? "--product-version" : "--file-version";
      std::string error;
      if (!value(option, &text)) return Usage(option + " needs a version such as 1.2.3.4");
      if (!ParseVersionNumber(text, option, product ? &args.branding.productVersion : &args.branding.fileVersion,
                              &error)) {
        return Usage(error);
      }
    } else if (arg == "--store") {
      args.store = true;
    } else if (arg == "-q" || arg == "--quiet") {
      args.quiet = true;
    } else {
      return Usage("unknown option '" + arg + "'");
    }
  }
  if (args.output.empty()) return Usage("no output given (-o OUT)");
  if (args.files.empty()) return Usage("no files given to pack");
  return Pack(args);
}

}  // namespace
}  // namespace sfxbuilder

#if defined(_WIN32)
// wmain (windows_console.cpp) comes first and hands the arguments on as UTF-8.
int Utf8Main(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
  using namespace sfxbuilder;
  if (argc < 2) return UsageLines("nothing to do");
  std::string first = argv[1];
  if (first == "list" || first == "extract" || first == "verify") return InspectCommand(first, argc, argv);
  if (first == "help") {
    std::string topic = argc >= 3 ? argv[2] : "pack";
    if (topic == "-h" || topic == "--help") topic = "help";
    if (argc > 3 || (topic != "pack" && topic != "list" && topic != "extract" && topic != "verify" && topic != "help")) {
      return Usage("help takes one of the commands pack, list, extract, verify, help");
    }
    return Help(topic);
  }
  if (first == "pack") return argc < 3 ? Usage("nothing to pack") : PackCommand(2, argc, argv);
  // A word that names no file here, in a call without -o, is a mistyped command rather than a
  // file to pack.
  bool outputGiven = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    outputGiven = outputGiven || arg == "-o" || arg.rfind("--output", 0) == 0;
  }
  if (!outputGiven && IsCommandLikeWord(first) && !EntryExists(first)) {
    return Usage("unknown command '" + first + "'; the commands are pack, list, extract, verify and help");
  }
  return PackCommand(1, argc, argv);
}
