// Reading a container as the launcher reads it; portable, no OS headers. The verdict on it is in
// container_verify.cpp.
#include "builder/container_reader.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "builder/member_names.h"
#include "container/crc32.h"
#include "container/signed_image.h"
#include "container/trailer.h"
#include "lz/szdd.h"

namespace sfxbuilder {
namespace {

// Reads and decoded output both move in blocks of this size, so memory stays the same whatever a
// member's size.
constexpr size_t CHUNK_SIZE = 65536;

// A name that fills all NAME_FIELD_SIZE bytes has no closing zero, so the scan stops at the first
// zero or at the field's end, whichever comes first; a field holding "A.TXT" then zeros gives
// "A.TXT".
std::string FieldText(const char* field) {
  size_t length = 0;
  while (length < NAME_FIELD_SIZE && field[length] != 0) ++length;
  return std::string(field, length);
}

// Passes bytes on and keeps their CRC-32.
class CrcSource final : public ByteSource {
 public:
  // Does not own next; the wrapped source must outlive this one.
  explicit CrcSource(ByteSource* next) : next_(next) {}
  uint64_t Size() const override { return next_->Size(); }
  // The CRC is chained over the bytes of each successful read, in call order, so it is the CRC of
  // the stored bytes only when the reader reads each byte once and in order, as ExpandEntry does.
  bool ReadAt(uint64_t position, uint8_t* data, size_t count) override {
    if (!next_->ReadAt(position, data, count)) return false;
    crc = Crc32Update(crc, data, count);
    return true;
  }
  // Starts at 0 and is read by ExpandEntry once the expansion is over.
  uint32_t crc = 0;

 private:
  ByteSource* next_;
};

// The context is the CodePage that ApplyCodePage stored; a name that does not convert exactly
// gives false.
bool DecodeWithCodePage(const std::string& bytes, std::string* utf8, const void* context) {
  return ConvertToUtf8(*static_cast<const CodePage*>(context), bytes, utf8);
}

}  // namespace

// A null page leaves the options as they were. The options keep the pointer, so the page must
// outlive them; FindCodePage's pages are entries of a static array.
void ApplyCodePage(const CodePage* page, ReadOptions* options) {
  if (page == nullptr) return;
  options->isLeadByte = page->isLeadByte;
  options->isTrailByte = page->isTrailByte;
  options->decodeName = DecodeWithCodePage;
  options->decodeContext = page;
  options->codePageGiven = true;
}

const char* SearchFaultText(SearchFault fault) {
  switch (fault) {
    case SearchFault::None: return "no fault";
    case SearchFault::Unreadable: return "the file is empty or cannot be read";
    // Built once, on first use, so the pointer returned stays valid after this function returns.
    case SearchFault::OnlyFill: {
      // The bounds are spelled from the layout's constants, which the man page is made from too.
      static const std::string text =
          "the last " + std::to_string(SEARCH_LIMIT) + " bytes are all fill bytes (0x1A); the launcher does not search";
      return text.c_str();
    }
    case SearchFault::NoSignature: return "not an sfxrun container (no trailer found near its end)";
    case SearchFault::TrailerCut: return "the trailer's signature lies too near the end to hold a whole trailer";
    case SearchFault::CountNegative: return "the trailer's entry count is negative";
    case SearchFault::CountTooLarge: return "the trailer's entry count is above 256";
    case SearchFault::DirectoryBeforeStart: return "the directory would begin before the start of the file";
    case SearchFault::AppendedToSignature:
      return "a container trailer lies inside or after the certificate table, which the signature does not "
             "cover: something was added after signing, and the launcher refuses to run it";
  }
  // Reached only for a value outside the enumerators.
  return "unknown fault";
}

// Gives 0, which callers take as "no table", when the file is too short for the headers, is not a
// PE image, or names a table start at or past its end.
uint64_t CertificateTableStart(ByteSource* source) {
  uint64_t size = source->Size();
  uint8_t head[64];
  uint32_t at = 0;
  if (size < sizeof head || !source->ReadAt(0, head, sizeof head) || !PeHeadersOffset(head, sizeof head, &at)) return 0;
  // The signature, the file header and the longest optional header up to the security entry.
  uint8_t pe[4 + 20 + 152];
  // A header offset at or past the end gives length 0 and so 0; otherwise only the bytes left in
  // the file are read.
  size_t length = at < size ? (size_t)std::min<uint64_t>(sizeof pe, size - at) : 0;
  uint32_t start = 0;
  if (length == 0 || !source->ReadAt(at, pe, length) || !CertificateTableOf(pe, length, &start)) return 0;
  return start < size ? start : 0;
}

// Finds the trailer from the end of the file, or from the certificate table's start in a signed
// image, then checks the entry count and that the directory fits before that end; every fault
// leaves located holding what was learned so far.
SearchFault LocateTrailer(ByteSource* source, LocatedContainer* located) {
  *located = LocatedContainer{};
  uint64_t fileSize = source->Size();
  located->fileSize = fileSize;
  if (fileSize == 0) return SearchFault::Unreadable;
  // A signed image: nothing in or after the certificate table counts, and a trailer there was added
  // after signing. From here on the file ends where the table begins.
  uint64_t size = fileSize;
  located->certificateTable = CertificateTableStart(source);
  if (located->certificateTable != 0) {
    // The whole file's last window, not the cut one: it is this window that could hold a trailer
    // added after signing.
    size_t whole = fileSize < TAIL_WINDOW ? (size_t)fileSize : TAIL_WINDOW;
    std::unique_ptr<uint8_t[]> last(new uint8_t[whole]);
    if (!source->ReadAt(fileSize - whole, last.get(), whole)) return SearchFault::Unreadable;
    if (SignatureInOrAfterTable(last.get(), whole, fileSize, located->certificateTable)) {
      return SearchFault::AppendedToSignature;
    }
    size = located->certificateTable;
  }
  size_t window = size < TAIL_WINDOW ? (size_t)size : TAIL_WINDOW;
  std::unique_ptr<uint8_t[]> tail(new uint8_t[window]);
  if (!source->ReadAt(size - window, tail.get(), window)) return SearchFault::Unreadable;

  TrailerSearch search = SearchTrailer(tail.get(), window);
  located->fillRun = search.fillRun;
  uint64_t distance = search.distance;
  // Turns the distance from the cut end into one from the real end: a trailer 40 bytes before a
  // table at 1000 in a 1200-byte file lies 240 bytes from the end. Distance 0 means no trailer and
  // leaves it at 0.
  if (distance != 0) located->trailerDistance = distance + (fileSize - size);
  TrailerFault fault = TrailerSearchFault(search);
  // The cast relies on SearchFault holding TrailerFault's values under the same numbers.
  if (fault != TrailerFault::None) return static_cast<SearchFault>(fault);

  // The search counts the distance back from the window's end, where the trailer starts.
  const uint8_t* trailer = tail.get() + (window - distance);
  int32_t count = ReadInt32Le(trailer + offsetof(ContainerTrailer, entryCount));
  located->entryCount = count;
  fault = DirectoryBoundsFault(distance, count, size);
  if (fault != TrailerFault::None) return static_cast<SearchFault>(fault);
  located->directoryPosition = size - DirectoryDistance(distance, count);
  return SearchFault::None;
}

// Looks in up to maxBytes from the end for a trailer the launcher's search would not reach: the
// nearest to the end that lies at least SEARCH_LIMIT back, has one entry or more, and whose
// directory fits. Gives 0 for none.
uint64_t FindTrailerBeyondBound(ByteSource* source, uint64_t maxBytes) {
  uint64_t size = source->Size();
  size_t window = (size_t)(size < maxBytes ? size : maxBytes);
  if (window < TRAILER_SIZE) return 0;
  std::vector<uint8_t> tail(window);
  if (!source->ReadAt(size - window, tail.data(), window)) return 0;
  char signature[SIGNATURE_LENGTH];
  BuildSignatureText(signature);
  // at runs from the last place a whole trailer fits down to 0 inclusive; the post-decrement test
  // stops before the unsigned value wraps.
  for (size_t at = window - TRAILER_SIZE + 1; at-- > 0;) {
    if (tail[at] != (uint8_t)signature[0] || memcmp(&tail[at], signature, SIGNATURE_LENGTH) != 0) continue;
    uint64_t distance = window - at;
    int32_t count = ReadInt32Le(&tail[at] + offsetof(ContainerTrailer, entryCount));
    if (distance >= SEARCH_LIMIT && count >= 1 && DirectoryBoundsFault(distance, count, size) == TrailerFault::None) {
      return distance;
    }
  }
  return 0;
}

// The directory is read straight into the entry structs. A negative count never gets here after a
// successful LocateTrailer, which reports it as CountNegative.
bool LoadDirectory(ByteSource* source, const LocatedContainer& located, std::vector<DirectoryEntry>* entries) {
  entries->assign((size_t)located.entryCount, DirectoryEntry{});
  if (located.entryCount == 0) return true;
  return source->ReadAt(located.directoryPosition, reinterpret_cast<uint8_t*>(entries->data()),
                        entries->size() * ENTRY_SIZE);
}

// The trailer is read again from the file by its distance; a distance shorter than a trailer,
// including the 0 of "none found", gives Absent.
RecordVerdict LoadRecord(ByteSource* source, const LocatedContainer& located,
                         const std::vector<DirectoryEntry>& entries, ContainerRecord* record) {
  *record = ContainerRecord{};
  ContainerTrailer trailer;
  if (located.trailerDistance < TRAILER_SIZE ||
      !source->ReadAt(located.fileSize - located.trailerDistance, reinterpret_cast<uint8_t*>(&trailer), TRAILER_SIZE)) {
    return RecordVerdict::Absent;
  }
  return ReadContainerRecord(trailer, entries.data(), (int32_t)entries.size(), record);
}

// Null when the container cannot be read, its record is not valid, it records code page 0, or it
// records a number FindCodePage does not know.
const CodePage* RecordedCodePage(ByteSource* source) {
  LocatedContainer located;
  std::vector<DirectoryEntry> entries;
  ContainerRecord record;
  if (LocateTrailer(source, &located) != SearchFault::None || !LoadDirectory(source, located, &entries) ||
      LoadRecord(source, located, entries, &record) != RecordVerdict::Valid || record.codePage == 0) {
    return nullptr;
  }
  return FindCodePage((int)record.codePage);
}

std::string ChecksumMismatchText(uint32_t recorded, uint32_t found) {
  char text[160];
  snprintf(text, sizeof text,
           "its stored bytes do not match the checksum recorded when it was packed "
           "(CRC-32 %08X, recorded %08X): the container is damaged",
           found, recorded);
  return text;
}

std::string EntryStoredName(const DirectoryEntry& entry) { return FieldText(entry.storedName); }
std::string EntryExpandedName(const DirectoryEntry& entry) { return FieldText(entry.expandedName); }

// Equal stored and expanded names mean the bytes are kept as they are; any difference means SZDD.
bool IsCompressedEntry(const DirectoryEntry& entry) { return EntryStoredName(entry) != EntryExpandedName(entry); }

// An uncompressed member with a negative length counts as 0; a compressed one whose header is
// short, unreadable or invalid gives -1.
int64_t EntryExpandedSize(ByteSource* source, const DirectoryEntry& entry) {
  int32_t length = EntryDataLength(entry);
  if (!IsCompressedEntry(entry)) return length > 0 ? length : 0;
  uint8_t header[sfxlz::SZDD_HEADER_SIZE];
  sfxlz::SzddHeader parsed;
  if (length < (int32_t)sizeof header || !source->ReadAt((uint64_t)EntryDataOffset(entry), header, sizeof header) ||
      sfxlz::ParseSzddHeader(header, sizeof header, &parsed) != sfxlz::LzError::Ok) {
    return -1;
  }
  return parsed.expandedLength;
}

// Starts at index 1, so entry 0 is never counted; members giving -1 add nothing.
uint64_t ExpandedTotal(ByteSource* source, const std::vector<DirectoryEntry>& entries) {
  uint64_t total = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    int64_t size = EntryExpandedSize(source, entries[i]);
    if (size > 0) total += (uint64_t)size;
  }
  return total;
}

// Members of zero length hold no bytes and take no part. With one member at 100 of length 50 (end
// 150) and another at 120, 120 is before 150, so the pair is reported as the smaller index first,
// then the larger.
bool FindSharedBytes(const std::vector<DirectoryEntry>& entries, int32_t* first, int32_t* second) {
  // Sorted by where their bytes begin, a member overlaps another exactly when it begins before the
  // farthest end seen so far.
  std::vector<std::pair<int64_t, int32_t>> starts;
  for (size_t i = 1; i < entries.size(); ++i) {
    if (EntryDataLength(entries[i]) > 0) starts.push_back({EntryDataOffset(entries[i]), (int32_t)i});
  }
  std::sort(starts.begin(), starts.end());
  int64_t farthest = 0;
  int32_t owner = -1;
  for (const auto& start : starts) {
    const DirectoryEntry& e = entries[(size_t)start.second];
    if (owner >= 0 && start.first < farthest) {
      *first = std::min(owner, start.second);
      *second = std::max(owner, start.second);
      return true;
    }
    int64_t end = start.first + EntryDataLength(e);
    // Only the farthest end and its owner are kept, so the owner reported is the member reaching
    // farthest, not always the one that begins nearest.
    if (end > farthest) {
      farthest = end;
      owner = start.second;
    }
  }
  return false;
}

// With storedCrc asked for, the source is wrapped in a CrcSource and the work done again without
// it, so the CRC covers exactly the stored bytes read, SZDD header included.
bool ExpandEntry(ByteSource* source, const DirectoryEntry& entry, ByteSink* sink, std::string* error,
                 uint32_t* storedCrc) {
  if (storedCrc != nullptr) {
    CrcSource counted(source);
    bool ok = ExpandEntry(&counted, entry, sink, error, nullptr);
    *storedCrc = counted.crc;
    return ok;
  }
  int32_t offset = EntryDataOffset(entry);
  int32_t length = EntryDataLength(entry);
  uint64_t remaining = length > 0 ? (uint64_t)length : 0;
  uint64_t position = offset >= 0 ? (uint64_t)offset : 0;
  // A negative offset, or data running past the source's end, is refused before anything reaches
  // the sink.
  if (remaining > 0 && (offset < 0 || position + remaining > source->Size())) {
    *error = "its data lies outside the file";
    return false;
  }
  std::vector<uint8_t> chunk(CHUNK_SIZE);
  if (!IsCompressedEntry(entry)) {
    while (remaining > 0) {
      size_t request = remaining < CHUNK_SIZE ? (size_t)remaining : CHUNK_SIZE;
      if (!source->ReadAt(position, chunk.data(), request)) {
        *error = "its data cannot be read";
        return false;
      }
      if (!sink->Write(chunk.data(), request)) {
        *error = "its data cannot be written";
        return false;
      }
      position += request;
      remaining -= request;
    }
    return true;
  }

  uint8_t header[sfxlz::SZDD_HEADER_SIZE];
  sfxlz::SzddHeader parsed;
  if (remaining < sizeof header || !source->ReadAt(position, header, sizeof header)) {
    *error = "it is compressed but holds no whole SZDD header";
    return false;
  }
  sfxlz::LzError headerError = sfxlz::ParseSzddHeader(header, sizeof header, &parsed);
  if (headerError != sfxlz::LzError::Ok) {
    *error = std::string("it is compressed but its stream is not SZDD: ") + sfxlz::LzErrorText(headerError);
    return false;
  }
  position += sizeof header;
  remaining -= sizeof header;

  std::unique_ptr<sfxlz::SzddStreamDecoder> decoder(new sfxlz::SzddStreamDecoder);
  sfxlz::SzddStreamInit(decoder.get(), parsed.expandedLength);
  std::vector<uint8_t> out(CHUNK_SIZE);
  sfxlz::LzError status = sfxlz::LzError::Ok;
  // A member holding only its header still runs once, with no input, so the decoder can give out
  // what its header promised.
  while (status == sfxlz::LzError::Ok) {
    size_t request = remaining < CHUNK_SIZE ? (size_t)remaining : CHUNK_SIZE;
    if (request > 0 && !source->ReadAt(position, chunk.data(), request)) {
      *error = "its data cannot be read";
      return false;
    }
    position += request;
    remaining -= request;
    size_t used = 0;
    // Drains the chunk, then whatever a match still owes the output.
    for (;;) {
      size_t consumed = 0, produced = 0;
      status = sfxlz::SzddStreamDecode(decoder.get(), chunk.data() + used, request - used, &consumed, out.data(),
                                       out.size(), &produced);
      used += consumed;
      if (produced > 0 && !sink->Write(out.data(), produced)) {
        *error = "its data cannot be written";
        return false;
      }
      // Ends on a finish or an error, or when a call neither took input nor gave output: the chunk
      // is used up and the decoder waits for more.
      if (status != sfxlz::LzError::Ok || (consumed == 0 && produced == 0)) break;
    }
    // Bytes left in the chunk that the decoder would not take are data beyond the stream's end.
    if (status == sfxlz::LzError::Ok && used < request) status = sfxlz::LzError::LengthMismatch;
    if (remaining == 0) break;
  }
  // Finish judges whether the output reached the header's expanded length.
  if (status == sfxlz::LzError::Ok) status = sfxlz::SzddStreamFinish(decoder.get());
  if (status != sfxlz::LzError::Ok) {
    *error = std::string("its SZDD stream does not decode to its header's length: ") + sfxlz::LzErrorText(status);
    return false;
  }
  if (parsed.expandedLength == 0) {
    // The LZ service then reports 0 bytes written, which the launcher counts as a failed expansion.
    *error = "it is compressed but expands to an empty file, which the launcher treats as a failure";
    return false;
  }
  return true;
}

}  // namespace sfxbuilder
