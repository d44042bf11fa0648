// POSIX only: the file services (paths, files, folders, the temporary folder) over POSIX calls.
#include "launcher/platform/posix/real.h"

#include "launcher/platform/posix/created.h"
#include "launcher/platform/posix/robust_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

DWORD RealGetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    FailWithErrno();
    return 0;
  }
  // Cut to the buffer the way Windows does: NUL-terminated, the full size returned.
  if ((DWORD)n >= size) {
    memcpy(buffer, path, size - 1);
    buffer[size - 1] = 0;
    g_posixLastError = ERROR_INSUFFICIENT_BUFFER;
    return size;
  }
  memcpy(buffer, path, (size_t)n);
  buffer[n] = 0;
  return (DWORD)n;
}

HANDLE RealCreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  int flags = O_CLOEXEC;
  bool reading = (access & GENERIC_READ) != 0;
  bool writing = (access & GENERIC_WRITE) != 0;
  flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  if (disposition == CREATE_ALWAYS) {
    flags |= O_CREAT | O_TRUNC;
  } else if (disposition != OPEN_EXISTING) {
    g_posixLastError = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  int fd;
  if (disposition == CREATE_ALWAYS) {
    fd = PosixOpenCreated(path, flags);
  } else {
    fd = PosixOpen(path, flags, 0666);
  }
  if (fd < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  // Windows opens no folder as a file; neither do we.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    g_posixLastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  return PosixFileHandle(fd);
}

namespace {

// The descriptor for a read or a write, with the count of bytes moved set to 0 first; -1, with
// the last error, when the handle is no file's.
int TransferFd(HANDLE file, LPDWORD count) {
  if (count != nullptr) *count = 0;
  int fd = PosixHandleFd(file);
  if (fd < 0) g_posixLastError = ERROR_INVALID_HANDLE;
  return fd;
}

// Reports the count of bytes moved, and a failure with the errno that ended the transfer.
BOOL EndTransfer(bool done, size_t total, LPDWORD count) {
  if (count != nullptr) *count = (DWORD)total;
  return done ? TRUE : FailWithErrno();
}

}  // namespace

BOOL RealReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED) {
  int fd = TransferFd(file, countRead);
  if (fd < 0) return FALSE;
  // Like a disk file on Windows: the full count unless the end of the file comes first.
  size_t total = 0;
  bool done = PosixReadFully(fd, buffer, count, &total) >= 0;
  return EndTransfer(done, total, countRead);
}

BOOL RealWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED) {
  int fd = TransferFd(file, countWritten);
  if (fd < 0) return FALSE;
  size_t total = 0;
  bool whole = PosixWriteFully(fd, buffer, count, &total);
  return EndTransfer(whole, total, countWritten);
}

DWORD RealSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  int fd = PosixHandleFd(file);
  if (fd < 0) {
    g_posixLastError = ERROR_INVALID_HANDLE;
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = distanceHigh != nullptr ? (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance)
                                         : (int64_t)distance;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    g_posixLastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  // lseek refuses a position before the start and leaves the old one, as Windows does.
  off_t position = lseek(fd, (off_t)move, whence);
  if (position < 0) {
    g_posixLastError = errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = (LONG)((uint64_t)position >> 32);
  return (DWORD)(uint64_t)position;
}

DWORD RealGetFileSize(HANDLE file, LPDWORD sizeHigh) {
  int fd = PosixHandleFd(file);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    g_posixLastError = ERROR_INVALID_HANDLE;
    return 0xFFFFFFFFu;
  }
  if (sizeHigh != nullptr) *sizeHigh = (DWORD)((uint64_t)info.st_size >> 32);
  return (DWORD)(uint64_t)info.st_size;
}

namespace {

struct timespec TimespecFromFileTime(const FILETIME* time) {
  struct timespec result;
  if (time == nullptr) {
    result.tv_sec = 0;
    result.tv_nsec = UTIME_OMIT;
    return result;
  }
  int64_t ticks = (int64_t)(((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime);
  int64_t sinceEpoch = ticks - 116444736000000000LL;
  int64_t seconds = sinceEpoch / 10000000;
  int64_t rest = sinceEpoch % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds -= 1;
  }
  result.tv_sec = (time_t)seconds;
  result.tv_nsec = (long)(rest * 100);
  return result;
}

}  // namespace

BOOL RealSetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
  int fd = PosixHandleFd(file);
  if (fd < 0) {
    g_posixLastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  // POSIX keeps no settable creation time; access and modification are what a listing shows.
  struct timespec times[2] = {TimespecFromFileTime(access), TimespecFromFileTime(write)};
  if (futimens(fd, times) != 0) return FailWithErrno();
  return TRUE;
}

// A temporary folder that another user can change lets that user swap the fresh work folder for a
// link between its creation and the members' writes: the run would then write into, start from and
// clean up the link's target. Such a folder is as unusable as none: writable by others without the
// sticky bit (which keeps them from renaming or removing what is not theirs), or owned by a user
// other than this one and root, as when root runs a container with a user's TMPDIR. A folder that
// cannot be examined is left to the calls that use it.
static bool OthersCanChange(const char* folder) {
  struct stat info;
  if (stat(folder, &info) != 0) return false;
  if (info.st_uid != geteuid() && info.st_uid != 0) return true;
  return (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
}

DWORD RealGetTempPathA(DWORD size, LPSTR buffer) {
  const char* folder = PosixTempFolder();
  if (OthersCanChange(folder)) {
    g_posixLastError = ERROR_ACCESS_DENIED;
    return 0;
  }
  size_t length = strlen(folder);
  bool addSlash = folder[length - 1] != '/';
  size_t needed = length + (addSlash ? 1 : 0);
  // As on Windows: too small a buffer gets nothing, and the answer is the size it would need.
  if (needed + 1 > size) return (DWORD)(needed + 1);
  memcpy(buffer, folder, length);
  if (addSlash) buffer[length] = '/';
  buffer[needed] = 0;
  return (DWORD)needed;
}

DWORD RealGetFileAttributesA(LPCSTR path) {
  // lstat: anything under the name, a dangling link included, makes the name taken.
  struct stat info;
  if (lstat(path, &info) != 0) {
    FailWithErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL RealCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  // Private to the user (mode 0700): the temporary folder is shared by everyone on the machine.
  return PosixMakeFolderNoted(path) == 0 ? TRUE : FailWithErrno();
}

BOOL RealRemoveDirectoryA(LPCSTR path) { return PosixRemoveFolderNoted(path) == 0 ? TRUE : FailWithErrno(); }
BOOL RealDeleteFileA(LPCSTR path) { return PosixDeleteFileNoted(path) == 0 ? TRUE : FailWithErrno(); }
