// The CRC-32 the launcher takes in its copy, timed alone: the table path and the path Crc32Update
// picks on this processor, over chunks of the launcher's copy size, in alternating rounds so both
// meet the same machine. Prints figures; judges nothing.
// Usage: crc_speed [MiB per round] [rounds] [widest fold in bits: 512, 256, 128 or 0]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "container/crc32.h"

namespace {

// The launcher reads and checks a member 16 KiB at a time.
constexpr size_t CHUNK = 16384;

// Processor time of this thread: the figure should describe the code, not the shared machine's load.
double Now() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

using Update = uint32_t (*)(uint32_t, const void*, size_t);

// Seconds for `chunks` chunks, each continuing the checksum, as the copy does.
double Time(Update update, const uint8_t* data, size_t chunks, uint32_t* crc) {
  uint32_t c = 0;
  double start = Now();
  for (size_t i = 0; i < chunks; ++i) c = update(c, data, CHUNK);
  double seconds = Now() - start;
  *crc = c;
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? (size_t)atol(argv[1]) : 64;
  int rounds = argc > 2 ? atoi(argv[2]) : 9;
  int widest = argc > 3 ? atoi(argv[3]) : 512;
  if (mib == 0 || rounds <= 0) {
    fprintf(stderr, "usage: crc_speed [MiB per round] [rounds] [widest fold in bits: 512, 256, 128 or 0]\n");
    return 2;
  }
  Crc32LimitFold(widest);
  std::vector<uint8_t> data(CHUNK);
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = (uint8_t)(seed >> 24);
  }
  size_t chunks = (mib << 20) / CHUNK;
  double bytes = (double)chunks * CHUNK;
  std::vector<double> plain, chosen;
  for (int round = 0; round < rounds; ++round) {
    uint32_t a = 0, b = 0;
    plain.push_back(bytes / Time(Crc32UpdatePlain, data.data(), chunks, &a) / 1e6);
    chosen.push_back(bytes / Time(Crc32Update, data.data(), chunks, &b) / 1e6);
    if (a != b) {
      fprintf(stderr, "crc_speed: the two paths disagree: %08x against %08x\n", (unsigned)a, (unsigned)b);
      return 1;
    }
  }
  char path[64];
  if (Crc32FoldBits() > 0) {
    snprintf(path, sizeof path, "carry-less folding, %d bits per instruction", Crc32FoldBits());
  } else {
    snprintf(path, sizeof path, "tables (no PCLMULQDQ here)");
  }
  // A 32-bit program that the kernel runs itself sees the 64-bit kernel's machine; under qemu-i386
  // it sees i686.
  utsname system;
  const char* machine = uname(&system) == 0 ? system.machine : "?";
  printf(
      "crc_speed: %d-bit build on a kernel that says %s, %zu-byte chunks, %zu MiB per round, %d rounds, "
      "thread CPU time\n",
      (int)(sizeof(void*) * 8), machine, CHUNK, mib, rounds);
  printf("  tables:             median %8.0f MB/s, best %8.0f MB/s\n", Median(plain),
         *std::max_element(plain.begin(), plain.end()));
  printf("  Crc32Update's path: median %8.0f MB/s, best %8.0f MB/s (%s)\n", Median(chosen),
         *std::max_element(chosen.begin(), chosen.end()), path);
  printf("  250 MB at the medians: tables %.3f s, Crc32Update %.3f s\n", 250e6 / (Median(plain) * 1e6),
         250e6 / (Median(chosen) * 1e6));
  return 0;
}
