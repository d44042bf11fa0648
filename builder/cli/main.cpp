// sfxrun-pack: the command line over the container writer and reader; argument parsing here, over
// the option table of options.cpp; the commands in pack.cpp and read_commands.cpp, terminal output
// in terminal.cpp, file handling in posix_files.cpp and windows_files.cpp, never in the library.
#include <stdlib.h>

#include <string>
#include <vector>

#include "builder/branding/branding.h"
#include "builder/cli/commands.h"
#include "builder/cli/files.h"
#include "builder/cli/options.h"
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

// The value of an option that takes one: after '=' in the same argument, else the next argument.
// False when neither is there, or when it is empty and the option does not check that itself.
bool OptionValue(const OptionSpec& option, bool inlineGiven, int argc, char** argv, int* i, std::string* text) {
  if (!inlineGiven) {
    if (*i + 1 >= argc) return false;
    *text = argv[++*i];
  }
  return option.emptyChecked || !text->empty();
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
      continue;
    }
    if (optionsDone || arg.size() <= 1 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    bool inlineGiven = false;
    std::string text;
    const OptionSpec* option = MatchOption(arg, CommandBit(command), &inlineGiven, &text);
    if (option == nullptr) return Usage("unknown option '" + arg + "' for " + command);
    if (option->argument != nullptr && !OptionValue(*option, inlineGiven, argc, argv, &i, &text)) {
      return Usage(option->missing);
    }
    std::string error;
    switch (option->id) {
      case OptionId::HELP: return Help(command);
      case OptionId::QUIET: quiet = true; break;
      case OptionId::FORCE: force = true; break;
      case OptionId::CODEPAGE:
        if (!ParseCodePage(text.c_str(), &codePage, &error)) return Usage(error);
        break;
      default: return Usage("unknown option '" + arg + "' for " + command);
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
    if (optionsDone || arg.size() <= 1 || arg[0] != '-') {
      args.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    bool inlineGiven = false;
    std::string text;
    const OptionSpec* option = MatchOption(arg, COMMAND_PACK, &inlineGiven, &text);
    if (option == nullptr) return Usage("unknown option '" + arg + "'");
    if (option->argument != nullptr && !OptionValue(*option, inlineGiven, argc, argv, &i, &text)) {
      return Usage(option->missing);
    }
    std::string error;
    std::pair<std::string, std::string> pair;
    switch (option->id) {
      case OptionId::HELP: return Help("pack");
      case OptionId::VERSION: ConsolePrintf(stdout, "sfxrun-pack %s\n", SFXRUN_VERSION); return EXIT_OK;
      case OptionId::OUTPUT: args.output = text; break;
      case OptionId::PROGRAM: args.program = text; break;
      case OptionId::STUB: args.stub = text; break;
      case OptionId::CODEPAGE:
        if (!ParseCodePage(text.c_str(), &args.codePage, &error)) return Usage(error);
        break;
      case OptionId::WINDOWS:
      case OptionId::WINDOWS64: {
        int wanted = option->id == OptionId::WINDOWS ? 32 : 64;
        if (args.windows != 0 && args.windows != wanted) return Usage("--windows and --windows64 exclude each other");
        args.windows = wanted;
        break;
      }
      case OptionId::ICON: args.icon = text; break;
      case OptionId::VERSION_STRING:
        if (!ParseVersionStringArgument(text, &pair, &error)) return Usage(error);
        args.branding.strings.push_back(pair);
        break;
      case OptionId::FILE_VERSION:
        if (!ParseVersionNumber(text, option->name, &args.branding.fileVersion, &error)) return Usage(error);
        break;
      case OptionId::PRODUCT_VERSION:
        if (!ParseVersionNumber(text, option->name, &args.branding.productVersion, &error)) return Usage(error);
        break;
      case OptionId::STORE: args.store = true; break;
      case OptionId::QUIET: args.quiet = true; break;
      case OptionId::FORCE: return Usage("unknown option '" + arg + "'");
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
    if (argc > 3 ||
        (topic != "pack" && topic != "list" && topic != "extract" && topic != "verify" && topic != "help")) {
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
