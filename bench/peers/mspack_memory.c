/* libmspack's SZDD decompressor over buffers in memory (see mspack_memory.h). */
#include "mspack_memory.h"

#include <mspack.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A file in memory: libmspack opens files by name, so the name handed to it is the address of one
 * of these, and this I/O layer reads and writes the buffers instead of the disk. */
struct MemFile {
  unsigned char* data;
  size_t size; /* bytes in data (input) or written so far (output) */
  size_t capacity;
  size_t pos;
};

static struct mspack_file* MemOpen(struct mspack_system* self, const char* name, int mode) {
  struct MemFile* file = (struct MemFile*)(void*)name;
  (void)self;
  file->pos = 0;
  if (mode == MSPACK_SYS_OPEN_WRITE) file->size = 0;
  return (struct mspack_file*)file;
}

static void MemClose(struct mspack_file* file) { (void)file; }

static int MemRead(struct mspack_file* handle, void* buffer, int bytes) {
  struct MemFile* file = (struct MemFile*)handle;
  size_t left = file->size - file->pos;
  size_t take = (size_t)bytes < left ? (size_t)bytes : left;
  memcpy(buffer, file->data + file->pos, take);
  file->pos += take;
  return (int)take;
}

static int MemWrite(struct mspack_file* handle, void* buffer, int bytes) {
  struct MemFile* file = (struct MemFile*)handle;
  if (file->pos + (size_t)bytes > file->capacity) return -1;
  /* libmspack's LZSS writes one byte per call; a plain store keeps our I/O layer out of its figure. */
  if (bytes == 1)
    file->data[file->pos] = *(const unsigned char*)buffer;
  else
    memcpy(file->data + file->pos, buffer, (size_t)bytes);
  file->pos += (size_t)bytes;
  if (file->pos > file->size) file->size = file->pos;
  return bytes;
}

static int MemSeek(struct mspack_file* handle, off_t offset, int mode) {
  struct MemFile* file = (struct MemFile*)handle;
  off_t base = mode == MSPACK_SYS_SEEK_START ? 0 : mode == MSPACK_SYS_SEEK_CUR ? (off_t)file->pos : (off_t)file->size;
  off_t target = base + offset;
  if (target < 0 || (size_t)target > file->size) return -1;
  file->pos = (size_t)target;
  return 0;
}

static off_t MemTell(struct mspack_file* handle) { return (off_t)((struct MemFile*)handle)->pos; }

static void MemMessage(struct mspack_file* file, const char* format, ...) {
  va_list args;
  (void)file;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}

static void* MemAlloc(struct mspack_system* self, size_t bytes) {
  (void)self;
  return malloc(bytes);
}
static void MemFree(void* p) { free(p); }
static void MemCopy(void* src, void* dest, size_t bytes) { memcpy(dest, src, bytes); }

static struct mspack_system memSystem = {MemOpen,    MemClose, MemRead, MemWrite, MemSeek, MemTell,
                                         MemMessage, MemAlloc, MemFree, MemCopy,  NULL};

struct MspackMemory {
  struct msszdd_decompressor* szdd;
};

struct MspackMemory* MspackMemoryOpen(void) {
  struct MspackMemory* memory = malloc(sizeof *memory);
  if (memory == NULL) return NULL;
  memory->szdd = mspack_create_szdd_decompressor(&memSystem);
  if (memory->szdd == NULL) {
    free(memory);
    return NULL;
  }
  return memory;
}

int MspackMemoryExpand(struct MspackMemory* memory, const unsigned char* in, size_t inSize, unsigned char* out,
                       size_t capacity, size_t* produced) {
  struct MemFile input, output;
  int error;
  input.data = (unsigned char*)in;
  input.size = input.capacity = inSize;
  input.pos = 0;
  output.data = out;
  output.capacity = capacity;
  output.size = output.pos = 0;
  error = memory->szdd->decompress(memory->szdd, (const char*)(void*)&input, (const char*)(void*)&output);
  *produced = output.size;
  return error == MSPACK_ERR_OK ? 0 : 1;
}

void MspackMemoryClose(struct MspackMemory* memory) {
  if (memory == NULL) return;
  mspack_destroy_szdd_decompressor(memory->szdd);
  free(memory);
}
