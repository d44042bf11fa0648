// The builder CLI's file handling: reading inputs, a file as a byte source, an output that appears
// whole or not at all, placing extracted files. file_policy.cpp holds the flow once for every host
// (what an input may be, the messages, reading in chunks, the buffered output and its
// sync-then-rename); posix_files.cpp, windows_files.cpp (with windows_output.cpp) and
// wasm_files.cpp supply the primitives under it; names and paths are UTF-8 on all of them.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "builder/byte_io.h"

namespace sfxbuilder {

struct FileFacts {
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  mode_t mode = 0;
  uint64_t device = 0;  // with inode: the file itself, whatever path or link led to it
  uint64_t inode = 0;
};

// An open file of the host: a descriptor, a HANDLE, or the number the WebAssembly host gave it.
using FileHandle = intptr_t;
constexpr FileHandle NO_FILE = -1;

// The hidden file an output is written to before it is moved into place, as the host made it.
struct TemporaryFile {
  FileHandle file = NO_FILE;
  FileHandle lock = NO_FILE;  // where the host marks the file as in use by a handle of its own
  bool canCut = false;        // whether the file can be cut back (a host's sink may not)
  std::string path;
};

// The characters that end a folder in a path here (Windows takes either slash).
#if defined(_WIN32)
constexpr const char* PATH_SEPARATORS = "/\\";
#else
constexpr const char* PATH_SEPARATORS = "/";
#endif

// Regular files only; on failure *error says why, naming the path.
bool StatInput(const std::string& path, FileFacts* facts, std::string* error);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Up to count leading bytes of a file (fewer when it is shorter).
bool ReadHead(const std::string& path, size_t count, std::vector<uint8_t>* bytes, std::string* error);

// Facts of the file at path if one exists there (following links); false when nothing does.
bool StatExisting(const std::string& path, FileFacts* facts);
bool IsFolder(const std::string& path);
// Whether anything is at path: a file, a folder, or a link, even one that leads nowhere.
bool EntryExists(const std::string& path);

// A hidden temporary that an interrupted sfxrun-pack left beside destination and that was removed.
struct RemovedLeftover {
  std::string path;
  uint64_t size = 0;
};
// Removes the temporaries beside destination whose maker has ended, where that can be told: on
// POSIX each live one is locked by its maker; on Windows its name carries its maker's process id,
// and a process of that id that began after the file was made is another one.
void RemoveStaleTemporaries(const std::string& destination, std::vector<RemovedLeftover>* removed);

// The regular files directly inside folder, as paths folder/name, in byte order of their names.
// A folder inside it, or anything else that is not a regular file, is refused: the container is flat.
bool ListFolderFiles(const std::string& folder, std::vector<std::string>* paths, std::string* error);

class FileSource final : public ByteSource {
 public:
  ~FileSource() override;
  bool Open(const std::string& path, std::string* error);
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t count) override;
  // Whether the file at path (following links) is the very file this source reads.
  bool IsSameFile(const std::string& path) const;
  FileHandle handle() const { return file_; }

 private:
  FileHandle file_ = NO_FILE;
  uint64_t size_ = 0;
  FileFacts facts_;  // device and inode (volume and file index on Windows) of the open file
};

// An input file mapped for reading: the writer sees all of its bytes at once, while only the part
// in use stays in the process's memory (Passed lets go of what lies well behind). A file cut short
// by another program while it is mapped ends the process with a message, its output removed.
class MappedInput {
 public:
  ~MappedInput();
  // expectedSize: the size the plan was made with; a file that changed since is refused.
  bool Open(const std::string& path, uint64_t expectedSize, std::string* error);
  const uint8_t* data() const { return size_ > 0 ? static_cast<const uint8_t*>(map_) : &empty_; }
  size_t size() const { return size_; }
  // Where the input is not mapped (WebAssembly), the file to read it from instead of data().
#if defined(__wasi__)
  ByteSource* source() { return &file_; }
#else
  ByteSource* source() { return nullptr; }
#endif
  // The writer is past byte position (it may start over from 0 once).
  void Passed(uint64_t position);

 private:
  void* map_ = nullptr;
#if defined(_WIN32)
  void* mapping_ = nullptr;
#elif defined(__wasi__)
  FileSource file_;
#endif
  size_t size_ = 0;
#if !defined(__wasi__)
  uint64_t released_ = 0;
  uint64_t last_ = 0;
#endif
  static const uint8_t empty_;
};

// Written to a temporary file beside the destination, synced, then renamed over it; dropped
// (the temporary removed) unless Commit succeeds, also when the process is interrupted.
class AtomicOutput final : public ByteSink {
 public:
  ~AtomicOutput() override;
  bool Open(const std::string& destination, mode_t mode, std::string* error);
  bool Write(const uint8_t* data, size_t count) override;
  bool CanCut() const override;
  bool CutTo(uint64_t size) override;
  // stamp, when given, becomes the file's access and modification time.
  bool Commit(std::string* error, const int64_t* stamp = nullptr);
  void Discard();

 private:
  bool Flush();
  TemporaryFile temporary_;
  std::string writeError_;  // the reason the first failed write gave; later writes are refused
  std::string destination_;
  std::vector<uint8_t> buffer_;
};

// The folder this program's executable lies in, or "" if unknown.
std::string ExecutableFolder();

// Creates folder when it does not exist yet.
bool EnsureFolder(const std::string& folder, std::string* error);

// The bytes this user may still write on the volume that holds folder; false when unknown.
bool FreeSpace(const std::string& folder, uint64_t* bytes);

}  // namespace sfxbuilder
