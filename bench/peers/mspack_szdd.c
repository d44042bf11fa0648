/* The libmspack side of the decode figures: its SZDD decompressor, memory to memory or file to file,
 * timed inside the process. Only libmspack's public API; no code of ours is linked. */
#include <mspack.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "mspack_memory.h"

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* CPU time as well as wall time: on a shared machine the wall clock also counts other users' turns. */
static double CpuNow(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A whole file in memory. */
struct MemBuffer {
  unsigned char* data;
  size_t size;
};

static int ReadWhole(const char* path, struct MemBuffer* out) {
  FILE* file = fopen(path, "rb");
  long size;
  if (file == NULL) return 0;
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fseek(file, 0, SEEK_SET);
  out->data = malloc((size_t)size + 1);
  out->size = (size_t)size;
  if (out->data == NULL || fread(out->data, 1, (size_t)size, file) != (size_t)size) {
    fclose(file);
    return 0;
  }
  fclose(file);
  return 1;
}

/* Timed `repeats` times, the fastest run reported, as our side does: one decode is shorter than
 * the turns other users of a shared machine take. */
static int Memory(const char* in, const char* out, int repeats) {
  struct MemBuffer input;
  struct MspackMemory* memory;
  unsigned char* output;
  size_t expanded, produced = 0;
  double start, seconds = 1e30, cpuStart, cpu = 1e30;
  int error = 0, round;
  FILE* file;
  if (!ReadWhole(in, &input) || input.size < 14) return 2;
  expanded = (size_t)input.data[10] | (size_t)input.data[11] << 8 | (size_t)input.data[12] << 16 |
             (size_t)input.data[13] << 24;
  output = malloc(expanded + 1);
  if (output == NULL) return 2;
  memset(output, 0, expanded); /* page faults before the clock starts, as on our side */
  memory = MspackMemoryOpen();
  if (memory == NULL) return 2;
  for (round = 0; round < repeats && error == 0; ++round) {
    cpuStart = CpuNow();
    start = Now();
    error = MspackMemoryExpand(memory, input.data, input.size, output, expanded, &produced);
    if (Now() - start < seconds) seconds = Now() - start;
    if (CpuNow() - cpuStart < cpu) cpu = CpuNow() - cpuStart;
  }
  MspackMemoryClose(memory);
  if (error != 0) return 1;
  file = fopen(out, "wb");
  if (file == NULL || fwrite(output, 1, produced, file) != produced || fclose(file) != 0) return 2;
  printf("seconds=%.6f cpu=%.6f out=%zu\n", seconds, cpu, produced);
  return 0;
}

static int Files(const char* in, const char* out) {
  struct msszdd_decompressor* szdd = mspack_create_szdd_decompressor(NULL);
  double start, seconds, cpuStart, cpu;
  int error;
  if (szdd == NULL) return 2;
  cpuStart = CpuNow();
  start = Now();
  error = szdd->decompress(szdd, in, out);
  seconds = Now() - start;
  cpu = CpuNow() - cpuStart;
  mspack_destroy_szdd_decompressor(szdd);
  if (error != MSPACK_ERR_OK) return 1;
  printf("seconds=%.6f cpu=%.6f\n", seconds, cpu);
  return 0;
}

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "memory") == 0) {
    int repeats = argc == 5 ? atoi(argv[4]) : 1;
    return Memory(argv[2], argv[3], repeats < 1 || repeats > 1000 ? 1 : repeats);
  }
  if (argc == 4 && strcmp(argv[1], "files") == 0) return Files(argv[2], argv[3]);
  fprintf(stderr, "usage: bench_mspack memory|files IN OUT\n");
  return 2;
}
