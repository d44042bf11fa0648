// The file layer's policy and flow, once for every host: what an input and a folder input may be,
// what is refused and the words for it, reading a file in chunks, the buffered output and its
// sync-then-rename (file_policy.h); portable, no OS headers, over the hosts' primitives.
#include "builder/cli/file_policy.h"

#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

namespace sfxbuilder {
namespace {

// Writes are gathered up to this many bytes (1 MiB) before they reach the temporary; a single
// write of at least this size skips the buffer.
constexpr size_t OUTPUT_BUFFER = 1 << 20;
// Bytes asked of each ReadNext when a whole file is read (64 KiB).
constexpr size_t READ_CHUNK = 65536;
// The words every host's system gives for ENOMEM (the Windows builder maps its own to them).
const char OUT_OF_MEMORY[] = "Cannot allocate memory";

std::string Quoted(const std::string& path, const std::string& reason) { return "'" + path + "': " + reason; }

}  // namespace

std::string CannotRead(const std::string& path, const std::string& reason) {
  return "cannot read " + Quoted(path, reason);
}
std::string NotRegularFile(const std::string& path) { return CannotRead(path, "not a regular file"); }
std::string ChangedWhilePacked(const std::string& path) { return "'" + path + "' changed while it was being packed"; }
std::string CannotWrite(const std::string& path, const std::string& reason) {
  return "cannot write " + Quoted(path, reason);
}
std::string CannotCreate(const std::string& path, const std::string& reason) {
  return "cannot create " + Quoted(path, reason);
}
std::string CannotCreateBeside(const std::string& destination, const std::string& reason) {
  return "cannot create a file beside " + Quoted(destination, reason);
}
std::string OutputPathTooLong(const std::string& destination) {
  return "output path '" + destination + "' is too long";
}

// Stats the path following links, so a link to a regular file passes; a folder, device or pipe is
// refused with the not-regular message.
bool StatInput(const std::string& path, FileFacts* facts, std::string* error) {
  std::string reason;
  if (!PathFacts(path, facts, &reason)) {
    *error = CannotRead(path, reason);
    return false;
  }
  if (!S_ISREG(facts->mode)) {
    *error = NotRegularFile(path);
    return false;
  }
  return true;
}

bool StatExisting(const std::string& path, FileFacts* facts) {
  std::string reason;
  // The reason is dropped: any failure to stat counts as nothing being there.
  return PathFacts(path, facts, &reason);
}

bool IsFolder(const std::string& path) {
  FileFacts facts;
  return StatExisting(path, &facts) && S_ISDIR(facts.mode);
}

bool ListFolderFiles(const std::string& folder, std::vector<std::string>* paths, std::string* error) {
  std::vector<std::string> names;
  std::string reason;
  if (!FolderNames(folder, &names, &reason)) {
    *error = "cannot read folder " + Quoted(folder, reason);
    return false;
  }
  // Byte order of the UTF-8 names, whatever the system's own order: the same folder gives the
  // same container on every host.
  std::sort(names.begin(), names.end());
  // Adds a slash only when the folder does not already end in a separator: 'in' and 'in/' both
  // give 'in/a.txt'.
  std::string prefix = strchr(PATH_SEPARATORS, folder.back()) != nullptr ? folder : folder + "/";
  paths->clear();
  for (const std::string& name : names) {
    std::string path = prefix + name;
    FileFacts facts;
    // Each entry is stat-ed again through its full path, following links: a link to a regular file
    // is taken, and a link to a folder is refused as a folder.
    if (!PathFacts(path, &facts, &reason)) {
      *error = CannotRead(path, reason);
      return false;
    }
    if (S_ISDIR(facts.mode)) {
      *error = "'" + path + "' is a folder inside '" + folder +
               "'; a container is flat (files only, no folders): move that folder out, or name the files one by one";
      return false;
    }
    if (!S_ISREG(facts.mode)) {
      *error = NotRegularFile(path);
      return false;
    }
    paths->push_back(path);
  }
  return true;
}

bool EnsureFolder(const std::string& folder, std::string* error) {
  FileFacts facts;
  // An existing folder is taken as it is; anything else already at the path is refused rather than
  // replaced.
  if (StatExisting(folder, &facts)) {
    if (S_ISDIR(facts.mode)) return true;
    *error = "'" + folder + "' is not a folder";
    return false;
  }
  std::string reason;
  if (!MakeFolder(folder, &reason)) {
    *error = "cannot create folder " + Quoted(folder, reason);
    return false;
  }
  return true;
}

bool ReadHead(const std::string& path, size_t count, std::vector<uint8_t>* bytes, std::string* error) {
  FileHandle file = NO_FILE;
  FileFacts facts;
  std::string reason;
  if (!OpenRead(path, &file, &facts, &reason)) {
    *error = CannotRead(path, reason);
    return false;
  }
  // Zero-filled to count, then cut to what was read: asking 64 bytes of a 10-byte file gives 10.
  bytes->assign(count, 0);
  size_t have = 0;
  while (have < count) {
    size_t got = 0;
    // ReadNext may give fewer bytes than asked, so the loop goes on until count is met or a read
    // returns 0 at the end.
    if (!ReadNext(file, bytes->data() + have, count - have, &got, &reason)) {
      CloseFile(file);
      *error = CannotRead(path, reason);
      return false;
    }
    if (got == 0) break;
    have += got;
  }
  CloseFile(file);
  bytes->resize(have);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FileHandle file = NO_FILE;
  FileFacts facts;
  std::string reason;
  if (!OpenRead(path, &file, &facts, &reason)) {
    *error = CannotRead(path, reason);
    return false;
  }
  bool regular = S_ISREG(facts.mode);
  // A regular file above SIZE_MAX / 2 bytes (about 2 GiB on a 32-bit host) is refused as out of
  // memory before anything is allocated; a pipe or device is refused unless the host reads
  // streams.
  if ((!regular && !READS_STREAMS) || (regular && facts.size > (uint64_t)(SIZE_MAX / 2))) {
    CloseFile(file);
    *error = regular ? CannotRead(path, OUT_OF_MEMORY) : NotRegularFile(path);
    return false;
  }
  bytes->clear();
  // Reserving the measured size spares reallocation while the file keeps that size; the loop below
  // still decides the length.
  if (regular) bytes->reserve((size_t)facts.size);
  // Until the end rather than up to the size measured: a pipe has none, and a file that shrank
  // gives fewer bytes, not an error.
  // On the heap: the WebAssembly build's stack is small.
  std::vector<uint8_t> chunk(READ_CHUNK);
  for (;;) {
    size_t got = 0;
    if (!ReadNext(file, chunk.data(), chunk.size(), &got, &reason)) {
      CloseFile(file);
      *error = CannotRead(path, reason);
      return false;
    }
    if (got == 0) break;
    bytes->insert(bytes->end(), chunk.data(), chunk.data() + got);
  }
  CloseFile(file);
  return true;
}

FileSource::~FileSource() {
  if (file_ != NO_FILE) CloseFile(file_);
}

bool FileSource::Open(const std::string& path, std::string* error) {
  FileFacts facts;
  std::string reason;
  if (!OpenRead(path, &file_, &facts, &reason)) {
    *error = CannotRead(path, reason);
    return false;
  }
  if (!S_ISREG(facts.mode)) {
    *error = NotRegularFile(path);
    return false;
  }
  // The size is fixed at opening: ReadAt refuses any range past it even if the file has grown
  // since.
  size_ = facts.size;
  facts_ = facts;
  return true;
}

bool FileSource::IsSameFile(const std::string& path) const {
  FileFacts other;
  std::string reason;
  // The device and inode (a volume's serial number and a file index on Windows) name one file
  // whatever path led to it; a host that knows no identity (a browser's files) gives 0 for both,
  // and then nothing is the same.
  return file_ != NO_FILE && (facts_.device != 0 || facts_.inode != 0) && PathFacts(path, &other, &reason) &&
         other.device == facts_.device && other.inode == facts_.inode;
}

bool FileSource::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
  if (file_ == NO_FILE || position > size_ || count > size_ - position) return false;
  while (count > 0) {
    size_t got = 0;
    // A read that returns 0 before count is met means the file shrank, and failing here keeps the
    // loop from spinning; partial reads move buffer and position on together.
    if (!ReadFileAt(file_, position, buffer, count, &got) || got == 0) return false;
    buffer += got;
    position += got;
    count -= got;
  }
  return true;
}

AtomicOutput::~AtomicOutput() { Discard(); }

bool AtomicOutput::CanCut() const { return temporary_.file != NO_FILE && temporary_.canCut; }

bool AtomicOutput::CutTo(uint64_t size) {
  // The buffer is flushed first, so size counts every byte written so far and none of the buffered
  // ones land after the cut.
  if (temporary_.file == NO_FILE || !Flush()) return false;
  std::string reason;
  if (!CutFile(temporary_.file, size, &reason)) {
    // Kept like a write failure, so later Write, Flush and Commit calls fail too.
    writeError_ = reason;
    return false;
  }
  return true;
}

bool AtomicOutput::Open(const std::string& destination, mode_t mode, std::string* error) {
  destination_ = destination;
  std::string reason;
  switch (CreateTemporary(destination, mode, &temporary_, &reason)) {
    case Created::Yes: break;
    case Created::PathTooLong: *error = OutputPathTooLong(destination); return false;
    case Created::Failed: *error = CannotCreateBeside(destination, reason); return false;
  }
  buffer_.reserve(OUTPUT_BUFFER);
  return true;
}

bool AtomicOutput::Flush() {
  // Once a write has failed the output stays failed; the buffer is not cleared on failure.
  if (!writeError_.empty()) return false;
  std::string reason;
  if (!buffer_.empty() && !WriteAll(temporary_.file, buffer_.data(), buffer_.size(), &reason)) {
    writeError_ = reason;
    return false;
  }
  buffer_.clear();
  return true;
}

bool AtomicOutput::Write(const uint8_t* data, size_t count) {
  if (temporary_.file == NO_FILE || !writeError_.empty()) return false;
  // A write that would overflow the buffer flushes it first, keeping bytes in order: with 900 KiB
  // buffered, a 200 KiB write flushes and then buffers, and a 2 MiB write flushes and then goes
  // straight to the file.
  if (buffer_.size() + count > OUTPUT_BUFFER && !Flush()) return false;
  if (count >= OUTPUT_BUFFER) {
    std::string reason;
    if (!WriteAll(temporary_.file, data, count, &reason)) {
      writeError_ = reason;
      return false;
    }
    return true;
  }
  buffer_.insert(buffer_.end(), data, data + count);
  return true;
}

bool AtomicOutput::Commit(std::string* error, const int64_t* stamp) {
  // Without a successful Open this returns false with error left untouched.
  if (temporary_.file == NO_FILE) return false;
  std::string reason;
  // The order is flush, sync and close, then rename: the destination is replaced only by a file
  // whose bytes are already on disk, and any failure removes the temporary.
  if (!Flush()) {
    *error = CannotWrite(destination_, writeError_);
    Discard();
    return false;
  }
  if (!FinishFile(&temporary_.file, stamp, &reason)) {
    *error = CannotWrite(destination_, reason);
    Discard();
    return false;
  }
  if (!MoveIntoPlace(&temporary_, destination_, &reason)) {
    *error = CannotCreate(destination_, reason);
    Discard();
    return false;
  }
  return true;
}

// The destructor calls this too, so an output never committed leaves no temporary behind.
void AtomicOutput::Discard() { RemoveTemporary(&temporary_); }

}  // namespace sfxbuilder
