// The builder CLI's file handling in WebAssembly: the same contract as posix_files.cpp over a few
// primitives that the JavaScript host imports (web/sfxrun.mjs): Node's file system for the npm
// command, the caller's callbacks for the API and the web page. What an input may be and the
// messages are file_policy.cpp's; the temporary output beside the destination is here; the host
// only moves bytes.
// The stubs of this build are files of their own folder, served from inside the module.
#include "builder/cli/files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "builder/cli/file_policy.h"
#include "builder/cli/terminal.h"
#include "builder/cli/wasm_stubs.h"

#define SFXHOST(name) __attribute__((import_module("sfxhost"), import_name(#name)))

extern "C" {
// Every call returns 0 or an errno value (the C library's numbering); paths are UTF-8 bytes.
// stat: facts = {u64 size, i64 mtime seconds, u64 device, u64 inode, u32 kind (1 file, 2 folder,
// 3 other), u32 mode}.
SFXHOST(stat) int HostStat(const char* path, size_t length, void* facts);
// The names in a folder, each ended by a NUL, in a block the host allocates with malloc.
SFXHOST(list_folder) int HostListFolder(const char* path, size_t length, char** names, size_t* size);
SFXHOST(open_read) int HostOpenRead(const char* path, size_t length, int32_t* handle, uint64_t* size);
// Reads up to count bytes at position; *done the count read (0 at the end).
SFXHOST(read_at) int HostReadAt(int32_t handle, uint64_t position, uint8_t* buffer, size_t count, size_t* done);
// The reader of a member is past position (packing progress).
SFXHOST(passed) void HostPassed(int32_t handle, uint64_t position);
SFXHOST(close) void HostClose(int32_t handle);
// A new file that must not exist yet; *canCut whether truncate works on it.
SFXHOST(create) int HostCreate(const char* path, size_t length, uint32_t mode, int32_t* handle, int32_t* canCut);
SFXHOST(write) int HostWrite(int32_t handle, const uint8_t* data, size_t count);
SFXHOST(truncate) int HostTruncate(int32_t handle, uint64_t size);
// Written through: stamp (when hasStamp) set, data synced, handle closed.
SFXHOST(finish) int HostFinish(int32_t handle, int32_t hasStamp, int64_t stamp);
SFXHOST(rename) int HostRename(const char* from, size_t fromLength, const char* to, size_t toLength);
SFXHOST(unlink) int HostUnlink(const char* path, size_t length);
SFXHOST(mkdir) int HostMkdir(const char* path, size_t length);
}

// The C++ runtime's hook for destroying thread_local objects (the encoder keeps its tables in
// one), which this single-threaded C library lacks: the one thread's objects go at exit.
extern "C" int __cxa_atexit(void (*destructor)(void*), void* object, void* dso);
extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso) {
  return __cxa_atexit(destructor, object, dso);
}

namespace sfxbuilder {
namespace {

constexpr size_t OUTPUT_BUFFER = 1 << 20;
constexpr size_t READ_CHUNK = 1 << 20;
constexpr int32_t NO_HANDLE = -1;
// The folder the stubs inside the module appear in; ExecutableFolder names it.
const char STUB_FOLDER[] = "/sfxrun-pack.wasm";

struct HostFacts {
  uint64_t size;
  int64_t modified;
  uint64_t device;
  uint64_t inode;
  uint32_t kind;
  uint32_t mode;
};
static_assert(sizeof(HostFacts) == 40, "the host writes the facts at these offsets");

constexpr uint32_t KIND_FILE = 1;
constexpr uint32_t KIND_FOLDER = 2;

const EmbeddedStub* StubAt(const std::string& path) {
  std::string folder = std::string(STUB_FOLDER) + "/";
  if (path.compare(0, folder.size(), folder) != 0) return nullptr;
  std::string name = path.substr(folder.size());
  for (size_t i = 0; i < EMBEDDED_STUB_COUNT; ++i) {
    if (name == EMBEDDED_STUBS[i].name) return &EMBEDDED_STUBS[i];
  }
  return nullptr;
}

int Stat(const std::string& path, HostFacts* facts) {
  if (const EmbeddedStub* stub = StubAt(path)) {
    *facts = {};
    facts->size = stub->size;
    facts->modified = stub->modifiedSeconds;
    facts->kind = KIND_FILE;
    facts->mode = S_IFREG | 0755;
    facts->inode = 1 + (uint64_t)(stub - EMBEDDED_STUBS);
    return 0;
  }
  return HostStat(path.data(), path.size(), facts);
}

void FactsOf(const HostFacts& host, FileFacts* facts) {
  facts->size = host.size;
  facts->modifiedSeconds = host.modified;
  facts->mode = (mode_t)((host.mode & 07777) | (host.kind == KIND_FILE     ? S_IFREG
                                                : host.kind == KIND_FOLDER ? S_IFDIR
                                                                           : S_IFIFO));
  facts->device = host.device;
  facts->inode = host.inode;
}

// An input opened for reading, the module's own stubs included.
class Reader {
 public:
  ~Reader() { Close(); }
  int Open(const std::string& path) {
    if ((stub_ = StubAt(path)) != nullptr) {
      size_ = stub_->size;
      return 0;
    }
    return HostOpenRead(path.data(), path.size(), &handle_, &size_);
  }
  uint64_t size() const { return size_; }
  // Fills count bytes from position unless the input ends first; *done says how many came.
  int Read(uint64_t position, uint8_t* buffer, size_t count, size_t* done) {
    *done = 0;
    if (stub_ != nullptr) {
      if (position < stub_->size) *done = (size_t)std::min<uint64_t>(count, stub_->size - position);
      memcpy(buffer, stub_->bytes + position, *done);
      return 0;
    }
    while (*done < count) {
      size_t n = 0;
      int err = HostReadAt(handle_, position + *done, buffer + *done, std::min(count - *done, READ_CHUNK), &n);
      if (err != 0) return err;
      if (n == 0) break;
      *done += n;
    }
    return 0;
  }
  void Close() {
    if (handle_ != NO_HANDLE) HostClose(handle_);
    handle_ = NO_HANDLE;
  }

 private:
  const EmbeddedStub* stub_ = nullptr;
  int32_t handle_ = NO_HANDLE;
  uint64_t size_ = 0;
};

}  // namespace

bool PathFacts(const std::string& path, FileFacts* facts, std::string* reason) {
  HostFacts host;
  int err = Stat(path, &host);
  if (err != 0) {
    *reason = strerror(err);
    return false;
  }
  FactsOf(host, facts);
  return true;
}

bool FolderNames(const std::string& folder, std::vector<std::string>* names, std::string* reason) {
  char* block = nullptr;
  size_t size = 0;
  int err = HostListFolder(folder.data(), folder.size(), &block, &size);
  if (err != 0) {
    *reason = strerror(err);
    return false;
  }
  names->clear();
  for (size_t at = 0; at < size;) {
    size_t end = at;
    while (end < size && block[end] != 0) ++end;
    std::string name(block + at, end - at);
    if (!name.empty() && name != "." && name != "..") names->push_back(name);
    at = end + 1;
  }
  free(block);
  return true;
}

bool MakeFolder(const std::string& folder, std::string* reason) {
  int err = HostMkdir(folder.data(), folder.size());
  if (err == 0) return true;
  *reason = strerror(err);
  return false;
}

bool ReadHead(const std::string& path, size_t count, std::vector<uint8_t>* bytes, std::string* error) {
  Reader reader;
  int err = reader.Open(path);
  size_t done = 0;
  bytes->assign(count, 0);
  if (err == 0) err = reader.Read(0, bytes->data(), count, &done);
  if (err != 0) {
    *error = CannotRead(path, strerror(err));
    return false;
  }
  bytes->resize(done);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  Reader reader;
  int err = reader.Open(path);
  size_t done = 0;
  if (err == 0) {
    bytes->assign((size_t)reader.size(), 0);
    err = reader.Read(0, bytes->data(), bytes->size(), &done);
  }
  if (err != 0) {
    *error = CannotRead(path, strerror(err));
    return false;
  }
  bytes->resize(done);
  return true;
}

FileSource::~FileSource() {
  if (fd_ >= 0) HostClose(fd_);
}

bool FileSource::Open(const std::string& path, std::string* error) {
  HostFacts host;
  int err = Stat(path, &host);
  if (err == 0 && host.kind != KIND_FILE) {
    *error = NotRegularFile(path);
    return false;
  }
  int32_t handle = NO_HANDLE;
  if (err == 0) err = StubAt(path) != nullptr ? ENOTSUP : HostOpenRead(path.data(), path.size(), &handle, &size_);
  if (err != 0) {
    *error = CannotRead(path, strerror(err));
    return false;
  }
  fd_ = handle;
  FactsOf(host, &facts_);
  return true;
}

bool FileSource::IsSameFile(const std::string& path) const {
  HostFacts other;
  // A host that knows no file identity (a browser's files) gives 0 for both: nothing is the same.
  if (fd_ < 0 || (facts_.device == 0 && facts_.inode == 0) || Stat(path, &other) != 0) return false;
  return other.device == facts_.device && other.inode == facts_.inode;
}

bool FileSource::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
  if (position > size_ || count > size_ - position) return false;
  while (count > 0) {
    size_t n = 0;
    if (HostReadAt(fd_, position, buffer, std::min(count, READ_CHUNK), &n) != 0 || n == 0) return false;
    buffer += n;
    position += n;
    count -= n;
  }
  return true;
}

// No mapping in WebAssembly: the writer reads the input through source() as it goes, so a large
// member never has to fit in the module's memory; the host is told how far the writer has come
// (the progress of a pack called through the API).
const uint8_t MappedInput::empty_ = 0;

MappedInput::~MappedInput() {}

bool MappedInput::Open(const std::string& path, uint64_t expectedSize, std::string* error) {
  if (!file_.Open(path, error)) return false;
  if (file_.Size() != expectedSize || expectedSize > SIZE_MAX) {
    *error = ChangedWhilePacked(path);
    return false;
  }
  size_ = (size_t)expectedSize;
  return true;
}

void MappedInput::Passed(uint64_t position) {
  if (file_.handle() >= 0) HostPassed(file_.handle(), position);
}

AtomicOutput::~AtomicOutput() { Discard(); }

bool AtomicOutput::CanCut() const { return fd_ >= 0 && writeErrno_ == 0 && cut_; }

bool AtomicOutput::CutTo(uint64_t size) {
  if (fd_ < 0 || !Flush()) return false;
  int err = HostTruncate(fd_, size);
  if (err != 0) {
    writeErrno_ = err;
    return false;
  }
  return true;
}

bool AtomicOutput::Open(const std::string& destination, mode_t mode, std::string* error) {
  destination_ = destination;
  std::string folder = destination.substr(0, destination.find_last_of('/') + 1);
  // A short name of its own, so a destination name of 255 bytes still leaves room for it.
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned seed = (unsigned)time(nullptr);
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[(seed = seed * 1103515245u + 12345u) / 65536 % 62];
    temporary_ = folder + ".sfxrun-pack." + suffix;
    int32_t canCut = 0;
    err = HostCreate(temporary_.data(), temporary_.size(), (uint32_t)mode, &fd_, &canCut);
    cut_ = canCut != 0;
  }
  if (err != 0) {
    fd_ = -1;
    temporary_.clear();
    *error = CannotCreateBeside(destination, strerror(err));
    return false;
  }
  buffer_.reserve(OUTPUT_BUFFER);
  return true;
}

bool AtomicOutput::Flush() {
  if (writeErrno_ != 0) return false;
  int err = buffer_.empty() ? 0 : HostWrite(fd_, buffer_.data(), buffer_.size());
  if (err != 0) {
    writeErrno_ = err;
    return false;
  }
  buffer_.clear();
  return true;
}

bool AtomicOutput::Write(const uint8_t* data, size_t count) {
  if (fd_ < 0 || writeErrno_ != 0) return false;
  if (buffer_.size() + count > OUTPUT_BUFFER && !Flush()) return false;
  if (count >= OUTPUT_BUFFER) {
    int err = HostWrite(fd_, data, count);
    if (err != 0) writeErrno_ = err;
    return err == 0;
  }
  buffer_.insert(buffer_.end(), data, data + count);
  return true;
}

bool AtomicOutput::Commit(std::string* error, const int64_t* stamp) {
  if (fd_ < 0) return false;
  bool flushed = Flush();
  int err = writeErrno_;
  if (flushed) err = HostFinish(fd_, stamp != nullptr, stamp != nullptr ? *stamp : 0);
  fd_ = -1;
  if (err != 0) {
    *error = CannotWrite(destination_, strerror(err));
    Discard();
    return false;
  }
  err = HostRename(temporary_.data(), temporary_.size(), destination_.data(), destination_.size());
  if (err != 0) {
    *error = CannotCreate(destination_, strerror(err));
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void AtomicOutput::Discard() {
  if (fd_ >= 0) HostClose(fd_);
  fd_ = -1;
  if (!temporary_.empty()) HostUnlink(temporary_.data(), temporary_.size());
  temporary_.clear();
}

std::string ExecutableFolder() { return STUB_FOLDER; }

bool EntryExists(const std::string& path) {
  HostFacts facts;
  return Stat(path, &facts) == 0;
}

// The host has no locks and no process table to ask, so a leftover of a pack still at work cannot be
// told from one whose maker has ended: none is removed.
void RemoveStaleTemporaries(const std::string&, std::vector<RemovedLeftover>*) {}

// The host does not tell a volume's free space; extract then writes without weighing it first.
bool FreeSpace(const std::string&, uint64_t*) { return false; }

}  // namespace sfxbuilder
