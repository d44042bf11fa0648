// sfxrun-pack's terminal output: the help texts, messages and exit statuses, the progress line,
// names made safe to show and table columns.
#include "builder/cli/terminal.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "builder/cli/files.h"
#include "builder/cli/options.h"
#include "builder/utf8.h"

namespace sfxbuilder {
namespace {

// A run that ends within this many seconds of the Progress being made never draws the line, unless
// the member at work is large.
constexpr double PROGRESS_DELAY_SECONDS = 0.5;
// A member this large takes longer than a moment to compress on its own, so it is shown at once.
constexpr uint64_t PROGRESS_LARGE_MEMBER = 8u << 20;
// Updates for the same member are at least this far apart; a new member's line is drawn without
// waiting for the interval.
constexpr double PROGRESS_INTERVAL_SECONDS = 0.1;

// Help prints these lines first; UsageLines prints them after its message.
const char* const USAGE =
    "usage: sfxrun-pack [pack] [options] -o OUT [--program NAME] FILE|FOLDER...\n"
    "       sfxrun-pack list [--codepage N] CONTAINER\n"
    "       sfxrun-pack extract [--codepage N] [-q] [--force] CONTAINER DIR\n"
    "       sfxrun-pack verify [--codepage N] CONTAINER\n"
    "       sfxrun-pack help [COMMAND]\n";

// The pack help is this head, then the option lines from OptionHelp(COMMAND_PACK), then
// HELP_PACK_TAIL; the head ends on its heading so the option lines follow it directly.
const char* const HELP_PACK_HEAD =
    "Packs files and a program into a self-extracting launcher. The launcher copies the files\n"
    "into a fresh folder, starts the program there, and removes them after it ends. Each member\n"
    "is stored under its own file name; the container is flat.\n"
    "\n"
    "A FOLDER contributes the regular files directly inside it, in byte order of their names; a\n"
    "folder inside it is refused. The program is the last file named, or the member --program\n"
    "names; it is always stored last.\n"
    "\n"
    "Options for packing:\n";

const char* const HELP_PACK_TAIL =
    "\n"
    "The POSIX stub starts only an ELF executable or a script that begins with #!, and Windows\n"
    "no ELF program: a stub that cannot start the program is refused. For the Windows stubs a\n"
    "program whose extension is not .exe, .com, .bat, .cmd or .msi draws a warning: Windows\n"
    "opens it with whatever is registered for it; so does a container not named .exe or .com.\n"
    "The summary line names the stub and what chose it. Hidden temporaries that an interrupted\n"
    "sfxrun-pack left beside OUT are removed once their maker has ended.\n"
    "\n"
    "On a terminal a progress line shows bytes done of the total, percent, rate and the member\n"
    "at work; none when standard error is not a terminal, or with -q.\n"
    "\n"
    "Time stamps come from the files, or from SOURCE_DATE_EPOCH when it is set.\n"
    "A file named like a command (pack, list, extract, verify, help) is given as ./list.\n";

// These heads get their command's option lines appended by Help; they have no tail of their own.
const char* const HELP_LIST_HEAD =
    "Lists a container's entries: stored and expanded names, sizes, time stamps (UTC) and\n"
    "whether each member is stored or compressed. Row 0 is the stub.\n";

const char* const HELP_EXTRACT_HEAD =
    "Extracts every member of a container into DIR (created if missing), under its expanded\n"
    "name and with its time stamp. The program of a POSIX container gets its owner execute bit,\n"
    "as the launcher gives it. Damaged members are reported and skipped. On a terminal a\n"
    "progress line shows bytes done of the total.\n"
    "An existing file in DIR is never replaced unless --force is given: every name is looked at\n"
    "first, and when any is taken, the first is named and nothing is written.\n";

const char* const HELP_VERIFY_HEAD =
    "Checks everything the launcher relies on and says whether it will run the container: the\n"
    "trailer, the directory, every name, every compressed member, and that the program is one\n"
    "the launcher can start (for the POSIX stub an ELF executable or a #! script; for the Windows\n"
    "stubs a warning when its extension is not one Windows starts directly).\n";

const char* const HELP_HELP =
    "The commands: pack (the default when the first argument is an option or a file), list,\n"
    "extract, verify and help. 'sfxrun-pack help COMMAND' and 'sfxrun-pack COMMAND --help'\n"
    "show one command's help.\n";

// Closes every command's help; the statuses named are EXIT_OK, EXIT_FAILED and EXIT_USAGE.
const char* const HELP_TAIL =
    "\n"
    "Exit status: 0 success; 1 failure (a refused input, an unreadable or damaged file, a\n"
    "container the launcher will not run); 2 wrong usage.\n";

// Divides by 1024 until the value is below 1024 or the unit is TiB; bytes show as a whole number,
// larger units with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KiB", 5e15 stays in TiB as
// "4547.5 TiB".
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

// The monotonic clock, so the delay, interval and rate do not jump when the wall clock is set;
// whole seconds plus the nanoseconds as a fraction.
double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

}  // namespace

// Any command other than help, list, extract and verify, the empty string included, gets pack's
// help.
int Help(const std::string& command) {
  // Each command's text around the option lines, which come from the option table.
  std::string text;
  if (command == "help") {
    text = HELP_HELP;
  } else if (command == "list" || command == "extract" || command == "verify") {
    text = command == "list" ? HELP_LIST_HEAD : command == "extract" ? HELP_EXTRACT_HEAD : HELP_VERIFY_HEAD;
    text += OptionHelp(CommandBit(command));
  } else {
    text = std::string(HELP_PACK_HEAD) + OptionHelp(COMMAND_PACK) + HELP_PACK_TAIL;
  }
  // The usage lines, a blank line, the command's text, then the exit statuses.
  ConsolePrintf(stdout, "%s\n%s%s", USAGE, text.c_str(), HELP_TAIL);
  return 0;
}

int Usage(const std::string& text) {
  ConsolePrintf(stderr, "sfxrun-pack: %s\nTry 'sfxrun-pack --help', or 'sfxrun-pack help COMMAND'.\n", text.c_str());
  return EXIT_USAGE;
}

int UsageLines(const std::string& text) {
  ConsolePrintf(stderr, "sfxrun-pack: %s\n%s", text.c_str(), USAGE);
  return EXIT_USAGE;
}

int Fail(const std::string& text) {
  // A failure message may quote a name from a container or a folder, so it is escaped before it
  // reaches the terminal.
  ConsolePrintf(stderr, "sfxrun-pack: %s\n", PrintableMessage(text).c_str());
  return EXIT_FAILED;
}

// The plural only adds "s": 0 gives "0 members", 1 gives "1 member".
std::string Count(uint64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

std::string ProblemLine(const std::string& path, const Problem& problem) {
  // A negative entry means none is known, and the part is left out: entry 3 gives "'a.exe' entry
  // 3: ...", entry -1 gives "'a.exe': ...".
  std::string where = problem.entry >= 0 ? " entry " + std::to_string(problem.entry) : "";
  return PrintableMessage("'" + path + "'" + where + ": " + problem.text);
}

// Goes one UTF-8 character at a time. A byte that does not decode, a C0 control, DEL or a C1
// control (U+0080 to U+009F) is shown as \xNN of its first byte only. U+0085, encoded C2 85, thus
// becomes \xC2, and then 85, decoded alone, fails and becomes \x85.
std::string PrintableMessage(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    size_t start = i;
    uint32_t code;
    if (!DecodeUtf8(text, &i, &code) || c < 0x20 || c == 0x7F || (code >= 0x80 && code < 0xA0)) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      // Restarts one byte past the start, whatever DecodeUtf8 left in i, so the rest of a broken
      // sequence is judged byte by byte.
      i = start + 1;
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

// Unlike PrintableMessage, a backslash is doubled, so a literal backslash in a name cannot be read
// as the start of an \xNN escape: "a\b" shows as "a\\b", an ESC byte as "\x1B".
std::string Printable(const std::string& bytes, const CodePage* codePage) {
  std::string text = bytes;
  if (codePage != nullptr) {
    std::string utf8;
    // When the code page conversion fails, the raw bytes are shown instead, with those that are
    // not UTF-8 escaped below.
    if (ConvertToUtf8(*codePage, bytes, &utf8)) text = utf8;
  }
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = (unsigned char)text[i];
    size_t start = i;
    uint32_t code;
    if (!DecodeUtf8(text, &i, &code) || c < 0x20 || c == 0x7F || c == '\\') {
      char escaped[8];
      snprintf(escaped, sizeof escaped, c == '\\' ? "\\\\" : "\\x%02X", c);
      out += escaped;
      i = start + 1;
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

// One column for each decoded code point, two for those in the wide ranges: Hangul Jamo, the CJK
// blocks, Hangul syllables, compatibility ideographs, vertical and fullwidth forms, and everything
// from plane 2 up. "日本" gives 4, "ab" gives 2.
size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t code = 0;
    if (!DecodeUtf8(utf8, &i, &code)) ++i;  // a stray byte, shown as one column
    bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000;
    width += wide ? 2 : 1;
  }
  return width;
}

// Pads by terminal columns, not bytes, so table columns line up around CJK names: "日本" padded to 6
// gets two spaces. Text already wider than width comes back unpadded and whole.
std::string Padded(const std::string& text, size_t width, bool right) {
  size_t have = DisplayWidth(text);
  std::string pad(have < width ? width - have : 0, ' ');
  return right ? pad + text : text + pad;
}

// Broken down in UTC: 0 gives "1970-01-01T00:00:00Z". "?" when gmtime_r cannot break the time down
// or strftime does not fit it in the buffer.
std::string IsoTime(int32_t seconds) {
  time_t t = seconds;
  struct tm parts;
  char text[32];
  if (gmtime_r(&t, &parts) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return "?";
  return text;
}

// The line is drawn only when asked for and file descriptor 2 is a terminal; the clock starts
// here, so both the delay and the rate count from construction.
Progress::Progress(bool wanted, const char* verb, uint64_t total)
    : enabled_(wanted && isatty(2)), verb_(verb), total_(total) {
  start_ = Now();
}

// The label is "index/count name" as passed: (2, 5, "a.dll") gives "2/5 a.dll". A large member
// lifts the start delay, and the line is redrawn at once for the new member.
void Progress::Member(size_t index, size_t count, const std::string& name, uint64_t size) {
  member_ = std::to_string(index) + "/" + std::to_string(count) + " " + name;
  large_ = size >= PROGRESS_LARGE_MEMBER;
  Show(true);
}

// Adds to the running total and redraws only if the update interval has passed.
void Progress::Advance(uint64_t bytes) {
  done_ += bytes;
  Show(false);
}

// \r returns to the line's start and ESC[K erases to its end, so the next output begins on a clean
// line. Nothing is written if the line was never drawn. The destructor calls this.
void Progress::Clear() {
  if (shown_) ConsolePrintf(stderr, "\r\033[K");
  shown_ = false;
}

void Progress::Show(bool newMember) {
  if (!enabled_) return;
  double now = Now();
  double elapsed = now - start_;
  // Before the delay, a run prints nothing; a large member overrides this, and a smaller member
  // after it brings the delay back if it has not yet passed.
  if (elapsed < PROGRESS_DELAY_SECONDS && !large_) return;
  // Throttles plain advances; a new member's line and the first drawing are never held back.
  if (!newMember && shown_ && now - lastShown_ < PROGRESS_INTERVAL_SECONDS) return;
  lastShown_ = now;
  // A zero total counts as 100% instead of dividing by zero; 3 MiB done of 12 MiB shows " 25%".
  double percent = total_ > 0 ? 100.0 * (double)done_ / (double)total_ : 100.0;
  // The rate is the average over the whole run so far, not a recent rate.
  std::string rate = elapsed > 0 ? ByteCount((double)done_ / elapsed) + "/s" : "-";
  ConsolePrintf(stderr, "\r\033[Ksfxrun-pack: %s %s  %s of %s  %3.0f%%  %s", verb_, member_.c_str(),
                ByteCount((double)done_).c_str(), ByteCount((double)total_).c_str(), percent, rate.c_str());
  // The line has no newline, so stderr is flushed to show it at once.
  fflush(stderr);
  shown_ = true;
}

}  // namespace sfxbuilder
