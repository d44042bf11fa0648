// Writing a container: plan, then stub, members, directory and trailer; portable, no OS headers.
#include "builder/container_writer.h"

#include <stdio.h>
#include <string.h>

#include <map>

#include "builder/container_reader.h"
#include "builder/member_names.h"
#include "container/crc32.h"
#include "container/record.h"
#include "lz/szdd.h"
#include "lz/szdd_items.h"
#include "lz/szdd_encode.h"

namespace sfxbuilder {
namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// The name in the bytes the target's launcher reads, or an error naming the member.
bool TargetName(const std::string& name, const PackOptions& options, std::string* out, std::string* error) {
  if (!options.windowsTarget) {
    *out = name;
    return true;
  }
  if (options.codePage == nullptr) {
    if (!IsAsciiOnly(name)) {
      *error = "name " + Quoted(name) +
               " is not ASCII; a Windows stub reads names in an 8-bit code page: give --codepage N "
               "(for example 932 or 1252)";
      return false;
    }
    *out = name;
    return true;
  }
  if (!ConvertFromUtf8(*options.codePage, name, out)) {
    *error = "name " + Quoted(name) + " cannot be written in code page " + std::to_string(options.codePage->number);
    return false;
  }
  return true;
}

bool CheckName(const std::string& display, const std::string& bytes, const PackOptions& options, std::string* error) {
  LeadBytePredicate isLeadByte = options.codePage != nullptr ? options.codePage->isLeadByte : nullptr;
  TrailBytePredicate isTrailByte = options.codePage != nullptr ? options.codePage->isTrailByte : nullptr;
  if (bytes.size() > MAX_NAME_LENGTH) {
    *error = "name " + Quoted(display) + " is " + std::to_string(bytes.size()) + " bytes long; at most " +
             std::to_string(MAX_NAME_LENGTH) + " fit";
    return false;
  }
  char field[NAME_FIELD_SIZE] = {};
  memcpy(field, bytes.data(), bytes.size());
  if (bytes.find('\0') != std::string::npos || !IsPlainMemberName(field, isLeadByte, isTrailByte)) {
    *error =
        "name " + Quoted(display) + " is not a plain file name (empty, \".\", \"..\", or holding '\\', '/' or ':')";
    return false;
  }
  if (options.windowsTarget) {
    const char* why = WindowsNameProblem(bytes, isLeadByte);
    if (why != nullptr) {
      *error = "name " + Quoted(display) + " " + why + "; rename the file before packing";
      return false;
    }
  }
  return true;
}

// Seconds since 1970 as an ISO 8601 UTC time, for any value a file system or SOURCE_DATE_EPOCH
// may hand over; the C library's gmtime may have a 32-bit time_t.
std::string IsoDateTime(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01, counting in 400-year eras that begin on 0000-03-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
  int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", (long long)year, (long long)month,
           (long long)day, (long long)(rest / 3600), (long long)(rest / 60 % 60), (long long)(rest % 60));
  return text;
}

bool CheckStamp(const std::string& display, int64_t seconds, std::string* error) {
  if (seconds >= EARLIEST_STAMP && seconds <= LATEST_STAMP) return true;
  *error = Quoted(display) + ": time stamp " + IsoDateTime(seconds) +
           " lies outside 1901-12-13 20:45:52 .. 2038-01-19 03:14:07 UTC, which the launcher cannot set";
  return false;
}

std::string Utf8Of(const std::string& bytes, const PackOptions& options) {
  std::string utf8;
  if (options.codePage != nullptr && ConvertToUtf8(*options.codePage, bytes, &utf8)) return utf8;
  return bytes;
}

// The fewest bytes a member can take in the container: after the 14-byte header, a group of eight
// matches, each 18 bytes long, carries 144 bytes in 17.
uint64_t LeastStoredSize(uint64_t size, bool mayCompress) {
  if (!mayCompress) return size;
  using sfxlz::GROUP_MAX_INPUT;
  using sfxlz::GROUP_MAX_OUTPUT;
  uint64_t least = sfxlz::SZDD_HEADER_SIZE + size / GROUP_MAX_OUTPUT * GROUP_MAX_INPUT +
                   size % GROUP_MAX_OUTPUT * GROUP_MAX_INPUT / GROUP_MAX_OUTPUT;
  return least < size ? least : size;
}

// Bytes of a stored member handed to the sink at a time, so progress and page release follow.
constexpr size_t STORED_CHUNK = 1u << 20;

void FillName(char* field, const std::string& name) {
  memset(field, 0, NAME_FIELD_SIZE);
  memcpy(field, name.data(), name.size());
}

}  // namespace

bool LooksLikeWindowsImage(const uint8_t* bytes, size_t size) {
  return size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

bool PlanContainer(const StubInput& stub, const std::vector<MemberInput>& members, const PackOptions& options,
                   ContainerPlan* plan, std::string* error) {
  *plan = ContainerPlan{};
  plan->options = options;
  if (members.empty()) {
    *error = "no program to pack";
    return false;
  }
  if (members.size() > (size_t)MAX_MEMBERS) {
    *error =
        std::to_string(members.size()) + " members given; a container holds at most " + std::to_string(MAX_MEMBERS);
    return false;
  }
  if (stub.size == 0) {
    *error = "stub " + Quoted(stub.name) + " is empty";
    return false;
  }
  if (stub.size > MAX_DATA_OFFSET) {
    *error = "stub " + Quoted(stub.name) + " is 2 GiB or larger; the members would lie beyond the launcher's reach";
    return false;
  }
  // A stub that already passes the launcher's search is a container, not a bare stub: its old
  // payload would ride along unseen inside entry 0.
  MemorySource stubSource(stub.bytes, stub.size);
  LocatedContainer located;
  SearchFault fault = LocateTrailer(&stubSource, &located);
  if (located.trailerDistance != 0) {
    (void)fault;
    *error = "stub " + Quoted(stub.name) +
             " already carries a container trailer near its end; give the bare stub, not a packed container";
    return false;
  }
  // The launcher of a signed image looks for its payload only before the certificate table, which
  // here would lie inside the stub: such a container would never run.
  if (CertificateTableStart(&stubSource) != 0) {
    *error = "stub " + Quoted(stub.name) +
             " is signed (it carries a certificate table); pack the unsigned stub and sign the container afterwards";
    return false;
  }

  PlannedEntry head;
  head.displayName = stub.name;
  if (!TargetName(stub.name, options, &head.expandedName, error)) return false;
  if (head.expandedName.size() > MAX_NAME_LENGTH || head.expandedName.empty()) {
    *error = "stub name " + Quoted(stub.name) + " does not fit a name field of 255 bytes";
    return false;
  }
  if (!CheckStamp(stub.name, stub.modifiedSeconds, error)) return false;
  head.modifiedTime = (int32_t)stub.modifiedSeconds;
  plan->entries.push_back(head);

  LeadBytePredicate isLeadByte = options.codePage != nullptr ? options.codePage->isLeadByte : nullptr;
  for (const MemberInput& member : members) {
    PlannedEntry entry;
    entry.displayName = member.name;
    if (!TargetName(member.name, options, &entry.expandedName, error)) return false;
    if (!CheckName(member.name, entry.expandedName, options, error)) return false;
    if (!CheckStamp(member.name, member.modifiedSeconds, error)) return false;
    entry.modifiedTime = (int32_t)member.modifiedSeconds;
    if (!options.store && member.size > 0) {
      std::string compressed = CompressedNameOf(entry.expandedName, isLeadByte, &entry.missingChar);
      // Expanding data_ into DATA_ would, on a case-blind file system, overwrite its own source.
      if (!NamesEqualIgnoringAsciiCase(compressed, entry.expandedName, isLeadByte) &&
          CaseFoldKey(Utf8Of(compressed, options)) != CaseFoldKey(Utf8Of(entry.expandedName, options))) {
        entry.compressedName = compressed;
      }
    }
    std::string key = CaseFoldKey(entry.displayName);
    auto found = plan->expandedKeys.find(key);
    if (found != plan->expandedKeys.end()) {
      *error = "members " + Quoted(found->second) + " and " + Quoted(member.name) +
               " name the same file when letter case is ignored";
      return false;
    }
    plan->expandedKeys.emplace(key, member.name);
    if (!entry.compressedName.empty()) entry.compressedKey = CaseFoldKey(Utf8Of(entry.compressedName, options));
    plan->entries.push_back(entry);
  }
  if (options.windowsTarget) {
    std::vector<MemberPathName> paths;
    for (size_t i = 1; i < plan->entries.size(); ++i) {
      paths.push_back({plan->entries[i].expandedName, plan->entries[i].displayName});
    }
    for (const std::string& warning : LongMemberPathWarnings(paths, isLeadByte)) plan->warnings.push_back(warning);
  }
  // Where each member begins at the earliest; every member must begin within the launcher's reach
  // and take less than 2 GiB.
  uint64_t position = stub.size;
  bool exact = true;  // position is where the member begins, not only the earliest it could
  for (size_t i = 0; i < members.size(); ++i) {
    const MemberInput& member = members[i];
    bool mayCompress = !plan->entries[i + 1].compressedName.empty() && member.size <= UINT32_MAX;
    uint64_t least = LeastStoredSize(member.size, mayCompress);
    if (position > MAX_DATA_OFFSET) {
      *error = "member " + Quoted(member.name) + " would begin at byte " + std::to_string(position) +
               (exact ? "" : " or later") + ", beyond the 2 GiB the launcher can reach";
      return false;
    }
    exact = exact && !mayCompress;
    if (least > (uint64_t)INT32_MAX) {
      *error = "member " + Quoted(member.name) + " is " + std::to_string(member.size) +
               " bytes; it would take 2 GiB or more in the container" + (mayCompress ? " even compressed" : "") +
               ", beyond the launcher's reach";
      return false;
    }
    position += least;
  }
  plan->stubBytes = stub.bytes;
  plan->stubSize = stub.size;
  return true;
}

bool ContainerWriter::Emit(const uint8_t* data, size_t size, std::string* error) {
  if (size > 0 && !sink_->Write(data, size)) {
    *error = "cannot write the container";
    return false;
  }
  memberCrc_ = Crc32Update(memberCrc_, data, size);
  position_ += size;
  return true;
}

bool ContainerWriter::Begin(std::string* error) {
  const PlannedEntry& head = plan_.entries[0];
  DirectoryEntry entry = {};
  FillName(entry.storedName, head.expandedName);
  FillName(entry.expandedName, head.expandedName);
  WriteInt64Le(entry.modifiedTime, head.modifiedTime);
  WriteInt32Le(entry.dataOffset, 0);
  WriteInt32Le(entry.dataLength, (int32_t)plan_.stubSize);
  directory_.assign(1, entry);
  return Emit(plan_.stubBytes, plan_.stubSize, error);
}

bool ContainerWriter::EmitStored(const MemberBytes& member, const std::function<void(uint64_t)>& passed,
                                 std::string* error) {
  std::vector<uint8_t> chunk(member.data == nullptr && member.size > 0 ? STORED_CHUNK : 0);
  for (uint64_t done = 0; done < member.size;) {
    size_t count = member.size - done < STORED_CHUNK ? (size_t)(member.size - done) : STORED_CHUNK;
    const uint8_t* bytes = member.data + done;
    if (member.data == nullptr) {
      if (!member.source->ReadAt(done, chunk.data(), count)) {
        *error = "cannot read member " + Quoted(plan_.entries[directory_.size()].displayName);
        return false;
      }
      bytes = chunk.data();
    }
    if (!Emit(bytes, count, error)) return false;
    done += count;
    if (passed) passed(done);
  }
  return true;
}

bool ContainerWriter::EmitCompressed(const PlannedEntry& planned, const MemberBytes& member,
                                     const std::function<void(uint64_t)>& passed, bool* smaller, uint64_t* storedSize,
                                     std::string* error) {
  const uint64_t size = member.size;
  // The stream goes out as it is made when the sink can take it back; it is taken back once it is
  // as long as the member, since it only grows from there: the member is then stored.
  const uint64_t start = position_;
  const bool streaming = sink_->CanCut();
  bool sinkFailed = false;
  std::vector<uint8_t> encoded;
  auto drain = [&](std::vector<uint8_t>* out, uint64_t done) {
    if (streaming) {
      if (!Emit(out->data(), out->size(), error)) {
        sinkFailed = true;
        return false;
      }
      out->clear();
    }
    uint64_t sofar = position_ - start + out->size();
    // Past 2 GiB the member cannot fit either way: stored it would be larger still.
    if (sofar >= size || sofar > (uint64_t)INT32_MAX) return false;
    if (passed) passed(done);
    return true;
  };
  bool readFailed = false;
  auto read = [&](uint64_t position, uint8_t* buffer, size_t count) {
    readFailed = readFailed || !member.source->ReadAt(position, buffer, count);
    return !readFailed;
  };
  sfxlz::LzError result =
      member.data != nullptr
          ? sfxlz::SzddEncodeDraining(member.data, (size_t)size, planned.missingChar, &encoded, drain)
          : sfxlz::SzddEncodeReading(read, size, planned.missingChar, &encoded, drain);
  if (sinkFailed) return false;
  if (readFailed) {
    *error = "cannot read member " + Quoted(planned.displayName);
    return false;
  }
  if (result != sfxlz::LzError::Ok && result != sfxlz::LzError::Stopped) {
    *error = "member " + Quoted(planned.displayName) + " cannot be compressed";
    return false;
  }
  *storedSize = position_ - start + encoded.size();
  // The header alone costs 14 bytes; a member that does not shrink is stored as it is.
  *smaller = result == sfxlz::LzError::Ok && *storedSize < size;
  if (!*smaller) {
    if (position_ != start && !sink_->CutTo(start)) {
      *error = "cannot write the container";
      return false;
    }
    position_ = start;
    memberCrc_ = 0;
    return true;
  }
  // The launcher writes the stored file into the same folder as every expanded one: it must not
  // replace a member's file, nor share its name with another's stored file.
  auto expanded = plan_.expandedKeys.find(planned.compressedKey);
  auto stored = storedKeys_.find(planned.compressedKey);
  if (expanded != plan_.expandedKeys.end() || stored != storedKeys_.end()) {
    *error = "member " + Quoted(planned.displayName) + " would be stored as " +
             Quoted(Utf8Of(planned.compressedName, plan_.options)) + ", which names the same file as " +
             (expanded != plan_.expandedKeys.end() ? "member " + Quoted(expanded->second)
                                                   : "the stored name of " + Quoted(stored->second)) +
             " when letter case is ignored; rename one of them or give --store";
    return false;
  }
  storedKeys_.emplace(planned.compressedKey, planned.displayName);
  if (*storedSize > (uint64_t)INT32_MAX) return true;  // refused by the caller, before the rest is written
  if (!Emit(encoded.data(), encoded.size(), error)) return false;
  if (passed) passed(size);
  return true;
}

bool ContainerWriter::WriteMember(size_t index, const uint8_t* data, size_t size, std::string* error,
                                  const std::function<void(uint64_t)>& passed) {
  return WriteAny(index, MemberBytes{data, nullptr, size}, error, passed);
}

bool ContainerWriter::WriteMemberFrom(size_t index, ByteSource* source, std::string* error,
                                      const std::function<void(uint64_t)>& passed) {
  return WriteAny(index, MemberBytes{nullptr, source, source->Size()}, error, passed);
}

bool ContainerWriter::WriteAny(size_t index, const MemberBytes& member, std::string* error,
                               const std::function<void(uint64_t)>& passed) {
  const PlannedEntry& planned = plan_.entries[index];
  const uint64_t size = member.size;
  if (position_ > MAX_DATA_OFFSET) {
    *error = "member " + Quoted(planned.displayName) + " would begin at byte " + std::to_string(position_) +
             ", beyond the 2 GiB the launcher can reach";
    return false;
  }
  const uint64_t start = position_;
  memberCrc_ = 0;
  bool compress = !planned.compressedName.empty() && size > 0 && size <= UINT32_MAX;
  uint64_t storedSize = size;
  if (compress && !EmitCompressed(planned, member, passed, &compress, &storedSize, error)) return false;
  if (!compress) storedSize = size;
  if (storedSize > (uint64_t)INT32_MAX) {
    *error = "member " + Quoted(planned.displayName) + " takes 2 GiB or more in the container";
    return false;
  }
  if (!compress && !EmitStored(member, passed, error)) return false;
  DirectoryEntry entry = {};
  FillName(entry.storedName, compress ? planned.compressedName : planned.expandedName);
  FillName(entry.expandedName, planned.expandedName);
  WriteInt64Le(entry.modifiedTime, planned.modifiedTime);
  WriteInt32Le(entry.dataOffset, (int32_t)start);
  WriteInt32Le(entry.dataLength, (int32_t)storedSize);
  SetEntryChecksum(&entry, memberCrc_);
  directory_.push_back(entry);
  // The stored file, and for a compressed member the file it expands to, exist side by side.
  payloadBytes_ += storedSize + (compress ? size : 0);
  totals_.bytesIn += size;
  totals_.bytesOut += storedSize;
  if (compress) ++totals_.compressedMembers;
  return true;
}

bool ContainerWriter::Finish(std::string* error) {
  if (directory_.size() != plan_.entries.size()) {
    *error = "not every member was written";
    return false;
  }
  if (!Emit(reinterpret_cast<const uint8_t*>(directory_.data()), directory_.size() * ENTRY_SIZE, error)) {
    return false;
  }
  ContainerTrailer trailer = {};
  BuildSignatureText(trailer.signature);
  WriteInt32Le(trailer.entryCount, (int32_t)directory_.size());
  WriteContainerRecord(&trailer, directory_.data(), (int32_t)directory_.size(),
                       plan_.options.codePage != nullptr ? (uint32_t)plan_.options.codePage->number : 0, payloadBytes_);
  if (!Emit(reinterpret_cast<const uint8_t*>(&trailer), TRAILER_SIZE, error)) return false;
  totals_.containerSize = position_;
  return true;
}

bool BuildContainer(const StubInput& stub, const std::vector<MemberInput>& members,
                    const std::vector<std::vector<uint8_t>>& data, const PackOptions& options, ByteSink* sink,
                    std::string* error) {
  ContainerPlan plan;
  if (!PlanContainer(stub, members, options, &plan, error)) return false;
  ContainerWriter writer(plan, sink);
  if (!writer.Begin(error)) return false;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!writer.WriteMember(i + 1, data[i].data(), data[i].size(), error)) return false;
  }
  return writer.Finish(error);
}

}  // namespace sfxbuilder
