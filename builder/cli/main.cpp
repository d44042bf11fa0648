// sfxrun-pack: the command line over the container writer and reader; argument parsing, messages
// and file handling live here, never in the library.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "builder/branding/branding.h"
#include "builder/cli/files.h"
#include "builder/codepage.h"
#include "builder/container_reader.h"
#include "builder/container_writer.h"
#include "builder/launchable.h"

#ifndef SFXRUN_VERSION
#define SFXRUN_VERSION "0.0.0"
#endif
#ifndef SFXRUN_WIN32_BIN
#define SFXRUN_WIN32_BIN ""
#endif
#ifndef SFXRUN_WIN64_BIN
#define SFXRUN_WIN64_BIN ""
#endif

namespace sfxbuilder {
namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr double PROGRESS_DELAY_SECONDS = 0.5;
// A member this large takes longer than a moment to compress on its own, so it is shown at once.
constexpr uint64_t PROGRESS_LARGE_MEMBER = 8u << 20;
constexpr double PROGRESS_INTERVAL_SECONDS = 0.1;

const char* const USAGE =
    "usage: sfxrun-pack [pack] [options] -o OUT [--program NAME] FILE|FOLDER...\n"
    "       sfxrun-pack list [--codepage N] CONTAINER\n"
    "       sfxrun-pack extract [--codepage N] [-q] CONTAINER DIR\n"
    "       sfxrun-pack verify [--codepage N] CONTAINER\n"
    "       sfxrun-pack help [COMMAND]\n";

const char* const HELP_PACK =
    "Packs files and a program into a self-extracting launcher. The launcher copies the files\n"
    "into a fresh folder, starts the program there, and removes them after it ends. Each member\n"
    "is stored under its own file name; the container is flat.\n"
    "\n"
    "A FOLDER contributes the regular files directly inside it, in byte order of their names; a\n"
    "folder inside it is refused. The program is the last file named, or the member --program\n"
    "names; it is always stored last.\n"
    "\n"
    "Options for packing:\n"
    "  -o, --output OUT   the container to write (written whole or not at all; never one of\n"
    "                     the inputs or the stub, whatever link or path leads to it)\n"
    "  --program NAME     the member to start (its file name, after folders are expanded)\n"
    "  --stub PATH        the launcher image to start from: an ELF executable or a PE image\n"
    "  --windows          use the 32-bit Windows stub sfxrun-stub.exe\n"
    "  --windows64        use the 64-bit Windows stub sfxrun-stub64.exe\n"
    "                     (default: the POSIX stub sfxrun-stub; stubs are looked for beside\n"
    "                     sfxrun-pack, then in ../lib/sfxrun/ from there; with --stub, the\n"
    "                     stub must be of the kind named)\n"
    "  --store            store every member as it is, without compressing\n"
    "  --icon FILE        Windows stubs: the container's icon, from an .ico file (its images\n"
    "                     as they are) or a square PNG of at least 256x256 pixels (made into\n"
    "                     32x32 and 16x16 at 16 colours, 48x48 and 32x32 at 256, 256x256 PNG)\n"
    "  --version-string KEY=VALUE\n"
    "                     Windows stubs: a text of the file's properties (repeatable); KEY is\n"
    "                     CompanyName, FileDescription, InternalName, LegalCopyright,\n"
    "                     OriginalFilename or ProductName; VALUE is UTF-8\n"
    "  --codepage N       Windows stubs: write names in code page N (932, 1252, ...);\n"
    "                     list, extract, verify: read names in code page N\n"
    "  -q, --quiet        no progress and no summary\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version\n"
    "\n"
    "The POSIX stub starts only an ELF executable or a script that begins with #!; any other\n"
    "program is refused. For the Windows stubs a program whose extension is not .exe, .com,\n"
    ".bat, .cmd or .msi draws a warning: Windows opens it with whatever is registered for it.\n"
    "\n"
    "On a terminal a progress line shows bytes done of the total, percent, rate and the member\n"
    "at work; none when standard error is not a terminal, or with -q.\n"
    "\n"
    "Time stamps come from the files, or from SOURCE_DATE_EPOCH when it is set.\n"
    "A file named like a command (pack, list, extract, verify, help) is given as ./list.\n";

const char* const HELP_LIST =
    "Lists a container's entries: stored and expanded names, sizes, time stamps (UTC) and\n"
    "whether each member is stored or compressed. Row 0 is the stub.\n"
    "  --codepage N       read names in code page N (932, 1252, ...)\n";

const char* const HELP_EXTRACT =
    "Extracts every member of a container into DIR (created if missing), under its expanded\n"
    "name and with its time stamp. The program of a POSIX container gets its owner execute bit,\n"
    "as the launcher gives it. Damaged members are reported and skipped. On a terminal a\n"
    "progress line shows bytes done of the total.\n"
    "  --codepage N       read names in code page N (932, 1252, ...)\n"
    "  -q, --quiet        no progress\n";

const char* const HELP_VERIFY =
    "Checks everything the launcher relies on and says whether it will run the container: the\n"
    "trailer, the directory, every name, every compressed member, and that the program is one\n"
    "the launcher can start (for the POSIX stub an ELF executable or a #! script; for the Windows\n"
    "stubs a warning when its extension is not one Windows starts directly).\n"
    "  --codepage N       read names in code page N (932, 1252, ...)\n";

const char* const HELP_TAIL =
    "\n"
    "Exit status: 0 success; 1 failure (a refused input, an unreadable or damaged file, a\n"
    "container the launcher will not run); 2 wrong usage.\n";

int Help(const std::string& command) {
  const char* text = command == "list" ? HELP_LIST : command == "extract" ? HELP_EXTRACT
                     : command == "verify" ? HELP_VERIFY : HELP_PACK;
  ConsolePrintf(stdout, "%s\n%s%s", USAGE, text, HELP_TAIL);
  return 0;
}

struct UsageError {
  std::string text;
};

std::string Count(uint64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

int Usage(const std::string& text) {
  ConsolePrintf(stderr, "sfxrun-pack: %s\n%s", text.c_str(), USAGE);
  return EXIT_USAGE;
}

int Fail(const std::string& text) {
  ConsolePrintf(stderr, "sfxrun-pack: %s\n", text.c_str());
  return EXIT_FAILED;
}

bool ParseCodePage(const char* text, const CodePage** page, std::string* error) {
  char* end = nullptr;
  long number = strtol(text, &end, 10);
  if (end == text || *end != 0 || (*page = FindCodePage((int)number)) == nullptr || number > 99999) {
    *error = std::string("unknown code page '") + text + "'; known: " + KnownCodePageList();
    return false;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && strchr(PATH_SEPARATORS, path[end - 1]) != nullptr) --end;
  size_t slash = path.find_last_of(PATH_SEPARATORS, end - 1);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
}

bool FileExists(const std::string& path) {
  FileFacts facts;
  return StatExisting(path, &facts) && S_ISREG(facts.mode);
}

// Beside this program first (a build tree), then the installed layout <prefix>/lib/sfxrun/, then,
// for the Windows stubs, the cross builds' folders known when this program was built.
bool FindStub(const std::string& name, const char* buildFolder, std::string* path, std::string* error) {
  std::vector<std::string> places;
  std::string own = ExecutableFolder();
  if (!own.empty()) {
    places.push_back(own + "/" + name);
    places.push_back(own + "/../lib/sfxrun/" + name);
  }
  if (buildFolder != nullptr && buildFolder[0] != 0) places.push_back(std::string(buildFolder) + "/" + name);
  for (const std::string& place : places) {
    if (FileExists(place)) {
      *path = place;
      return true;
    }
  }
  *error = "cannot find the stub " + name + "; looked at";
  for (const std::string& place : places) *error += " " + place;
  *error += "; give --stub PATH";
  return false;
}

bool SourceDateEpoch(bool* set, int64_t* seconds, std::string* error) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  *set = text != nullptr && text[0] != 0;
  if (!*set) return true;
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 10);
  if (*end != 0 || errno != 0 || (text[0] < '0' || text[0] > '9')) {
    *error = std::string("SOURCE_DATE_EPOCH='") + text + "' is not a count of seconds";
    return false;
  }
  *seconds = value;
  return true;
}

std::string ByteCount(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// One line on standard error that updates in place: bytes done of the total, percent, rate and
// the member at work. Only on a terminal; a short run shows nothing, a large member at once.
class Progress {
 public:
  Progress(bool wanted, const char* verb, uint64_t total)
      : enabled_(wanted && isatty(2)), verb_(verb), total_(total) {
    start_ = Now();
  }
  ~Progress() { Clear(); }

  void Member(size_t index, size_t count, const std::string& name, uint64_t size) {
    member_ = std::to_string(index) + "/" + std::to_string(count) + " " + name;
    large_ = size >= PROGRESS_LARGE_MEMBER;
    Show(true);
  }

  void Advance(uint64_t bytes) {
    done_ += bytes;
    Show(false);
  }

  void Clear() {
    if (shown_) ConsolePrintf(stderr, "\r\033[K");
    shown_ = false;
  }

 private:
  static double Now() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
  }

  void Show(bool newMember) {
    if (!enabled_) return;
    double now = Now();
    double elapsed = now - start_;
    if (elapsed < PROGRESS_DELAY_SECONDS && !large_) return;
    if (!newMember && shown_ && now - lastShown_ < PROGRESS_INTERVAL_SECONDS) return;
    lastShown_ = now;
    double percent = total_ > 0 ? 100.0 * (double)done_ / (double)total_ : 100.0;
    std::string rate = elapsed > 0 ? ByteCount((double)done_ / elapsed) + "/s" : "-";
    ConsolePrintf(stderr, "\r\033[Ksfxrun-pack: %s %s  %s of %s  %3.0f%%  %s", verb_, member_.c_str(),
            ByteCount((double)done_).c_str(), ByteCount((double)total_).c_str(), percent, rate.c_str());
    fflush(stderr);
    shown_ = true;
  }

  bool enabled_;
  const char* verb_;
  uint64_t total_;
  uint64_t done_ = 0;
  std::string member_;
  bool large_ = false;
  bool shown_ = false;
  double start_ = 0;
  double lastShown_ = 0;
};

struct PackArguments {
  std::string output;
  std::string stub;
  std::string program;   // --program: the member started; empty: the last file named
  int windows = 0;  // 0: POSIX stub, 32 or 64
  bool store = false;
  bool quiet = false;
  const CodePage* codePage = nullptr;
  std::vector<std::string> files;   // files and folders as given
  std::string icon;
  BrandingRequest branding;
};

struct InputFile {
  std::string path;
  std::string name;   // the member name
  FileFacts facts;
};

// Files and folders as given, folders expanded, each checked to be a regular file; the program
// (--program, or else the last file named) moved last.
bool GatherInputs(const PackArguments& args, std::vector<InputFile>* inputs, std::string* error, bool* usage) {
  *usage = false;
  for (const std::string& given : args.files) {
    std::vector<std::string> paths;
    if (IsFolder(given)) {
      if (!ListFolderFiles(given, &paths, error)) return false;
    } else {
      paths.push_back(given);
    }
    for (const std::string& path : paths) {
      InputFile input;
      input.path = path;
      input.name = BaseName(path);
      if (!StatInput(path, &input.facts, error)) return false;
      inputs->push_back(input);
    }
  }
  // Two files of one name would overwrite each other in the launcher's folder; names that differ
  // in letter case alone are the plan's to report, since that depends on the target.
  std::map<std::string, std::string> seen;
  for (const InputFile& input : *inputs) {
    auto found = seen.emplace(input.name, input.path);
    if (!found.second) {
      *error = "'" + found.first->second + "' and '" + input.path + "' would both be stored as '" + input.name + "'";
      return false;
    }
  }
  if (!args.program.empty()) {
    auto program = std::find_if(inputs->begin(), inputs->end(),
                                [&](const InputFile& input) { return input.name == args.program; });
    if (program == inputs->end()) {
      *error = "--program '" + args.program + "' names none of the files to pack";
      return false;
    }
    std::rotate(program, program + 1, inputs->end());
  } else if (IsFolder(args.files.back())) {
    *usage = true;
    *error = "the last argument '" + args.files.back() +
             "' is a folder, so it does not say which file is the program: add --program NAME";
    return false;
  }
  if (inputs->empty()) {
    *error = "no file to pack: the folders given are empty";
    return false;
  }
  return true;
}

// The output must not be a file packing reads: it is replaced only once the container is whole,
// but by then the input it replaced is gone. Device and inode catch links and other spellings.
bool CheckOutputIsNoInput(const std::string& output, const std::string& stubPath, const FileFacts& stub,
                          const std::vector<InputFile>& inputs, std::string* error) {
  FileFacts target;
  if (!StatExisting(output, &target)) return true;
  auto same = [&](const FileFacts& f) { return f.device == target.device && f.inode == target.inode; };
  std::string what;
  if (same(stub)) what = "the stub '" + stubPath + "'";
  for (const InputFile& input : inputs) {
    if (what.empty() && same(input.facts)) what = "the input '" + input.path + "'";
  }
  if (what.empty()) return true;
  *error = "output '" + output + "' is the same file as " + what + "; writing there would destroy it: choose another -o";
  return false;
}

// The stub must be a launcher image, and of the kind --windows or --windows64 names when given.
bool CheckStubKind(const std::string& path, const std::vector<uint8_t>& bytes, int windows, std::string* error) {
  ImageKind kind = ImageKindOf(bytes.data(), bytes.size());
  if (kind == ImageKind::Unknown) {
    *error = "stub '" + path + "' is " + ImageKindText(kind) +
             "; a stub is a launcher image: an ELF executable (sfxrun-stub) or a PE image with an MZ "
             "header and a PE signature (sfxrun-stub.exe, sfxrun-stub64.exe)";
    return false;
  }
  ImageKind wanted = windows == 32 ? ImageKind::Pe32 : windows == 64 ? ImageKind::Pe64 : kind;
  if (kind != wanted) {
    *error = std::string(windows == 32 ? "--windows" : "--windows64") + " names " +
             ImageKindText(wanted) + " as the stub, but '" + path + "' is " + ImageKindText(kind);
    return false;
  }
  return true;
}

// What the launcher can start. The POSIX launcher execs the program, so anything else fails at
// run time with nothing said; Windows opens other files through their registered program, which
// may be intended, so that draws a warning only.
bool CheckProgram(const InputFile& program, bool windowsTarget, std::string* error) {
  if (windowsTarget) {
    if (!WindowsStartsDirectly(program.name)) {
      ConsolePrintf(stderr,
              "sfxrun-pack: warning: the program '%s' has no extension Windows starts directly (.exe, .com, "
              ".bat, .cmd, .msi); the launcher will open it with whatever program is registered for it\n",
              program.path.c_str());
    }
    return true;
  }
  std::vector<uint8_t> head;
  if (!ReadHead(program.path, 4, &head, error)) return false;
  if (PosixLauncherCanStart(head.data(), head.size())) return true;
  *error = "the program '" + program.path +
           "' is neither an ELF executable nor a script beginning with #!, so the POSIX launcher cannot start "
           "it; name the program last, or give --program NAME";
  return false;
}

std::string Printable(const std::string& bytes, const CodePage* codePage);

int Pack(const PackArguments& args) {
  std::string error;
  std::string stubPath = args.stub;
  if (stubPath.empty()) {
    const char* name = args.windows == 32 ? "sfxrun-stub.exe" : args.windows == 64 ? "sfxrun-stub64.exe" : "sfxrun-stub";
    const char* folder = args.windows == 32 ? SFXRUN_WIN32_BIN : args.windows == 64 ? SFXRUN_WIN64_BIN : "";
    if (!FindStub(name, folder, &stubPath, &error)) return Fail(error);
  }
  bool epochSet = false;
  int64_t epoch = 0;
  if (!SourceDateEpoch(&epochSet, &epoch, &error)) return Fail(error);

  std::vector<InputFile> inputs;
  bool usage = false;
  if (!GatherInputs(args, &inputs, &error, &usage)) return usage ? Usage(error) : Fail(error);

  FileFacts stubFacts;
  if (!StatInput(stubPath, &stubFacts, &error)) return Fail(error);
  if (!CheckOutputIsNoInput(args.output, stubPath, stubFacts, inputs, &error)) return Fail(error);
  if (stubFacts.size > MAX_DATA_OFFSET) {
    return Fail("stub '" + stubPath + "' is 2 GiB or larger; the members would lie beyond the launcher's reach");
  }
  std::vector<uint8_t> stubBytes;
  if (!ReadWholeFile(stubPath, &stubBytes, &error)) return Fail(error);
  if (!CheckStubKind(stubPath, stubBytes, args.windows, &error)) return Fail(error);
  if (!args.branding.Empty() || !args.icon.empty()) {
    if (!LooksLikeWindowsImage(stubBytes.data(), stubBytes.size())) {
      return Fail("--icon and --version-string brand Windows stubs only; '" + stubPath + "' is not one");
    }
    BrandingRequest request = args.branding;
    std::vector<uint8_t> branded;
    if (!args.icon.empty() && !ReadWholeFile(args.icon, &request.icon, &error)) return Fail(error);
    if (!BrandImage(stubBytes.data(), stubBytes.size(), request, &branded, &error)) return Fail(error);
    stubBytes.swap(branded);
  }
  PackOptions options;
  options.store = args.store;
  options.codePage = args.codePage;
  options.windowsTarget = args.windows != 0 || LooksLikeWindowsImage(stubBytes.data(), stubBytes.size());
  if (args.codePage != nullptr && !options.windowsTarget) {
    return Usage("--codepage applies to Windows stubs only; the POSIX stub reads names as UTF-8");
  }

  StubInput stub;
  stub.name = BaseName(stubPath);
  stub.bytes = stubBytes.data();
  stub.size = stubBytes.size();
  stub.modifiedSeconds = epochSet ? epoch : stubFacts.modifiedSeconds;
  std::vector<MemberInput> members;
  uint64_t total = 0;
  for (const InputFile& input : inputs) {
    MemberInput member;
    member.name = input.name;
    member.size = input.facts.size;
    member.modifiedSeconds = epochSet ? epoch : input.facts.modifiedSeconds;
    members.push_back(member);
    total += input.facts.size;
  }
  ContainerPlan plan;
  if (!PlanContainer(stub, members, options, &plan, &error)) return Fail(error);
  if (!CheckProgram(inputs.back(), options.windowsTarget, &error)) return Fail(error);
  for (const std::string& warning : plan.warnings) ConsolePrintf(stderr, "sfxrun-pack: warning: %s\n", warning.c_str());

  AtomicOutput output;
  mode_t mode = (stubFacts.mode & 0111) != 0 ? 0755 : 0644;
  if (!output.Open(args.output, mode, &error)) return Fail(error);
  ContainerWriter writer(plan, &output);
  Progress progress(!args.quiet, "packing", total);
  if (!writer.Begin(&error)) return Fail(error);
  for (size_t i = 0; i < inputs.size(); ++i) {
    progress.Member(i + 1, inputs.size(), Printable(members[i].name, nullptr), members[i].size);
    MappedInput data;
    uint64_t shown = 0;
    auto passed = [&](uint64_t done) {
      if (done > shown) progress.Advance(done - shown);
      shown = std::max(shown, done);
      data.Passed(done);
    };
    if (!data.Open(inputs[i].path, inputs[i].facts.size, &error) ||
        !writer.WriteMember(i + 1, data.data(), data.size(), &error, passed)) {
      progress.Clear();
      output.Discard();
      return Fail(error);
    }
    if (data.size() > shown) progress.Advance(data.size() - shown);
  }
  progress.Clear();
  if (!writer.Finish(&error) || !output.Commit(&error)) {
    output.Discard();
    return Fail(error);
  }
  if (!args.quiet) {
    const PackTotals& t = writer.totals();
    char ratio[32] = "-";
    if (t.bytesIn > 0) snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * (double)t.bytesOut / (double)t.bytesIn);
    ConsolePrintf(stdout, "%s: %s (%d compressed), %llu bytes in, %llu bytes out, ratio %s, container %llu bytes\n",
           args.output.c_str(), Count(inputs.size(), "member").c_str(), t.compressedMembers,
           (unsigned long long)t.bytesIn, (unsigned long long)t.bytesOut, ratio, (unsigned long long)t.containerSize);
  }
  return EXIT_OK;
}

// A name for the terminal: decoded from the code page when one is given; control characters and
// bytes that are not UTF-8 shown as \xNN, so a hostile name cannot drive the terminal.
std::string Printable(const std::string& bytes, const CodePage* codePage) {
  std::string text = bytes;
  if (codePage != nullptr) {
    std::string utf8;
    if (ConvertToUtf8(*codePage, bytes, &utf8)) text = utf8;
  }
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    size_t length = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) valid = ((unsigned char)text[i + k] & 0xC0) == 0x80;
    if (!valid || c < 0x20 || c == 0x7F || c == '\\') {
      char escaped[8];
      snprintf(escaped, sizeof escaped, c == '\\' ? "\\\\" : "\\x%02X", c);
      out += escaped;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

// Columns a terminal gives the text: East Asian wide characters take two.
size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = (unsigned char)utf8[i];
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? c : (uint32_t)(c & (0x7F >> length));
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | ((unsigned char)utf8[i + k] & 0x3F);
    bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000;
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

std::string Padded(const std::string& text, size_t width, bool right) {
  size_t have = DisplayWidth(text);
  std::string pad(have < width ? width - have : 0, ' ');
  return right ? pad + text : text + pad;
}

std::string IsoTime(int32_t seconds) {
  time_t t = seconds;
  struct tm parts;
  char text[32];
  if (gmtime_r(&t, &parts) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return "?";
  return text;
}

struct OpenedContainer {
  FileSource source;
  LocatedContainer located;
  std::vector<DirectoryEntry> entries;
  ReadOptions options;
};

bool OpenContainer(const std::string& path, const CodePage* codePage, OpenedContainer* c, std::string* error) {
  if (!c->source.Open(path, error)) return false;
  SearchFault fault = LocateTrailer(&c->source, &c->located);
  if (fault != SearchFault::None) {
    *error = "'" + path + "': " + SearchFaultText(fault);
    return false;
  }
  if (!LoadDirectory(&c->source, c->located, &c->entries)) {
    *error = "'" + path + "': the directory cannot be read";
    return false;
  }
  uint8_t head[2] = {0, 0};
  c->source.ReadAt(0, head, c->source.Size() >= 2 ? 2 : 0);
  c->options.windowsTarget = LooksLikeWindowsImage(head, c->source.Size() >= 2 ? 2 : 0);
  ApplyCodePage(codePage, &c->options);
  return true;
}

std::string ProblemLine(const std::string& path, const Problem& problem) {
  std::string where = problem.entry >= 0 ? " entry " + std::to_string(problem.entry) : "";
  return "'" + path + "'" + where + ": " + problem.text;
}

// The icon and the naming strings a Windows container's stub carries, under the table.
void PrintBranding(ByteSource* source, const DirectoryEntry& stub) {
  int64_t offset = EntryDataOffset(stub), length = EntryDataLength(stub);
  std::vector<uint8_t> image(length > 0 && length <= (int64_t)source->Size() ? (size_t)length : 0);
  BrandingFacts facts;
  std::string error;
  if (image.empty() || offset < 0 || !source->ReadAt((uint64_t)offset, image.data(), image.size()) ||
      !ReadBranding(image.data(), image.size(), &facts, &error)) {
    ConsolePrintf(stdout, "\nbranding: unreadable%s%s\n", error.empty() ? "" : ": ", error.c_str());
    return;
  }
  std::string icons;
  for (const std::string& icon : facts.icons) icons += (icons.empty() ? "" : ", ") + icon;
  ConsolePrintf(stdout, "\nicon: %s\n", icons.empty() ? "none" : icons.c_str());
  for (const auto& pair : facts.strings) ConsolePrintf(stdout, "%s: %s\n", pair.first.c_str(), Printable(pair.second, nullptr).c_str());
}

int List(const std::string& path, const CodePage* codePage) {
  OpenedContainer c;
  std::string error;
  if (!OpenContainer(path, codePage, &c, &error)) return Fail(error);
  std::vector<std::vector<std::string>> rows = {
      {"#", "stored name", "expanded name", "stored size", "expanded size", "modified (UTC)", "kind"}};
  for (size_t i = 0; i < c.entries.size(); ++i) {
    const DirectoryEntry& e = c.entries[i];
    int64_t expanded = i == 0 ? EntryDataLength(e) : EntryExpandedSize(&c.source, e);
    const char* kind = i == 0 ? "stub" : IsCompressedEntry(e) ? "compressed" : "stored";
    rows.push_back({std::to_string(i), Printable(EntryStoredName(e), codePage),
                    Printable(EntryExpandedName(e), codePage), std::to_string(EntryDataLength(e)),
                    expanded < 0 ? "?" : std::to_string(expanded), IsoTime(EntryModifiedSeconds(e)), kind});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], DisplayWidth(row[k]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      bool right = k == 0 || k == 3 || k == 4;
      if (k > 0) line += "  ";
      line += k + 1 == row.size() ? row[k] : Padded(row[k], widths[k], right);
    }
    ConsolePrintf(stdout, "%s\n", line.c_str());
  }
  if (c.options.windowsTarget && !c.entries.empty()) PrintBranding(&c.source, c.entries[0]);
  return EXIT_OK;
}

// Keeps the first bytes that pass and drops the rest.
class HeadSink final : public ByteSink {
 public:
  bool Write(const uint8_t* data, size_t count) override {
    for (size_t i = 0; i < count && head.size() < 4; ++i) head.push_back(data[i]);
    return true;
  }
  std::vector<uint8_t> head;
};

// The program is the last entry: the same rule as when packing, so a container made elsewhere
// (or by an older sfxrun-pack) that cannot start is named as such.
bool CheckProgramEntry(OpenedContainer* c, const std::string& path, std::vector<Problem>* problems) {
  LocatedContainer located;
  std::vector<DirectoryEntry> entries;
  if (LocateTrailer(&c->source, &located) != SearchFault::None || !LoadDirectory(&c->source, located, &entries) ||
      entries.size() < 2) {
    return true;   // already reported by the checks before
  }
  const DirectoryEntry& program = entries.back();
  std::string name = Printable(EntryExpandedName(program), nullptr);
  if (c->options.windowsTarget) {
    if (!WindowsStartsDirectly(EntryExpandedName(program))) {
      ConsolePrintf(stderr,
              "sfxrun-pack: warning: '%s' entry %zu: the program '%s' has no extension Windows starts directly "
              "(.exe, .com, .bat, .cmd, .msi); the launcher will open it with whatever program is registered for it\n",
              path.c_str(), entries.size() - 1, name.c_str());
    }
    return true;
  }
  HeadSink sink;
  std::string error;
  if (!ExpandEntry(&c->source, program, &sink, &error)) return true;   // reported by the checks before
  if (PosixLauncherCanStart(sink.head.data(), sink.head.size())) return true;
  problems->push_back({(int32_t)entries.size() - 1, "the program '" + name +
                                                        "' is neither an ELF executable nor a script beginning "
                                                        "with #!, so the POSIX launcher cannot start it"});
  return false;
}

int Verify(const std::string& path, const CodePage* codePage) {
  OpenedContainer c;
  std::string error;
  if (!c.source.Open(path, &error)) return Fail(error);
  uint8_t head[2] = {0, 0};
  bool haveHead = c.source.Size() >= 2 && c.source.ReadAt(0, head, 2);
  c.options.windowsTarget = haveHead && LooksLikeWindowsImage(head, 2);
  ApplyCodePage(codePage, &c.options);
  std::vector<Problem> problems;
  std::vector<std::string> warnings;
  bool runs = VerifyContainer(&c.source, c.options, &problems, &warnings);
  for (const std::string& warning : warnings) ConsolePrintf(stderr, "sfxrun-pack: warning: '%s': %s\n", path.c_str(), warning.c_str());
  if (runs && CheckProgramEntry(&c, path, &problems)) {
    LocatedContainer located;
    LocateTrailer(&c.source, &located);
    ConsolePrintf(stdout, "%s: the launcher will run it: %s, program last\n", path.c_str(),
           Count((uint64_t)located.entryCount - 1, "member").c_str());
    return EXIT_OK;
  }
  bool nameFailed = false;
  for (const Problem& problem : problems) {
    ConsolePrintf(stderr, "sfxrun-pack: %s\n", ProblemLine(path, problem).c_str());
    nameFailed = nameFailed || problem.aboutName;
  }
  if (codePage == nullptr && c.options.windowsTarget && nameFailed) {
    ConsolePrintf(stderr, "sfxrun-pack: (names in a double-byte code page need --codepage N to be read right)\n");
  }
  return EXIT_FAILED;
}

// Counts what passes on to the output for the progress line.
class ProgressSink final : public ByteSink {
 public:
  ProgressSink(ByteSink* next, Progress* progress) : next_(next), progress_(progress) {}
  bool Write(const uint8_t* data, size_t count) override {
    if (!next_->Write(data, count)) return false;
    progress_->Advance(count);
    return true;
  }

 private:
  ByteSink* next_;
  Progress* progress_;
};

int Extract(const std::string& path, const std::string& folder, const CodePage* codePage, bool quiet) {
  OpenedContainer c;
  std::string error;
  if (!OpenContainer(path, codePage, &c, &error)) return Fail(error);
  std::vector<Problem> problems;
  CheckDirectory(c.entries, c.located.directoryPosition, c.options, &problems);
  bool failed = false;
  for (const Problem& problem : problems) {
    ConsolePrintf(stderr, "sfxrun-pack: %s\n", ProblemLine(path, problem).c_str());
    failed = true;
  }
  if (!EnsureFolder(folder, &error)) return Fail(error);
  uint64_t total = 0;
  for (size_t i = 1; i < c.entries.size(); ++i) {
    int64_t size = EntryExpandedSize(&c.source, c.entries[i]);
    if (size > 0) total += (uint64_t)size;
  }
  Progress progress(!quiet, "extracting", total);
  for (size_t i = 1; i < c.entries.size(); ++i) {
    const DirectoryEntry& e = c.entries[i];
    if (!IsPlainMemberName(e.storedName, c.options.isLeadByte) ||
        !IsPlainMemberName(e.expandedName, c.options.isLeadByte)) {
      continue;  // already named above; never written, so nothing lands outside the folder
    }
    std::string name = EntryExpandedName(e);
    std::string decoded;
    if (codePage != nullptr && !ConvertToUtf8(*codePage, EntryExpandedName(e), &decoded)) {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: '%s' entry %zu: its name does not decode in code page %d\n", path.c_str(), i,
              codePage->number);
      failed = true;
      continue;
    }
    if (codePage != nullptr) name = decoded;
    if (name.find_first_of(PATH_SEPARATORS) != std::string::npos || name == "." || name == "..") {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: '%s' entry %zu: its name is not a file name here\n", path.c_str(), i);
      failed = true;
      continue;
    }
    // The POSIX launcher gives its program the owner's execute bit before starting it.
    bool program = i + 1 == c.entries.size() && !c.options.windowsTarget;
    AtomicOutput output;
    if (!output.Open(folder + "/" + name, program ? 0744 : 0644, &error)) {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: %s\n", error.c_str());
      failed = true;
      continue;
    }
    int64_t stamp = EntryModifiedSeconds(e);
    progress.Member(i, c.entries.size() - 1, Printable(name, nullptr), (uint64_t)std::max<int64_t>(0, EntryDataLength(e)));
    ProgressSink counted(&output, &progress);
    if (!ExpandEntry(&c.source, e, &counted, &error)) {
      output.Discard();
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: '%s' entry %zu: %s\n", path.c_str(), i, error.c_str());
      failed = true;
      continue;
    }
    if (!output.Commit(&error, &stamp)) {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: %s\n", error.c_str());
      failed = true;
    }
  }
  return failed ? EXIT_FAILED : EXIT_OK;
}

// list, extract, verify: [--codepage N] then their operands.
int InspectCommand(const std::string& command, int argc, char** argv) {
  const CodePage* codePage = nullptr;
  std::vector<std::string> operands;
  bool optionsDone = false;
  bool quiet = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "-h" || arg == "--help")) {
      return Help(command);
    } else if (!optionsDone && command == "extract" && (arg == "-q" || arg == "--quiet")) {
      quiet = true;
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
  return Extract(operands[0], operands[1], codePage, quiet);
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
  if (args.codePage != nullptr && args.windows == 0 && args.stub.empty()) {
    return Usage("--codepage applies to Windows stubs only; the POSIX stub reads names as UTF-8");
  }
  return Pack(args);
}

}  // namespace
}  // namespace sfxbuilder

#if defined(_WIN32)
// wmain (windows_files.cpp) comes first and hands the arguments on as UTF-8.
int Utf8Main(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
  using namespace sfxbuilder;
  if (argc < 2) return Usage("nothing to do");
  std::string first = argv[1];
  if (first == "list" || first == "extract" || first == "verify") return InspectCommand(first, argc, argv);
  if (first == "help") {
    std::string topic = argc >= 3 ? argv[2] : "pack";
    if (argc > 3 || (topic != "pack" && topic != "list" && topic != "extract" && topic != "verify")) {
      return Usage("help takes one of the commands pack, list, extract, verify");
    }
    return Help(topic);
  }
  if (first == "pack") return argc < 3 ? Usage("nothing to pack") : PackCommand(2, argc, argv);
  return PackCommand(1, argc, argv);
}
