// sfxrun-pack's options, each written once: the table drives the parsing (main.cpp) and the
// option lines of every command's help (terminal.cpp); a unit test holds the manual page and the
// CMake function against it.
#pragma once

#include <stddef.h>

#include <string>

namespace sfxbuilder {

// The commands that take options, as bits of OptionSpec::commands.
constexpr unsigned COMMAND_PACK = 1;
constexpr unsigned COMMAND_LIST = 2;
constexpr unsigned COMMAND_EXTRACT = 4;
constexpr unsigned COMMAND_VERIFY = 8;

enum class OptionId {
  OUTPUT,
  PROGRAM,
  STUB,
  WINDOWS,
  WINDOWS64,
  STORE,
  ICON,
  VERSION_STRING,
  FILE_VERSION,
  PRODUCT_VERSION,
  CODEPAGE,
  FORCE,
  QUIET,
  HELP,
  VERSION
};

struct OptionSpec {
  OptionId id;
  const char* name;       // --name; with an argument also --name=VALUE
  const char* shortName;  // -x, or nullptr
  const char* argument;   // the value's placeholder, or nullptr for a switch
  unsigned commands;      // the COMMAND_ bits of the commands that take it
  const char* missing;    // the usage message when the value is missing (or empty, unless
                          // emptyChecked: then the value's own check words the refusal)
  bool emptyChecked;
  // Help lines, '\n' between lines, set under the option's name: for pack (nullptr: the line of
  // the option before it says it) and for list, extract and verify (nullptr: not shown there).
  const char* packHelp;
  const char* readHelp;
  const char* label;  // the help's left column when it is not the name and argument
};

extern const OptionSpec OPTIONS[];
extern const size_t OPTION_COUNT;

// The COMMAND_ bit of pack, list, extract or verify; 0 for any other word.
unsigned CommandBit(const std::string& command);
// The option that arg names for command, or nullptr. *inlineValue tells whether arg carried its
// value after '=', and *value holds that value.
const OptionSpec* MatchOption(const std::string& arg, unsigned command, bool* inlineValue, std::string* value);
// The option lines of command's help, in the table's order.
std::string OptionHelp(unsigned command);

}  // namespace sfxbuilder
