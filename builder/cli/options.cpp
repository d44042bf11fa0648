// sfxrun-pack's options, each written once (see options.h).
#include "builder/cli/options.h"

namespace sfxbuilder {
namespace {

// The bits of all four commands, for options that every command takes. MatchOption and OptionHelp
// keep an entry only when its commands share a bit with the command asked about.
constexpr unsigned ALL = COMMAND_PACK | COMMAND_LIST | COMMAND_EXTRACT | COMMAND_VERIFY;
// The help's text starts in this column; a longer name and argument stand on a line of their own.
constexpr size_t HELP_COLUMN = 21;

}  // namespace

// The order here matters in two ways. MatchOption returns the first entry that matches, and
// OptionHelp prints in this order. An entry whose packHelp is nullptr, such as --product-version,
// has its pack help carried by the entry before it, whose label names both options. Entries with
// emptyChecked true pass an empty value on to their own parser, which words the refusal; for the
// others an empty value gets the missing message.
const OptionSpec OPTIONS[] = {
    {OptionId::OUTPUT, "--output", "-o", "OUT", COMMAND_PACK, "-o needs a file name", false,
     "the container to write (written whole or not at all; never one of\n"
     "the inputs or the stub, whatever link or path leads to it)",
     nullptr, nullptr},
    {OptionId::PROGRAM, "--program", nullptr, "NAME", COMMAND_PACK, "--program needs a member name", false,
     "the member to start (its file name, after folders are expanded)", nullptr, nullptr},
    {OptionId::STUB, "--stub", nullptr, "PATH", COMMAND_PACK, "--stub needs a path", false,
     "the launcher image to start from: one of the sfxrun stubs", nullptr, nullptr},
    {OptionId::WINDOWS, "--windows", nullptr, nullptr, COMMAND_PACK, nullptr, false,
     "use the 32-bit Windows stub sfxrun-stub.exe", nullptr, nullptr},
    {OptionId::WINDOWS64, "--windows64", nullptr, nullptr, COMMAND_PACK, nullptr, false,
     "use the 64-bit Windows stub sfxrun-stub64.exe\n"
     "(default: the program chooses: a 32-bit Windows program (PE32)\n"
     "sfxrun-stub.exe, a 64-bit one (PE32+) sfxrun-stub64.exe, an ELF\n"
     "program or a #! script sfxrun-stub; any other program needs one of\n"
     "these options or --stub. Stubs are looked for beside sfxrun-pack,\n"
     "then in ../lib/sfxrun/ from there; with --stub, the stub must be of\n"
     "the kind named)",
     nullptr, nullptr},
    {OptionId::STORE, "--store", nullptr, nullptr, COMMAND_PACK, nullptr, false,
     "store every member as it is, without compressing", nullptr, nullptr},
    {OptionId::ICON, "--icon", nullptr, "FILE", COMMAND_PACK, "--icon needs a file", false,
     "Windows stubs: the container's icon, from an .ico file (its images\n"
     "as they are) or a square PNG of at least 256x256 pixels (made into\n"
     "32-bit images with alpha at 16, 24, 32 and 48 pixels and a 256x256 PNG)",
     nullptr, nullptr},
    {OptionId::VERSION_STRING, "--version-string", nullptr, "KEY=VALUE", COMMAND_PACK,
     "--version-string needs KEY=VALUE", true,
     "Windows stubs: a text of the file's properties (repeatable); KEY is\n"
     "CompanyName, FileDescription, FileVersion, InternalName,\n"
     "LegalCopyright, OriginalFilename, ProductName or ProductVersion;\n"
     "VALUE is UTF-8",
     nullptr, nullptr},
    {OptionId::FILE_VERSION, "--file-version", nullptr, "N.N.N.N", COMMAND_PACK,
     "--file-version needs a version such as 1.2.3.4", true,
     "Windows stubs: the file's or the product's version number (each part\n"
     "0 to 65535); it also becomes the FileVersion or ProductVersion text\n"
     "unless --version-string gives that text (default: the stub's 4.9.0.0)",
     nullptr, "--file-version N.N.N.N, --product-version N.N.N.N"},
    {OptionId::PRODUCT_VERSION, "--product-version", nullptr, "N.N.N.N", COMMAND_PACK,
     "--product-version needs a version such as 1.2.3.4", true, nullptr, nullptr, nullptr},
    {OptionId::CODEPAGE, "--codepage", nullptr, "N", ALL, "--codepage needs a number", false,
     "Windows stubs: write names in code page N (932, 1252, ...);\n"
     "list, extract, verify: read names in code page N",
     "read names in code page N (932, 1252, ...)", nullptr},
    {OptionId::FORCE, "--force", "-f", nullptr, COMMAND_EXTRACT, nullptr, false, nullptr,
     "replace files of the members' names that are already in DIR", nullptr},
    {OptionId::QUIET, "--quiet", "-q", nullptr, COMMAND_PACK | COMMAND_EXTRACT, nullptr, false,
     "no progress and no summary", "no progress", nullptr},
    {OptionId::HELP, "--help", "-h", nullptr, ALL, nullptr, false, "this text", nullptr, nullptr},
    {OptionId::VERSION, "--version", "-V", nullptr, COMMAND_PACK, nullptr, false, "the version", nullptr, nullptr},
};
// Counted from the array itself, so a new entry needs no change here.
const size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

// A word that is none of the four commands yields 0, and MatchOption with 0 matches no entry and
// returns nullptr.
unsigned CommandBit(const std::string& command) {
  return command == "pack"      ? COMMAND_PACK
         : command == "list"    ? COMMAND_LIST
         : command == "extract" ? COMMAND_EXTRACT
         : command == "verify"  ? COMMAND_VERIFY
                                : 0;
}

const OptionSpec* MatchOption(const std::string& arg, unsigned command, bool* inlineValue, std::string* value) {
  for (const OptionSpec& option : OPTIONS) {
    // Options of other commands are skipped as if unknown. For example, --force asked for under
    // pack returns nullptr.
    if ((option.commands & command) == 0) continue;
    std::string name = option.name;
    // An exact long or short name clears *value, so that the caller can take the value from the
    // next argument.
    if (arg == name || (option.shortName != nullptr && arg == option.shortName)) {
      *inlineValue = false;
      value->clear();
      return &option;
    }
    // Only the long form of an option with an argument takes its value after '='.
    if (option.argument != nullptr && arg.compare(0, name.size() + 1, name + "=") == 0) {
      *inlineValue = true;
      *value = arg.substr(name.size() + 1);
      return &option;
    }
  }
  // Reached when no entry for this command matches arg, whether by name or by name plus '='.
  return nullptr;
}

std::string OptionHelp(unsigned command) {
  std::string out;
  for (const OptionSpec& option : OPTIONS) {
    if ((option.commands & command) == 0) continue;
    // Pack shows packHelp; any other command shows readHelp. An entry whose text for that command
    // is nullptr prints no line.
    const char* help = command == COMMAND_PACK ? option.packHelp : option.readHelp;
    if (help == nullptr) continue;
    std::string label;
    // A label replaces the generated "-x, --name ARG" form, as for the entry that stands for both
    // version options.
    if (option.label != nullptr) {
      label = option.label;
    } else {
      if (option.shortName != nullptr) label = std::string(option.shortName) + ", ";
      label += option.name;
      if (option.argument != nullptr) label += std::string(" ") + option.argument;
    }
    out += "  " + label;
    // For "-o, --output OUT" (16 characters), 2 + 16 = 18 is less than 21, so 3 spaces bring the
    // help to column 21. "--version-string KEY=VALUE" is 26 characters long, so its help starts on
    // a new line indented by 21 spaces.
    if (2 + label.size() < HELP_COLUMN) {
      out += std::string(HELP_COLUMN - 2 - label.size(), ' ');
    } else {
      out += "\n" + std::string(HELP_COLUMN, ' ');
    }
    // Each '\n' inside the help is followed by 21 spaces, so continuation lines line up under the
    // first.
    for (const char* c = help; *c != 0; ++c) {
      out += *c;
      if (*c == '\n') out += std::string(HELP_COLUMN, ' ');
    }
    out += "\n";
  }
  return out;
}

}  // namespace sfxbuilder
