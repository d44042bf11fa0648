// The file layer's portable half under files.h: what each host's primitives must supply (declared
// here, defined in posix_files.cpp, windows_files.cpp and wasm_files.cpp), and the messages every
// host words the same way; no OS headers, so a host's file holds primitives and never a rule or a
// flow of its own.
#pragma once

#include <string>
#include <vector>

#include "builder/cli/files.h"

namespace sfxbuilder {

// The primitives. reason: the system's words for a failure, as strerror gives them.
// Facts of the file at path (following links); false, with a reason, when it cannot be stat-ed.
bool PathFacts(const std::string& path, FileFacts* facts, std::string* reason);
// The names inside folder but "." and "..", in whatever order the system gives them.
bool FolderNames(const std::string& folder, std::vector<std::string>* names, std::string* reason);
bool MakeFolder(const std::string& folder, std::string* reason);

// Opens path for reading, with the facts of what was opened: a folder or a device may open too,
// and is then not regular. Each handle opened is closed with CloseFile.
bool OpenRead(const std::string& path, FileHandle* file, FileFacts* facts, std::string* reason);
// Reads up to count bytes from where the last read ended; *got is 0 at the end of the file.
bool ReadNext(FileHandle file, uint8_t* buffer, size_t count, size_t* got, std::string* reason);
// Reads up to count bytes at position without moving where ReadNext goes on.
bool ReadFileAt(FileHandle file, uint64_t position, uint8_t* buffer, size_t count, size_t* got);
void CloseFile(FileHandle file);
// Whether a file that is not regular (a pipe) may be read whole: where it may not, a device could
// give bytes without end.
extern const bool READS_STREAMS;

enum class Created { Yes, PathTooLong, Failed };
// Makes a new hidden file beside destination, the same volume so that the move is a rename, and
// marks it for removal should the process be interrupted; mode the permissions it gets where the
// host has them.
Created CreateTemporary(const std::string& destination, mode_t mode, TemporaryFile* temporary, std::string* reason);
// Writes all of count bytes or fails.
bool WriteAll(FileHandle file, const uint8_t* data, size_t count, std::string* reason);
// Cuts the file to size and writes on from there.
bool CutFile(FileHandle file, uint64_t size, std::string* reason);
// Sets the access and modification time to *stamp when it is given, syncs the data and closes the
// file, which is closed (*file NO_FILE) whatever fails.
bool FinishFile(FileHandle* file, const int64_t* stamp, std::string* reason);
// Moves the finished temporary over destination so that the move itself is durable; the file is no
// longer pending once it has moved.
bool MoveIntoPlace(TemporaryFile* temporary, const std::string& destination, std::string* reason);
// Closes what is still open of the temporary and removes it; nothing pending afterwards.
void RemoveTemporary(TemporaryFile* temporary);

// The messages.
std::string CannotRead(const std::string& path, const std::string& reason);
std::string NotRegularFile(const std::string& path);
std::string ChangedWhilePacked(const std::string& path);
std::string CannotWrite(const std::string& path, const std::string& reason);
std::string CannotCreate(const std::string& path, const std::string& reason);
std::string CannotCreateBeside(const std::string& destination, const std::string& reason);
std::string OutputPathTooLong(const std::string& destination);

}  // namespace sfxbuilder
