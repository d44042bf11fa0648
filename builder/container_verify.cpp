// The verdict on a container: every check the launcher makes, told as problems and warnings that
// name the entry; portable, no OS headers. Reading the container itself stays in container_reader.cpp.
#include "builder/container_reader.h"

#include <map>

#include "builder/member_names.h"
#include "container/trailer.h"

namespace sfxbuilder {
namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

void Add(std::vector<Problem>* problems, int32_t entry, const std::string& text, bool aboutName = false) {
  problems->push_back(Problem{entry, text, aboutName});
}

// The double-byte code pages in which the name holds a lead byte that the NUL or a byte that
// cannot be a trail byte follows ("code pages 932, 936"); empty when it is whole in all of them.
std::string CodePagesCuttingName(const char* field) {
  std::string list;
  int count = 0;
  for (const DoubleByteCodePage& page : DOUBLE_BYTE_CODE_PAGES) {
    if (IsPlainMemberName(field, page.isLeadByte, page.isTrailByte)) continue;
    list += (count++ == 0 ? "" : ", ") + std::to_string(page.number);
  }
  return count == 0 ? list : (count == 1 ? "code page " : "code pages ") + list;
}

std::string DecodedName(const ReadOptions& options, const std::string& bytes) {
  std::string utf8;
  if (options.decodeName != nullptr && options.decodeName(bytes, &utf8, options.decodeContext)) return utf8;
  return bytes;
}

class NullSink final : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override { return true; }
};

}  // namespace

void CheckDirectory(const std::vector<DirectoryEntry>& entries, uint64_t directoryPosition, const ReadOptions& options,
                    std::vector<Problem>* problems) {
  int32_t count = (int32_t)entries.size();
  if (count == 0) {
    Add(problems, -1, "the directory has no entries; the launcher reports the container damaged");
    return;
  }
  if (count == 1) {
    Add(problems, -1, "the directory holds only the stub's entry; the launcher has no program to start");
  }
  // The folded names already in the work folder, and the member that put each there.
  std::map<std::string, int32_t> seen;
  for (int32_t i = 1; i < count; ++i) {
    const DirectoryEntry& e = entries[(size_t)i];
    bool namesPlain = true;
    const char* fields[2] = {e.storedName, e.expandedName};
    const char* labels[2] = {"stored name", "expanded name"};
    for (int k = 0; k < 2; ++k) {
      if (k == 1 && !IsCompressedEntry(e)) break;  // one name: told once
      if (!IsPlainMemberName(fields[k], options.isLeadByte, options.isTrailByte)) {
        Add(problems, i, std::string("its ") + labels[k] + " is not a plain file name", true);
        namesPlain = false;
      } else if (options.windowsTarget) {
        const char* why = WindowsNameProblem(k == 0 ? EntryStoredName(e) : EntryExpandedName(e), options.isLeadByte);
        if (why != nullptr) Add(problems, i, std::string("its ") + labels[k] + " " + why, true);
        // Without a code page the container may meet any system: on one whose code page takes a
        // byte for a lead byte that nothing completes, the launcher refuses the container.
        std::string cutIn = options.codePageGiven ? std::string() : CodePagesCuttingName(fields[k]);
        if (!cutIn.empty()) {
          Add(problems, i,
              std::string("its ") + labels[k] +
                  " holds a byte that opens a double-byte character "
                  "which no second byte completes in " +
                  cutIn + "; Windows in such a code page refuses the container",
              true);
        }
      }
    }
    int64_t offset = EntryDataOffset(e);
    int64_t length = EntryDataLength(e);
    if (length > 0 && (offset < 0 || (uint64_t)(offset + length) > directoryPosition)) {
      Add(problems, i, "its data does not lie inside the file before the directory");
    }
    if (!namesPlain) continue;
    std::string stored = EntryStoredName(e);
    std::string expanded = EntryExpandedName(e);
    std::string storedKey = CaseFoldKey(DecodedName(options, stored));
    std::string expandedKey = CaseFoldKey(DecodedName(options, expanded));
    if (stored != expanded && storedKey == expandedKey) {
      Add(problems, i,
          "its stored and expanded names differ only in letter case, so on Windows the expansion "
          "would overwrite its own source");
    }
    for (const std::string* key : {&storedKey, &expandedKey}) {
      if (key == &expandedKey && expandedKey == storedKey) break;  // one file, told once
      auto found = seen.find(*key);
      if (found != seen.end() && found->second != i) {
        Add(problems, i,
            "its name " + Quoted(key == &storedKey ? stored : expanded) + " names the same file as a name of entry " +
                std::to_string(found->second) + " when letter case is ignored",
            true);
      } else {
        seen.emplace(*key, i);
      }
    }
  }
  int32_t faultIndex = -1;
  // The launcher's own check, with its device-name rule when the stub is a Windows one: the
  // name checks above say why, this one makes sure nothing the launcher refuses slips through.
  DirectoryFault fault = ValidateDirectory(entries.data(), count, (int64_t)directoryPosition, options.isLeadByte,
                                           options.isTrailByte, &faultIndex, options.windowsTarget);
  if (fault != DirectoryFault::None && problems->empty()) {
    Add(problems, faultIndex, "the launcher's directory check refuses this entry",
        fault != DirectoryFault::DataOutsideFile);
  }
}

bool VerifyContainer(ByteSource* source, const ReadOptions& options, std::vector<Problem>* problems,
                     std::vector<std::string>* warnings, RecordVerdict* verdict) {
  if (verdict != nullptr) *verdict = RecordVerdict::Absent;
  problems->clear();
  if (warnings != nullptr) warnings->clear();
  LocatedContainer located;
  SearchFault fault = LocateTrailer(source, &located);
  if (fault != SearchFault::None) {
    Add(problems, -1, SearchFaultText(fault));
    if (located.certificateTable != 0 && fault != SearchFault::AppendedToSignature) {
      Add(problems, -1,
          "the image is signed: the launcher looks for the payload only before its certificate "
          "table, which begins at byte " +
              std::to_string(located.certificateTable) + " (pack the unsigned stub, then sign the container)");
    }
    return false;
  }
  std::vector<DirectoryEntry> entries;
  if (!LoadDirectory(source, located, &entries)) {
    Add(problems, -1, "the directory cannot be read");
    return false;
  }
  ContainerRecord record;
  RecordVerdict recordVerdict = LoadRecord(source, located, entries, &record);
  if (verdict != nullptr) *verdict = recordVerdict;
  if (recordVerdict == RecordVerdict::Damaged) {
    Add(problems, -1,
        "the check over its directory and record fails: the container is damaged, and the "
        "launcher refuses it");
  }
  CheckDirectory(entries, located.directoryPosition, options, problems);
  if (warnings != nullptr && options.windowsTarget) {
    std::vector<MemberPathName> paths;
    for (size_t i = 1; i < entries.size(); ++i) {
      std::string name = EntryExpandedName(entries[i]);
      paths.push_back({name, DecodedName(options, name)});
    }
    *warnings = LongMemberPathWarnings(paths, options.isLeadByte);
  }
  int32_t first = 0, second = 0;
  if (warnings != nullptr && FindSharedBytes(entries, &first, &second)) {
    warnings->push_back("members " + std::to_string(first) + " and " + std::to_string(second) +
                        " share stored bytes: the " + std::to_string(source->Size()) + "-byte container expands to " +
                        std::to_string(ExpandedTotal(source, entries)) + " bytes");
  }
  // With a record every member is read, once: its checksum and, when compressed, its stream.
  // A damaged record still holds the members' checksums where a changed byte did not hit them.
  const bool checked = recordVerdict != RecordVerdict::Absent;
  for (size_t i = 1; i < entries.size(); ++i) {
    const DirectoryEntry& e = entries[i];
    if (!IsCompressedEntry(e) && !checked) continue;
    NullSink sink;
    std::string error;
    uint32_t crc = 0;
    if (IsCompressedEntry(e) && EntryDataLength(e) <= 0) {
      Add(problems, (int32_t)i, "it is compressed but stores no bytes, so its expansion fails");
    } else if (!ExpandEntry(source, e, &sink, &error, checked ? &crc : nullptr)) {
      Add(problems, (int32_t)i, error);
    } else if (checked && crc != EntryChecksum(e)) {
      Add(problems, (int32_t)i, ChecksumMismatchText(EntryChecksum(e), crc));
    }
  }
  return problems->empty();
}

}  // namespace sfxbuilder
