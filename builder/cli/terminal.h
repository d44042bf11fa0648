// sfxrun-pack's terminal output: the help texts, messages and exit statuses, the progress line,
// names made safe to show and table columns.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "builder/codepage.h"
#include "builder/container_reader.h"

namespace sfxbuilder {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// printf to stdout or stderr: UTF-8 text, shown right in a Windows console whatever its code page.
#if defined(_WIN32)
__attribute__((format(gnu_printf, 2, 3)))
#else
__attribute__((format(printf, 2, 3)))
#endif
void ConsolePrintf(FILE* stream, const char* format, ...);

// The usage lines and the help for command (pack for any other; help: the commands) on standard
// output; returns EXIT_OK.
int Help(const std::string& command);
// text and a line pointing to the help on standard error; returns EXIT_USAGE.
int Usage(const std::string& text);
// text and the usage lines on standard error, for a call that asks nothing; returns EXIT_USAGE.
int UsageLines(const std::string& text);
// text on standard error; returns EXIT_FAILED.
int Fail(const std::string& text);

// "1 member", "2 members".
std::string Count(uint64_t n, const char* noun);
// A container's problem as one message line: the container, the entry when known, the problem.
std::string ProblemLine(const std::string& path, const Problem& problem);

// A name for the terminal: decoded from the code page when one is given; control characters and
// bytes that are not UTF-8 shown as \xNN, so a hostile name cannot drive the terminal.
std::string Printable(const std::string& bytes, const CodePage* codePage);
// A whole message for the terminal: control characters and bytes that are not UTF-8 as \xNN, as
// Printable shows them, the rest (a Windows path's backslashes included) as it is. Every message
// that may quote a name from a container or a folder listing goes out through it.
std::string PrintableMessage(const std::string& text);
// text padded with spaces to width terminal columns, on the left when right is set.
std::string Padded(const std::string& text, size_t width, bool right);
// Columns a terminal gives the text: East Asian wide characters take two.
size_t DisplayWidth(const std::string& utf8);
// seconds since 1970 as 2023-11-14T22:13:20Z, or "?".
std::string IsoTime(int32_t seconds);

// One line on standard error that updates in place: bytes done of the total, percent, rate and
// the member at work. Only on a terminal; a short run shows nothing, a large member at once.
class Progress {
 public:
  Progress(bool wanted, const char* verb, uint64_t total);
  ~Progress() { Clear(); }

  void Member(size_t index, size_t count, const std::string& name, uint64_t size);
  void Advance(uint64_t bytes);
  void Clear();

 private:
  void Show(bool newMember);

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

}  // namespace sfxbuilder
