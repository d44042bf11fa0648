// Reading a container as the launcher reads it: the trailer search, the directory, the members,
// and a verdict on whether the launcher will run it; portable, no OS headers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "builder/byte_io.h"
#include "builder/codepage.h"
#include "container/names.h"
#include "container/record.h"
#include "container/trailer.h"

namespace sfxbuilder {

// The launcher's own checks carry TrailerFault's values, so that one converts by a cast.
enum class SearchFault {
  None = static_cast<int>(TrailerFault::None),
  OnlyFill = static_cast<int>(TrailerFault::OnlyFill),        // the last 32751 bytes or more are all fill bytes
  NoSignature = static_cast<int>(TrailerFault::NoSignature),  // no signature text within 32750 bytes of the end
  TrailerCut = static_cast<int>(TrailerFault::TrailerCut),
  CountNegative = static_cast<int>(TrailerFault::CountNegative),
  CountTooLarge = static_cast<int>(TrailerFault::CountTooLarge),  // above 256 entries
  DirectoryBeforeStart = static_cast<int>(TrailerFault::DirectoryBeforeStart),
  Unreadable,           // the file is empty or its last bytes cannot be read
  AppendedToSignature,  // a signature text lies in or after a signed image's certificate table
};

const char* SearchFaultText(SearchFault fault);

struct LocatedContainer {
  uint64_t fileSize = 0;
  uint64_t trailerDistance = 0;  // from the trailer's first byte to the end of the file
  uint64_t fillRun = 0;
  int32_t entryCount = 0;
  uint64_t directoryPosition = 0;  // valid when the search succeeded
  // A signed image's certificate table: where it begins, 0 when the image declares none in the
  // file. The search then treats the file as ending there.
  uint64_t certificateTable = 0;
};

// Where the headers of the image at the start of source declare a certificate table that begins
// inside the file; 0 when they declare none.
uint64_t CertificateTableStart(ByteSource* source);

// The launcher's search: the last 32768 bytes (or the whole of a shorter file), the run of fill
// bytes at the very end, then the signature nearest the end within 32750 bytes, the confirmation
// and the count. In a signed image all of it counts back from the certificate table's start, and a
// signature text in or after the table refuses the file.
SearchFault LocateTrailer(ByteSource* source, LocatedContainer* located);

// Where no trailer lies within the launcher's bound: a trailer further back (its signature, a
// count of 1 to 256 and a directory that fits), looked for in the file's last maxBytes. Returns its
// distance from the end, or 0 when there is none.
uint64_t FindTrailerBeyondBound(ByteSource* source, uint64_t maxBytes);

// Reads the n directory records in front of the trailer.
bool LoadDirectory(ByteSource* source, const LocatedContainer& located, std::vector<DirectoryEntry>* entries);

// The container's own record, judged against the loaded directory (which must be LoadDirectory's).
RecordVerdict LoadRecord(ByteSource* source, const LocatedContainer& located,
                         const std::vector<DirectoryEntry>& entries, ContainerRecord* record);

// The code page the record names when the record holds, else null (also for one we do not know).
const CodePage* RecordedCodePage(ByteSource* source);

std::string EntryStoredName(const DirectoryEntry& entry);
std::string EntryExpandedName(const DirectoryEntry& entry);
// The two names differ byte for byte: the launcher expands the member.
bool IsCompressedEntry(const DirectoryEntry& entry);

struct ReadOptions {
  LeadBytePredicate isLeadByte = nullptr;
  TrailBytePredicate isTrailByte = nullptr;
  bool windowsTarget = false;  // names must also be ones Windows can create
  // The code page of the names is known. Without it, a Windows stub's names must also be whole in
  // every double-byte code page: the container may meet any of them.
  bool codePageGiven = false;
  // Turns a name from the container's bytes into UTF-8 for case-blind comparison and display;
  // null: the bytes are taken as UTF-8.
  bool (*decodeName)(const std::string& bytes, std::string* utf8, const void* context) = nullptr;
  const void* decodeContext = nullptr;
};

// Reads the names in page (null: none given): its byte rules, and its decoding for comparison and display.
void ApplyCodePage(const CodePage* page, ReadOptions* options);

// Streams one member's stored bytes, expanded when the entry is compressed, into sink. A
// compressed member must be a whole SZDD stream that decodes to its header's length.
// storedCrc, when given, receives the CRC-32 of the stored bytes read: all of them when it succeeds.
bool ExpandEntry(ByteSource* source, const DirectoryEntry& entry, ByteSink* sink, std::string* error,
                 uint32_t* storedCrc = nullptr);

// The message for a member whose stored bytes do not give the checksum recorded for it.
std::string ChecksumMismatchText(uint32_t recorded, uint32_t found);

// What list shows: the expanded size comes from the SZDD header; -1 when it cannot be read.
int64_t EntryExpandedSize(ByteSource* source, const DirectoryEntry& entry);

// The bytes the members (entries 1 on) expand to, as their headers and lengths declare them; a
// member whose size cannot be read counts 0.
uint64_t ExpandedTotal(ByteSource* source, const std::vector<DirectoryEntry>& entries);

// Two members whose stored bytes overlap (the launcher accepts that, but a small container may then
// expand to many times its size): their indices, the lower first. False when no two overlap.
bool FindSharedBytes(const std::vector<DirectoryEntry>& entries, int32_t* first, int32_t* second);

struct Problem {
  int32_t entry;  // -1: the container as a whole
  std::string text;
  bool aboutName = false;  // a name check failed: reading the names in another code page may tell otherwise
};

// Everything the launcher relies on, each fault named. True only when there is none, that is
// when the launcher will run the container and hand its program every member intact. warnings,
// when given, receives what may still keep a valid container from running (a long launch path).
// With the container's record every member's stored bytes are read once and checked against their
// checksum; verdict, when given, tells whether the container carries a record.
bool VerifyContainer(ByteSource* source, const ReadOptions& options, std::vector<Problem>* problems,
                     std::vector<std::string>* warnings = nullptr, RecordVerdict* verdict = nullptr);

// The checks of one directory that need no member bytes; used by VerifyContainer and by extract.
void CheckDirectory(const std::vector<DirectoryEntry>& entries, uint64_t directoryPosition, const ReadOptions& options,
                    std::vector<Problem>* problems);

}  // namespace sfxbuilder
