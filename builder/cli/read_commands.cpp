// sfxrun-pack's list, extract and verify commands over a container opened one way for all three.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/branding/branding.h"
#include "builder/cli/commands.h"
#include "builder/cli/files.h"
#include "builder/cli/terminal.h"
#include "builder/container_reader.h"
#include "builder/container_writer.h"
#include "builder/launchable.h"
#include "builder/member_names.h"

namespace sfxbuilder {
namespace {

// A container as all three commands read it: the file, whether its stub is a Windows one, the
// code page its names are read in; then, when it is found, its trailer and directory.
struct OpenedContainer {
  FileSource source;
  LocatedContainer located;
  std::vector<DirectoryEntry> entries;
  ReadOptions options;
};

bool OpenContainerFile(const std::string& path, const CodePage* codePage, OpenedContainer* c, std::string* error) {
  if (!c->source.Open(path, error)) return false;
  uint8_t head[2] = {0, 0};
  bool haveHead = c->source.Size() >= 2 && c->source.ReadAt(0, head, 2);
  c->options.windowsTarget = haveHead && LooksLikeWindowsImage(head, 2);
  ApplyCodePage(codePage, &c->options);
  return true;
}

bool LoadEntries(const std::string& path, OpenedContainer* c, std::string* error) {
  SearchFault fault = LocateTrailer(&c->source, &c->located);
  if (fault != SearchFault::None) {
    *error = "'" + path + "': " + SearchFaultText(fault);
    return false;
  }
  if (!LoadDirectory(&c->source, c->located, &c->entries)) {
    *error = "'" + path + "': the directory cannot be read";
    return false;
  }
  return true;
}

bool OpenContainer(const std::string& path, const CodePage* codePage, OpenedContainer* c, std::string* error) {
  return OpenContainerFile(path, codePage, c, error) && LoadEntries(path, c, error);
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

// Keeps the first bytes that pass and drops the rest.
class HeadSink final : public ByteSink {
 public:
  bool Write(const uint8_t* data, size_t count) override {
    for (size_t i = 0; i < count && head.size() < PROGRAM_HEAD_SIZE; ++i) head.push_back(data[i]);
    return true;
  }
  std::vector<uint8_t> head;
};

// The program is the last entry: the same rule as when packing, so a container made elsewhere
// (or by an older sfxrun-pack) that cannot start is named as such.
bool CheckProgramEntry(OpenedContainer* c, const std::string& path, std::vector<Problem>* problems) {
  const std::vector<DirectoryEntry>& entries = c->entries;
  if (entries.size() < 2) return true;   // already reported by the checks before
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
  if (InterpreterLineEndsInCarriageReturn(sink.head.data(), sink.head.size())) {
    ConsolePrintf(stderr,
                  "sfxrun-pack: warning: '%s' entry %zu: the program '%s' is a script whose #! line ends in a "
                  "carriage return (Windows line ends); the system will not find its interpreter, so it cannot "
                  "start\n",
                  path.c_str(), entries.size() - 1, name.c_str());
  }
  if (PosixLauncherCanStart(sink.head.data(), sink.head.size())) return true;
  problems->push_back({(int32_t)entries.size() - 1, "the program '" + name +
                                                        "' is neither an ELF executable nor a script beginning "
                                                        "with #!, so the POSIX launcher cannot start it"});
  return false;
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

}  // namespace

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

int Verify(const std::string& path, const CodePage* codePage) {
  OpenedContainer c;
  std::string error;
  if (!OpenContainerFile(path, codePage, &c, &error)) return Fail(error);
  std::vector<Problem> problems;
  std::vector<std::string> warnings;
  bool runs = VerifyContainer(&c.source, c.options, &problems, &warnings);
  for (const std::string& warning : warnings) ConsolePrintf(stderr, "sfxrun-pack: warning: '%s': %s\n", path.c_str(), warning.c_str());
  // The checks found the trailer and the directory, so loading them here does not fail.
  if (runs && LoadEntries(path, &c, &error) && CheckProgramEntry(&c, path, &problems)) {
    ConsolePrintf(stdout, "%s: the launcher will run it: %s, program last\n", path.c_str(),
           Count((uint64_t)c.located.entryCount - 1, "member").c_str());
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
    if (!IsPlainMemberName(e.storedName, c.options.isLeadByte, c.options.isTrailByte) ||
        !IsPlainMemberName(e.expandedName, c.options.isLeadByte, c.options.isTrailByte)) {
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

}  // namespace sfxbuilder
