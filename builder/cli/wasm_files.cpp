// The builder CLI's file primitives in WebAssembly (file_policy.h) over what the JavaScript host
// imports (web/sfxrun.mjs): Node's file system for the npm command, the caller's callbacks for the
// API and the web page. What an input may be, the messages and the flow are file_policy.cpp's; the
// host only moves bytes.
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

// The inputs open for reading, by the handle OpenRead gave: the module's own stubs are read from
// memory, what is neither a file nor a stub (a folder) opens without a host handle.
struct OpenInput {
  const EmbeddedStub* stub;
  int32_t host;
  uint32_t kind;
  uint64_t next;  // where ReadNext goes on
  bool open;
};
// A plain table grown with realloc, no object with a destructor: the C library runs the destructors
// of globals each time the host calls one of the module's exports (its malloc, to hand over a
// converted name), which would empty a vector in the middle of a pack.
OpenInput* g_inputs = nullptr;
size_t g_inputSlots = 0;

OpenInput* InputOf(FileHandle file) {
  return file >= 0 && (size_t)file < g_inputSlots && g_inputs[(size_t)file].open ? &g_inputs[(size_t)file] : nullptr;
}

int ReadInput(OpenInput* input, uint64_t position, uint8_t* buffer, size_t count, size_t* got) {
  *got = 0;
  if (input->stub != nullptr) {
    if (position < input->stub->size) *got = (size_t)std::min<uint64_t>(count, input->stub->size - position);
    memcpy(buffer, input->stub->bytes + position, *got);
    return 0;
  }
  if (input->host == NO_HANDLE) return input->kind == KIND_FOLDER ? EISDIR : 0;
  return HostReadAt(input->host, position, buffer, std::min(count, READ_CHUNK), got);
}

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

bool OpenRead(const std::string& path, FileHandle* file, FileFacts* facts, std::string* reason) {
  HostFacts host;
  OpenInput input = {nullptr, NO_HANDLE, KIND_FILE, 0, true};
  int err = Stat(path, &host);
  if (err == 0) {
    input.stub = StubAt(path);
    input.kind = host.kind;
    uint64_t size = 0;
    if (input.stub == nullptr && host.kind == KIND_FILE)
      err = HostOpenRead(path.data(), path.size(), &input.host, &size);
    host.size = input.stub != nullptr || host.kind != KIND_FILE ? host.size : size;
  }
  size_t slot = 0;
  while (err == 0 && slot < g_inputSlots && g_inputs[slot].open) ++slot;
  if (err == 0 && slot == g_inputSlots) {
    void* grown = realloc(g_inputs, (g_inputSlots + 8) * sizeof(OpenInput));
    if (grown == nullptr) {
      if (input.host != NO_HANDLE) HostClose(input.host);
      err = ENOMEM;
    } else {
      g_inputs = static_cast<OpenInput*>(grown);
      for (size_t i = g_inputSlots; i < g_inputSlots + 8; ++i) g_inputs[i].open = false;
      g_inputSlots += 8;
    }
  }
  if (err != 0) {
    *reason = strerror(err);
    return false;
  }
  FactsOf(host, facts);
  g_inputs[slot] = input;
  *file = (FileHandle)slot;
  return true;
}

bool ReadNext(FileHandle file, uint8_t* buffer, size_t count, size_t* got, std::string* reason) {
  OpenInput* input = InputOf(file);
  int err = input != nullptr ? ReadInput(input, input->next, buffer, count, got) : EBADF;
  if (err != 0) {
    *reason = strerror(err);
    return false;
  }
  input->next += *got;
  return true;
}

bool ReadFileAt(FileHandle file, uint64_t position, uint8_t* buffer, size_t count, size_t* got) {
  OpenInput* input = InputOf(file);
  return input != nullptr && ReadInput(input, position, buffer, count, got) == 0;
}

void CloseFile(FileHandle file) {
  if (OpenInput* input = InputOf(file)) {
    if (input->host != NO_HANDLE) HostClose(input->host);
    input->open = false;
  }
}

// A pipe that the host opens is read to its end; the host says when that is.
const bool READS_STREAMS = true;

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
  OpenInput* input = InputOf(file_.handle());
  if (input != nullptr && input->host != NO_HANDLE) HostPassed(input->host, position);
}

Created CreateTemporary(const std::string& destination, mode_t mode, TemporaryFile* temporary, std::string* reason) {
  std::string folder = destination.substr(0, destination.find_last_of('/') + 1);
  // A short name of its own, so a destination name of 255 bytes still leaves room for it.
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned seed = (unsigned)time(nullptr);
  int err = EEXIST;
  int32_t handle = NO_HANDLE;
  int32_t canCut = 0;
  std::string path;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[(seed = seed * 1103515245u + 12345u) / 65536 % 62];
    path = folder + ".sfxrun-pack." + suffix;
    err = HostCreate(path.data(), path.size(), (uint32_t)mode, &handle, &canCut);
  }
  if (err != 0) {
    *reason = strerror(err);
    return Created::Failed;
  }
  temporary->file = handle;
  temporary->canCut = canCut != 0;
  temporary->path = path;
  return Created::Yes;
}

bool WriteAll(FileHandle file, const uint8_t* data, size_t count, std::string* reason) {
  int err = HostWrite((int32_t)file, data, count);
  if (err != 0) *reason = strerror(err);
  return err == 0;
}

bool CutFile(FileHandle file, uint64_t size, std::string* reason) {
  int err = HostTruncate((int32_t)file, size);
  if (err != 0) *reason = strerror(err);
  return err == 0;
}

bool FinishFile(FileHandle* file, const int64_t* stamp, std::string* reason) {
  int err = HostFinish((int32_t)*file, stamp != nullptr, stamp != nullptr ? *stamp : 0);
  *file = NO_FILE;
  if (err != 0) *reason = strerror(err);
  return err == 0;
}

// The host makes the move durable where it can (Node's rename).
bool MoveIntoPlace(TemporaryFile* temporary, const std::string& destination, std::string* reason) {
  int err = HostRename(temporary->path.data(), temporary->path.size(), destination.data(), destination.size());
  if (err != 0) {
    *reason = strerror(err);
    return false;
  }
  temporary->path.clear();
  return true;
}

void RemoveTemporary(TemporaryFile* temporary) {
  if (temporary->file != NO_FILE) HostClose((int32_t)temporary->file);
  temporary->file = NO_FILE;
  if (!temporary->path.empty()) HostUnlink(temporary->path.data(), temporary->path.size());
  temporary->path.clear();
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
