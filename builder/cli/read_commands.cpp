// sfxrun-pack's list, extract and verify commands over a container opened one way for all three.
#include <stdio.h>
#include <string.h>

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
#include "container/records.h"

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

// The code page given, else the one the container's record names: a container packed with
// --codepage reads right without it.
bool OpenContainerFile(const std::string& path, const CodePage*& codePage, OpenedContainer* c, std::string* error) {
  if (!c->source.Open(path, error)) return false;
  if (codePage == nullptr) codePage = RecordedCodePage(&c->source);
  uint8_t head[2] = {0, 0};
  bool haveHead = c->source.Size() >= 2 && c->source.ReadAt(0, head, 2);
  c->options.windowsTarget = haveHead && LooksLikeWindowsImage(head, 2);
  ApplyCodePage(codePage, &c->options);
  return true;
}

// How far back a trailer is looked for when the launcher's bound holds none: a certificate table
// grown by many nested signatures stays well within this.
constexpr uint64_t BEYOND_BOUND_SEARCH = 16u << 20;

// A trailer that lies further back than the launcher searches, said with the distance: the
// container is whole, but what was appended after it (nested signatures, most often) is too much.
std::string BeyondBoundText(ByteSource* source) {
  uint64_t distance = FindTrailerBeyondBound(source, BEYOND_BOUND_SEARCH);
  if (distance == 0) return "";
  uint64_t bound = SEARCH_LIMIT - 1;
  return "; a trailer lies " + std::to_string(distance) + " bytes before the end, " + std::to_string(distance - bound) +
         " bytes further back than the launcher searches (" + std::to_string(bound) +
         "), so the launcher reports the container damaged: at most " + std::to_string(bound - TRAILER_SIZE) +
         " bytes may follow the trailer, and " + std::to_string(distance - TRAILER_SIZE) + " do";
}

bool LoadEntries(const std::string& path, OpenedContainer* c, std::string* error) {
  SearchFault fault = LocateTrailer(&c->source, &c->located);
  if (fault != SearchFault::None) {
    *error = "'" + path + "': " + SearchFaultText(fault);
    if (fault == SearchFault::NoSignature) *error += BeyondBoundText(&c->source);
    return false;
  }
  if (!LoadDirectory(&c->source, c->located, &c->entries)) {
    *error = "'" + path + "': the directory cannot be read";
    return false;
  }
  return true;
}

bool OpenContainer(const std::string& path, const CodePage*& codePage, OpenedContainer* c, std::string* error) {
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
    ConsolePrintf(stdout, "branding: unreadable%s%s\n", error.empty() ? "" : ": ", error.c_str());
    return;
  }
  std::string icons;
  for (const std::string& icon : facts.icons) icons += (icons.empty() ? "" : ", ") + icon;
  ConsolePrintf(stdout, "icon: %s\n", icons.empty() ? "none" : icons.c_str());
  if (!facts.fileVersion.empty()) {
    ConsolePrintf(stdout, "version: file %s, product %s\n", facts.fileVersion.c_str(), facts.productVersion.c_str());
  }
  for (const auto& pair : facts.strings)
    ConsolePrintf(stdout, "%s: %s\n", pair.first.c_str(), Printable(pair.second, nullptr).c_str());
}

// The kind of stub a container starts with, under the table: it decides where the container runs.
void PrintStubKind(ByteSource* source, const DirectoryEntry& stub) {
  int64_t length = EntryDataLength(stub);
  std::vector<uint8_t> head(length > 0 ? (size_t)std::min<int64_t>(length, 4096) : 0);
  if (!head.empty() && (uint64_t)head.size() > source->Size()) head.resize((size_t)source->Size());
  ImageKind kind = head.empty() || !source->ReadAt(0, head.data(), head.size()) ? ImageKind::Unknown
                                                                                : ImageKindOf(head.data(), head.size());
  ConsolePrintf(stdout, "\nstub: %s\n",
                kind == ImageKind::Unknown ? "unknown (neither ELF nor PE)" : StubKindName(kind));
}

// The certificate table a PE stub's header points at (its file offset and size); false when the
// image has none or its header cannot be read.
bool CertificateTable(ByteSource* source, uint64_t* offset, uint64_t* size) {
  uint8_t head[4096];
  size_t have = (size_t)std::min<uint64_t>(sizeof head, source->Size());
  if (have < 0x40 || !source->ReadAt(0, head, have) || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | (uint32_t)head[0x3F] << 24;
  if (pe > have - 24 || memcmp(head + pe, "PE\0\0", 4) != 0) return false;
  size_t optional = pe + 24;
  if (optional + 2 > have) return false;
  unsigned magic = head[optional] | head[optional + 1] << 8;
  size_t count = optional + (magic == 0x20B ? 108 : 92), security = optional + (magic == 0x20B ? 144 : 128);
  if ((magic != 0x10B && magic != 0x20B) || security + 8 > have || head[count] < 5) return false;
  auto get32 = [&](size_t at) {
    return head[at] | head[at + 1] << 8 | head[at + 2] << 16 | (uint32_t)head[at + 3] << 24;
  };
  *offset = get32(security);
  *size = get32(security + 4);
  return *size > 0;
}

// What follows the trailer, under the table: how much, whether it is a code signature, and the
// room the launcher's search leaves for more (a signature added or nested later).
void PrintTail(OpenedContainer* c) {
  uint64_t trailerEnd = c->located.fileSize - c->located.trailerDistance + TRAILER_SIZE;
  uint64_t after = c->located.fileSize - trailerEnd;
  uint64_t bound = SEARCH_LIMIT - 1 - TRAILER_SIZE;
  uint64_t certificateOffset = 0, certificateSize = 0;
  std::string what;
  if (c->options.windowsTarget && CertificateTable(&c->source, &certificateOffset, &certificateSize) &&
      certificateOffset >= trailerEnd) {
    what = " (a code signature of " + std::to_string(certificateSize) + " bytes)";
  } else if (after > 0) {
    what = " (no code signature)";
  }
  ConsolePrintf(stdout, "after the trailer: %s%s; room for %llu more within the launcher's bound of %llu\n",
                Count(after, "byte").c_str(), what.c_str(), (unsigned long long)(after < bound ? bound - after : 0),
                (unsigned long long)bound);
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
  if (entries.size() < 2) return true;  // already reported by the checks before
  const DirectoryEntry& program = entries.back();
  std::string name = Printable(EntryExpandedName(program), nullptr);
  if (c->options.windowsTarget) {
    if (!WindowsStartsDirectly(EntryExpandedName(program))) {
      ConsolePrintf(
          stderr,
          "sfxrun-pack: warning: '%s' entry %zu: the program '%s' has no extension Windows starts directly "
          "(.exe, .com, .bat, .cmd, .msi); the launcher will open it with whatever program is registered for it\n",
          PrintableMessage(path).c_str(), entries.size() - 1, name.c_str());
    }
    return true;
  }
  HeadSink sink;
  std::string error;
  if (!ExpandEntry(&c->source, program, &sink, &error)) return true;  // reported by the checks before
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
  if (!c.entries.empty()) PrintStubKind(&c.source, c.entries[0]);
  PrintTail(&c);
  ContainerRecord record;
  RecordVerdict verdict = LoadRecord(&c.source, c.located, c.entries, &record);
  if (verdict == RecordVerdict::Valid) {
    std::string page = record.codePage == 0 ? std::string("none") : std::to_string(record.codePage);
    ConsolePrintf(stdout, "\nrecord: checksums of every member; code page: %s; the launcher writes %llu bytes\n",
                  page.c_str(), (unsigned long long)record.payloadBytes);
  } else {
    ConsolePrintf(stdout, "\nrecord: %s\n",
                  verdict == RecordVerdict::Damaged ? "damaged (the check over directory and record fails)"
                                                    : "none (no checksums: members are not checked)");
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
  RecordVerdict verdict = RecordVerdict::Absent;
  bool runs = VerifyContainer(&c.source, c.options, &problems, &warnings, &verdict);
  for (const std::string& warning : warnings) {
    ConsolePrintf(stderr, "sfxrun-pack: warning: %s\n", PrintableMessage("'" + path + "': " + warning).c_str());
  }
  // The checks found the trailer and the directory, so loading them here does not fail.
  if (runs && LoadEntries(path, &c, &error) && CheckProgramEntry(&c, path, &problems)) {
    ConsolePrintf(stdout, "%s: the launcher will run it: %s, program last; %s expanded; %s\n",
                  PrintableMessage(path).c_str(), Count((uint64_t)c.located.entryCount - 1, "member").c_str(),
                  Count(ExpandedTotal(&c.source, c.entries), "byte").c_str(),
                  verdict == RecordVerdict::Valid
                      ? "every checksum holds"
                      : "it carries no record of checksums, so its members' bytes are unchecked");
    // Names beyond ASCII are bytes of one code page: the launcher reads them in the ANSI code
    // page of the machine it runs on, so that must be the same one.
    bool beyondAscii = false;
    for (const DirectoryEntry& e : c.entries) {
      for (const std::string& name : {EntryStoredName(e), EntryExpandedName(e)}) {
        for (char ch : name) beyondAscii = beyondAscii || (unsigned char)ch >= 0x80;
      }
    }
    if (codePage != nullptr && c.options.windowsTarget && beyondAscii) {
      ConsolePrintf(stdout,
                    "%s: its names are in code page %d, so it runs only where Windows' ANSI code page is %d; "
                    "elsewhere the launcher may fail or write its files under other names\n",
                    PrintableMessage(path).c_str(), codePage->number, codePage->number);
    }
    return EXIT_OK;
  }
  bool nameFailed = false;
  LocatedContainer located;
  std::string beyond = LocateTrailer(&c.source, &located) == SearchFault::NoSignature ? BeyondBoundText(&c.source) : "";
  for (const Problem& problem : problems) {
    ConsolePrintf(stderr, "sfxrun-pack: %s%s\n", ProblemLine(path, problem).c_str(),
                  problem.entry < 0 ? beyond.c_str() : "");
    nameFailed = nameFailed || problem.aboutName;
  }
  if (codePage == nullptr && c.options.windowsTarget && nameFailed) {
    ConsolePrintf(stderr, "sfxrun-pack: (names in a double-byte code page need --codepage N to be read right)\n");
  }
  return EXIT_FAILED;
}

// The file name entry i is extracted under, or "" when it is not written (a fault said by the loop).
std::string ExtractedName(const DirectoryEntry& e, const ReadOptions& options, const CodePage* codePage) {
  if (!IsPlainMemberName(e.storedName, options.isLeadByte, options.isTrailByte) ||
      !IsPlainMemberName(e.expandedName, options.isLeadByte, options.isTrailByte)) {
    return "";
  }
  std::string name = EntryExpandedName(e);
  if (codePage != nullptr && !ConvertToUtf8(*codePage, EntryExpandedName(e), &name)) return "";
  if (name.find_first_of(PATH_SEPARATORS) != std::string::npos || name == "." || name == "..") return "";
  return name;
}

int Extract(const std::string& path, const std::string& folder, const CodePage* codePage, bool quiet, bool force) {
  OpenedContainer c;
  std::string error;
  if (!OpenContainer(path, codePage, &c, &error)) return Fail(error);
  std::vector<Problem> problems;
  ContainerRecord record;
  RecordVerdict verdict = LoadRecord(&c.source, c.located, c.entries, &record);
  if (verdict == RecordVerdict::Damaged) {
    problems.push_back({-1,
                        "the check over its directory and record fails: the container is damaged; members "
                        "whose own checksum holds are written"});
  }
  CheckDirectory(c.entries, c.located.directoryPosition, c.options, &problems);
  bool failed = false;
  for (const Problem& problem : problems) {
    ConsolePrintf(stderr, "sfxrun-pack: %s\n", ProblemLine(path, problem).c_str());
    failed = true;
  }
  // Every name is looked at before anything is written: a user's edited file is never replaced
  // unasked, and a refusal leaves the folder as it was.
  if (!force) {
    std::vector<std::string> inTheWay;
    for (size_t i = 1; i < c.entries.size(); ++i) {
      std::string name = ExtractedName(c.entries[i], c.options, codePage);
      if (!name.empty() && EntryExists(folder + "/" + name)) inTheWay.push_back(folder + "/" + name);
    }
    if (!inTheWay.empty()) {
      std::string more = inTheWay.size() > 1 ? " (and " + Count(inTheWay.size() - 1, "more file") + ")" : "";
      return Fail("'" + Printable(inTheWay[0], nullptr) + "' already exists" + more +
                  "; nothing extracted: give --force to replace what is there, or extract into another folder");
    }
  }
  if (!EnsureFolder(folder, &error)) return Fail(error);
  uint64_t total = ExpandedTotal(&c.source, c.entries);
  // Members may share stored bytes, so a small container can expand to far more than its size:
  // nothing is written when the whole would not fit.
  uint64_t available = 0;
  if (FreeSpace(folder, &available) && total > available) {
    return Fail("'" + path + "' expands to " + std::to_string(total) + " bytes, but '" + folder + "' has " +
                std::to_string(available) + " bytes free; nothing extracted");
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
      ConsolePrintf(stderr, "sfxrun-pack: '%s' entry %zu: its name does not decode in code page %d\n",
                    PrintableMessage(path).c_str(), i, codePage->number);
      failed = true;
      continue;
    }
    if (codePage != nullptr) name = decoded;
    if (name.find_first_of(PATH_SEPARATORS) != std::string::npos || name == "." || name == "..") {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: '%s' entry %zu: its name is not a file name here\n",
                    PrintableMessage(path).c_str(), i);
      failed = true;
      continue;
    }
    // Whatever the member is called and whatever may be overwritten, the container being read is
    // never replaced by one of its members.
    if (c.source.IsSameFile(folder + "/" + name)) {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: '%s' entry %zu: '%s' is the container being read; not written over it\n",
                    PrintableMessage(path).c_str(), i, PrintableMessage(folder + "/" + name).c_str());
      failed = true;
      continue;
    }
    // The POSIX launcher gives its program the owner's execute bit before starting it.
    bool program = i + 1 == c.entries.size() && !c.options.windowsTarget;
    AtomicOutput output;
    if (!output.Open(folder + "/" + name, program ? 0744 : 0644, &error)) {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: %s\n", PrintableMessage(error).c_str());
      failed = true;
      continue;
    }
    int64_t stamp = EntryModifiedSeconds(e);
    progress.Member(i, c.entries.size() - 1, Printable(name, nullptr),
                    (uint64_t)std::max<int64_t>(0, EntryDataLength(e)));
    ProgressSink counted(&output, &progress);
    // The output stays a temporary file until committed: a member whose checksum fails leaves nothing.
    uint32_t crc = 0;
    bool checked = verdict != RecordVerdict::Absent;
    bool expanded = ExpandEntry(&c.source, e, &counted, &error, checked ? &crc : nullptr);
    if (expanded && checked && crc != EntryChecksum(e)) {
      expanded = false;
      error = ChecksumMismatchText(EntryChecksum(e), crc) + "; not written";
    }
    if (!expanded) {
      output.Discard();
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: %s\n",
                    PrintableMessage("'" + path + "' entry " + std::to_string(i) + ": " + error).c_str());
      failed = true;
      continue;
    }
    if (!output.Commit(&error, &stamp)) {
      progress.Clear();
      ConsolePrintf(stderr, "sfxrun-pack: %s\n", PrintableMessage(error).c_str());
      failed = true;
    }
  }
  return failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace sfxbuilder
