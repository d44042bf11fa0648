// The file layer's policy under files.h: what each host's primitives must supply (declared here,
// defined in posix_files.cpp, windows_files.cpp and wasm_files.cpp), and the messages every host
// words the same way; no OS headers, so a host's file holds primitives and never a rule of its own.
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

// The messages.
std::string CannotRead(const std::string& path, const std::string& reason);
std::string NotRegularFile(const std::string& path);
std::string ChangedWhilePacked(const std::string& path);
std::string CannotWrite(const std::string& path, const std::string& reason);
std::string CannotCreate(const std::string& path, const std::string& reason);
std::string CannotCreateBeside(const std::string& destination, const std::string& reason);
std::string OutputPathTooLong(const std::string& destination);

}  // namespace sfxbuilder
