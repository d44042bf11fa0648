// The file layer's policy, once for every host: what an input and a folder input may be, what is
// refused, and the words for it (file_policy.h); portable, no OS headers, over the hosts' primitives.
#include "builder/cli/file_policy.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>

namespace sfxbuilder {
namespace {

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
  std::string prefix = strchr(PATH_SEPARATORS, folder.back()) != nullptr ? folder : folder + "/";
  paths->clear();
  for (const std::string& name : names) {
    std::string path = prefix + name;
    FileFacts facts;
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

}  // namespace sfxbuilder
