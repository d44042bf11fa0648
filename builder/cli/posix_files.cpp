// The builder CLI's file primitives over POSIX (file_policy.h: what file_policy.cpp's flow runs on)
// and the mapped input; POSIX only. The signals that guard the temporary output are posix_signals.cpp's.
#include "builder/cli/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "builder/cli/file_policy.h"
#include "builder/cli/posix_signals.h"
#include "builder/cli/terminal.h"

namespace sfxbuilder {
namespace {

// How far behind the writer a mapped input's pages are let go: the encoder still reads the
// literals of the stretch it settles last, somewhat behind where it searches.
constexpr uint64_t MAPPED_MARGIN = 4u << 20;

// Sets access and modification time of an open file.
bool SetFileSeconds(int fd, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = (time_t)seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return futimens(fd, times) == 0;
}

void FactsOf(const struct stat& st, FileFacts* facts) {
  facts->size = (uint64_t)st.st_size;
  facts->modifiedSeconds = (int64_t)st.st_mtim.tv_sec;
  facts->mode = st.st_mode;
  facts->device = st.st_dev;
  facts->inode = st.st_ino;
}

}  // namespace

bool PathFacts(const std::string& path, FileFacts* facts, std::string* reason) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *reason = strerror(errno);
    return false;
  }
  FactsOf(st, facts);
  return true;
}

bool FolderNames(const std::string& folder, std::vector<std::string>* names, std::string* reason) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    *reason = strerror(errno);
    return false;
  }
  names->clear();
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->push_back(name);
  }
  int readErrno = errno;
  closedir(dir);
  if (readErrno != 0) {
    *reason = strerror(readErrno);
    return false;
  }
  return true;
}

bool MakeFolder(const std::string& folder, std::string* reason) {
  if (mkdir(folder.c_str(), 0755) == 0) return true;
  *reason = strerror(errno);
  return false;
}

bool OpenRead(const std::string& path, FileHandle* file, FileFacts* facts, std::string* reason) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *reason = strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  FactsOf(st, facts);
  *file = fd;
  return true;
}

bool ReadNext(FileHandle file, uint8_t* buffer, size_t count, size_t* got, std::string* reason) {
  for (;;) {
    ssize_t n = read((int)file, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = strerror(errno);
      return false;
    }
    *got = (size_t)n;
    return true;
  }
}

bool ReadFileAt(FileHandle file, uint64_t position, uint8_t* buffer, size_t count, size_t* got) {
  for (;;) {
    ssize_t n = pread((int)file, buffer, count, (off_t)position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    *got = (size_t)n;
    return true;
  }
}

void CloseFile(FileHandle file) { close((int)file); }

const bool READS_STREAMS = true;

const uint8_t MappedInput::empty_ = 0;

MappedInput::~MappedInput() {
  if (map_ != nullptr) munmap(map_, size_);
}

bool MappedInput::Open(const std::string& path, uint64_t expectedSize, std::string* error) {
  WatchSignals();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = CannotRead(path, strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || (uint64_t)st.st_size != expectedSize) {
    close(fd);
    *error = ChangedWhilePacked(path);
    return false;
  }
  size_ = (size_t)st.st_size;
  if (size_ > 0) {
    void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      *error = CannotRead(path, strerror(errno));
      close(fd);
      size_ = 0;
      return false;
    }
    map_ = map;
    madvise(map_, size_, MADV_SEQUENTIAL);
  }
  close(fd);
  return true;
}

void MappedInput::Passed(uint64_t position) {
  if (map_ == nullptr) return;
  if (position < last_) released_ = 0;  // the writer went back to the start
  last_ = position;
  uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
  uint64_t end = position > MAPPED_MARGIN ? (position - MAPPED_MARGIN) / page * page : 0;
  if (end <= released_) return;
  madvise(static_cast<uint8_t*>(map_) + released_, (size_t)(end - released_), MADV_DONTNEED);
  released_ = end;
}

Created CreateTemporary(const std::string& destination, mode_t mode, TemporaryFile* temporary, std::string* reason) {
  WatchSignals();
  // A short name of its own, so a destination name of 255 bytes still leaves room for it.
  std::string pattern = destination.substr(0, destination.find_last_of('/') + 1) + ".sfxrun-pack.XXXXXX";
  if (pattern.size() >= PENDING_PATH_CAPACITY) return Created::PathTooLong;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *reason = strerror(errno);
    return Created::Failed;
  }
  temporary->file = fd;
  temporary->canCut = true;
  temporary->path = name.data();
  SetPendingTemporary(temporary->path.c_str());
  // A lock on a description of its own, kept past the close in Commit until the rename: while it
  // is held, no other sfxrun-pack takes this file for a leftover.
  int lockFd = open(temporary->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (lockFd >= 0) flock(lockFd, LOCK_EX | LOCK_NB);
  temporary->lock = lockFd;
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, mode & ~mask);
  return Created::Yes;
}

bool WriteAll(FileHandle file, const uint8_t* data, size_t count, std::string* reason) {
  while (count > 0) {
    ssize_t n = write((int)file, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      *reason = strerror(errno);
      return false;
    }
    data += n;
    count -= (size_t)n;
  }
  return true;
}

bool CutFile(FileHandle file, uint64_t size, std::string* reason) {
  if (ftruncate((int)file, (off_t)size) != 0 || lseek((int)file, (off_t)size, SEEK_SET) != (off_t)size) {
    *reason = strerror(errno);
    return false;
  }
  return true;
}

bool FinishFile(FileHandle* file, const int64_t* stamp, std::string* reason) {
  int fd = (int)*file;
  *file = NO_FILE;
  if (stamp != nullptr) SetFileSeconds(fd, *stamp);
  if (fsync(fd) != 0) {
    *reason = strerror(errno);
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    *reason = strerror(errno);
    return false;
  }
  return true;
}

bool MoveIntoPlace(TemporaryFile* temporary, const std::string& destination, std::string* reason) {
  if (rename(temporary->path.c_str(), destination.c_str()) != 0) {
    *reason = strerror(errno);
    return false;
  }
  ClearPendingTemporary();
  temporary->path.clear();
  if (temporary->lock != NO_FILE) close((int)temporary->lock);
  temporary->lock = NO_FILE;
  // The rename itself must reach the disk, or a crash could leave neither file.
  std::string folder = destination.substr(0, destination.find_last_of('/') + 1);
  int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

void RemoveTemporary(TemporaryFile* temporary) {
  if (temporary->file != NO_FILE) close((int)temporary->file);
  temporary->file = NO_FILE;
  if (!temporary->path.empty()) unlink(temporary->path.c_str());
  temporary->path.clear();
  ClearPendingTemporary();
  if (temporary->lock != NO_FILE) close((int)temporary->lock);
  temporary->lock = NO_FILE;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void RemoveStaleTemporaries(const std::string& destination, std::vector<RemovedLeftover>* removed) {
  std::string folder = destination.substr(0, destination.find_last_of('/') + 1);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  static const char prefix[] = ".sfxrun-pack.";
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // mkstemp's six characters after the prefix, nothing else.
    if (name.size() != sizeof prefix - 1 + 6 || name.compare(0, sizeof prefix - 1, prefix) != 0) continue;
    std::string path = folder + name;
    struct stat before, opened;
    if (lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) continue;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Locked: a pack at work. Unlocked: its maker has ended, or never locked it (an sfxrun-pack
    // older than the lock); the lock is held while the file goes, so nobody else is between.
    if (fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino && opened.st_dev == before.st_dev &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0) {
      removed->push_back({path, (uint64_t)opened.st_size});
    }
    close(fd);
  }
  closedir(dir);
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string text(path, (size_t)n);
  size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? "" : text.substr(0, slash);
}

bool FreeSpace(const std::string& folder, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return false;
  *bytes = (uint64_t)info.f_bavail * (uint64_t)info.f_frsize;
  return true;
}

}  // namespace sfxbuilder
