// POSIX only: the LZ expansion service (LZOpenFileA, LZInit, LZCopy, LZClose) over the lz/ stream decoder.
// No heap: handles come from a fixed table and every copy streams through fixed buffers.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lz/szdd.h"
#include "launcher/platform/posix/services.h"

#include "launcher/platform/posix/created.h"
#include "launcher/platform/posix/robust_io.h"

namespace {

constexpr int LZ_MAX_HANDLES = 16;
// Handles start well above 0 so that a raw file descriptor passed by mistake is refused.
constexpr INT LZ_HANDLE_BASE = 0x400;
// 64 KiB against 16 KiB cut the CPU time of a 25 MB file-to-file expansion by about a sixth and its
// wall time by about a fifth (a quarter of the system calls).
constexpr size_t LZ_CHUNK = 65536;
constexpr LONG LZ_LARGEST_RESULT = 0x7FFFFFFF;

enum LzHandleKind : uint8_t {
  LZ_HANDLE_FREE = 0,
  LZ_HANDLE_PLAIN,   // read as it is
  LZ_HANDLE_EXPAND,  // read through the SZDD decoder
  LZ_HANDLE_WRITE,
};

struct LzHandle {
  LzHandleKind kind;
  int fd;
  // What was read while looking for the header of a file that turned out not to be SZDD; handed
  // out before the rest, so the service needs no seek and works on pipes too.
  uint8_t head[sfxlz::SZDD_HEADER_SIZE];
  size_t headSize;
  sfxlz::SzddStreamDecoder decoder;
};

LzHandle g_lzHandles[LZ_MAX_HANDLES];
// Static rather than on the stack, so that larger buffers cost the stub no stack depth; the launcher
// runs one copy at a time.
uint8_t g_lzInput[LZ_CHUNK];
uint8_t g_lzOutput[LZ_CHUNK];

LzHandle* FindLzHandle(INT handle) {
  if (handle < LZ_HANDLE_BASE || handle >= LZ_HANDLE_BASE + LZ_MAX_HANDLES) return nullptr;
  LzHandle* entry = &g_lzHandles[handle - LZ_HANDLE_BASE];
  return entry->kind == LZ_HANDLE_FREE ? nullptr : entry;
}

int FindFreeSlot() {
  for (int i = 0; i < LZ_MAX_HANDLES; ++i) {
    if (g_lzHandles[i].kind == LZ_HANDLE_FREE) return i;
  }
  return -1;
}

void FillOfStruct(LPOFSTRUCT ofs, LPCSTR path, int error) {
  if (ofs == nullptr) return;
  memset(ofs, 0, sizeof *ofs);
  ofs->cBytes = sizeof *ofs;
  ofs->fFixedDisk = 1;
  ofs->nErrCode = static_cast<WORD>(error);
  if (path == nullptr) return;
  size_t length = strnlen(path, OFS_MAXPATHNAME - 1);
  memcpy(ofs->szPathName, path, length);
}

// Output accounting shared by both kinds of source: the result must stay a positive LONG.
bool AddToTotal(LONG* total, size_t bytes) {
  if (bytes > static_cast<size_t>(LZ_LARGEST_RESULT - *total)) return false;
  *total += static_cast<LONG>(bytes);
  return true;
}

LONG CopyPlain(LzHandle* source, int outFd) {
  uint8_t* buffer = g_lzInput;
  LONG total = 0;
  if (!AddToTotal(&total, source->headSize)) return LZERROR_BADVALUE;
  if (!PosixWriteFully(outFd, source->head, source->headSize)) return LZERROR_WRITE;
  source->headSize = 0;
  for (;;) {
    ssize_t got = PosixReadFully(source->fd, buffer, LZ_CHUNK);
    if (got < 0) return LZERROR_READ;
    if (got == 0) return total;
    if (!AddToTotal(&total, static_cast<size_t>(got))) return LZERROR_BADVALUE;
    if (!PosixWriteFully(outFd, buffer, static_cast<size_t>(got))) return LZERROR_WRITE;
  }
}

// Every fault on the source side, a read error or a stream that is cut short or runs past its
// header's length, comes back as LZERROR_READ: the caller must never take a short or padded
// file for a good one, and needs no finer distinction to refuse it.
LONG CopyExpanded(LzHandle* source, int outFd) {
  uint8_t* input = g_lzInput;
  uint8_t* output = g_lzOutput;
  LONG total = 0;
  for (;;) {
    ssize_t got = PosixReadFully(source->fd, input, LZ_CHUNK);
    if (got < 0) return LZERROR_READ;
    if (got == 0) break;
    size_t offset = 0;
    for (;;) {
      size_t consumed = 0;
      size_t produced = 0;
      sfxlz::LzError error = sfxlz::SzddStreamDecode(
          &source->decoder, input + offset, static_cast<size_t>(got) - offset, &consumed, output, LZ_CHUNK, &produced);
      offset += consumed;
      if (error != sfxlz::LzError::Ok) return LZERROR_READ;
      if (!AddToTotal(&total, produced)) return LZERROR_BADVALUE;
      if (!PosixWriteFully(outFd, output, produced)) return LZERROR_WRITE;
      // A full output buffer may leave a match half copied even when the input is used up.
      if (offset == static_cast<size_t>(got) && produced < LZ_CHUNK) break;
    }
  }
  if (sfxlz::SzddStreamFinish(&source->decoder) != sfxlz::LzError::Ok) return LZERROR_READ;
  return total;
}

// Reads the head of an open file into a free slot and makes it a reading handle: expanding for an
// SZDD header, plain for anything else. On failure the descriptor is left to the caller, with
// *error set to the errno of a failed read (0 otherwise).
INT AdoptForReading(int fd, int* error) {
  *error = 0;
  int slot = FindFreeSlot();
  if (slot < 0) return LZERROR_GLOBALLOC;
  LzHandle& entry = g_lzHandles[slot];
  ssize_t got = PosixReadFully(fd, entry.head, sizeof entry.head);
  if (got < 0) {
    *error = errno;
    return LZERROR_READ;
  }
  sfxlz::SzddHeader header;
  sfxlz::LzError parsed = sfxlz::ParseSzddHeader(entry.head, static_cast<size_t>(got), &header);
  if (parsed == sfxlz::LzError::Ok) {
    entry.kind = LZ_HANDLE_EXPAND;
    entry.headSize = 0;
    sfxlz::SzddStreamInit(&entry.decoder, header.expandedLength);
  } else if (!sfxlz::HasSzddMagic(entry.head, static_cast<size_t>(got))) {
    entry.kind = LZ_HANDLE_PLAIN;
    entry.headSize = static_cast<size_t>(got);
  } else {
    // The SZDD magic with a cut header or another compression mode: a compressed file that cannot
    // be expanded, which must not pass for the expanded content.
    return parsed == sfxlz::LzError::BadMode ? LZERROR_UNKNOWNALG : LZERROR_READ;
  }
  entry.fd = fd;
  return LZ_HANDLE_BASE + slot;
}

INT OpenForReading(LPSTR path, LPOFSTRUCT ofs) {
  if (FindFreeSlot() < 0) return LZERROR_GLOBALLOC;
  int fd = PosixOpen(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    FillOfStruct(ofs, path, errno);
    return LZERROR_BADINHANDLE;
  }
  int error = 0;
  INT handle = AdoptForReading(fd, &error);
  FillOfStruct(ofs, path, error);
  if (handle < 0) close(fd);
  return handle;
}

// The descriptor behind a file handle passed as LZ32 takes one, a 32-bit number; -1 when it is none.
int FileNumberFd(INT file) { return PosixHandleFd(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file))); }

INT OpenForWriting(LPSTR path, LPOFSTRUCT ofs) {
  int slot = FindFreeSlot();
  if (slot < 0) return LZERROR_GLOBALLOC;
  int fd = PosixOpenCreated(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    FillOfStruct(ofs, path, errno);
    return LZERROR_BADOUTHANDLE;
  }
  LzHandle& entry = g_lzHandles[slot];
  entry.kind = LZ_HANDLE_WRITE;
  entry.fd = fd;
  entry.headSize = 0;
  FillOfStruct(ofs, path, 0);
  return LZ_HANDLE_BASE + slot;
}

}  // namespace

INT PosixLZOpenFileA(LPSTR path, LPOFSTRUCT ofs, WORD style) {
  if (path == nullptr) {
    FillOfStruct(ofs, nullptr, ENOENT);
    return LZERROR_BADINHANDLE;
  }
  if (style & OF_CREATE) return OpenForWriting(path, ofs);
  // Only plain reading is offered besides creation: the access bits must say read.
  if ((style & 0x0003) != OF_READ) return LZERROR_BADVALUE;
  return OpenForReading(path, ofs);
}

INT PosixLZInit(INT file) {
  int fd = FileNumberFd(file);
  if (fd < 0) return LZERROR_BADINHANDLE;
  // LZ32 hands a file without the SZDD header back as the same number, to be read as it is; this
  // service gives it a plain handle instead, which LZCopy and LZClose treat alike. Either way the
  // file now belongs to the LZ handle and LZClose closes it; after a failure it stays the caller's.
  int error = 0;
  return AdoptForReading(fd, &error);
}

LONG PosixLZCopy(INT source, INT destination) {
  LzHandle* in = FindLzHandle(source);
  if (in == nullptr || in->kind == LZ_HANDLE_WRITE) return LZERROR_BADINHANDLE;
  // The destination is an LZ handle from LZOpenFileA's creation or, as LZ32 takes it, a file.
  LzHandle* out = FindLzHandle(destination);
  int outFd = out != nullptr ? (out->kind == LZ_HANDLE_WRITE ? out->fd : -1) : FileNumberFd(destination);
  if (outFd < 0) return LZERROR_BADOUTHANDLE;
  LONG result = in->kind == LZ_HANDLE_EXPAND ? CopyExpanded(in, outFd) : CopyPlain(in, outFd);
  // LZ32's LZCopy hands the source's time stamp on to the file it wrote; the launcher relies on
  // that for a compressed member to keep the time its entry gives.
  struct stat info;
  if (result >= 0 && fstat(in->fd, &info) == 0) {
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(outFd, times);
  }
  return result;
}

void PosixLZClose(INT handle) {
  LzHandle* entry = FindLzHandle(handle);
  if (entry == nullptr) {
    // LZ32 closes a plain file number it is given, as _lclose would.
    int fd = FileNumberFd(handle);
    if (fd >= 0) close(fd);
    return;
  }
  close(entry->fd);
  entry->kind = LZ_HANDLE_FREE;
  entry->fd = -1;
}
