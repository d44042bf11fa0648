// Our side of the codec figures: encode, both decoders in memory, and the LZ service file to file,
// each timed inside the process. Prints figures; judges nothing and links nothing of the tests.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "launcher/platform/posix/services.h"
#include "bench/peers/bench_files.h"
#include "lz/szdd.h"
#ifndef SFXRUN_BENCH_DECODE_ONLY
#include "lz/szdd_encode.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// On a shared machine wall time counts the other users' turns too; CPU time is the code's own cost.
double CpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool WriteWhole(const char* path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

// Runs one timed round repeats times and keeps the best wall and CPU times; false as soon as a
// round fails. Short decodes are interrupted often on a busy machine, so the best round is the figure.
template <typename Round>
bool BestOfRounds(int repeats, double* seconds, double* cpu, Round round) {
  *seconds = 1e30;
  *cpu = 1e30;
  for (int i = 0; i < repeats; ++i) {
    double cpuStart = CpuNow();
    auto start = Clock::now();
    bool ok = round();
    *seconds = std::min(*seconds, SecondsSince(start));
    *cpu = std::min(*cpu, CpuNow() - cpuStart);
    if (!ok) return false;
  }
  return true;
}

// A baseline revision is built with SFXRUN_BENCH_DECODE_ONLY: only its decoders are timed, and its
// encoder's interface may differ from this one's.
#ifndef SFXRUN_BENCH_DECODE_ONLY
int Encode(const char* in, const char* out, sfxlz::EncodeThreads threads) {
  std::vector<uint8_t> input;
  if (!ReadWhole(in, &input)) return 2;
  std::vector<uint8_t> stream;
  stream.reserve(input.size() / 2 + 64);
  double cpuStart = CpuNow();
  auto start = Clock::now();
  if (sfxlz::SzddEncode(input.data(), input.size(), 0, &stream, threads) != sfxlz::LzError::Ok) return 1;
  double seconds = SecondsSince(start);
  double cpu = CpuNow() - cpuStart;
  if (!WriteWhole(out, stream.data(), stream.size())) return 2;
  printf("seconds=%.6f cpu=%.6f in=%zu out=%zu\n", seconds, cpu, input.size(), stream.size());
  return 0;
}
#endif

// Reads an SZDD stream and makes its output buffer: 0, or the exit status of the failure.
int LoadStream(const char* in, std::vector<uint8_t>* stream, sfxlz::SzddHeader* header, std::vector<uint8_t>* output) {
  if (!ReadWhole(in, stream)) return 2;
  if (sfxlz::ParseSzddHeader(stream->data(), stream->size(), header) != sfxlz::LzError::Ok) return 1;
  // Touch every output page first, so the figure is the decoder's and not the kernel's page faults.
  output->assign(header->expandedLength, 0);
  return 0;
}

// Short decodes are timed `repeats` times and the fastest run reported: on a shared machine the
// slower runs measure the other users' turns.
int Decode(const char* in, const char* out, int repeats) {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> output;
  sfxlz::SzddHeader header;
  if (int failed = LoadStream(in, &stream, &header, &output)) return failed;
  size_t produced = 0;
  double seconds = 0;
  double cpu = 0;
  bool decoded = BestOfRounds(repeats, &seconds, &cpu, [&] {
    return sfxlz::SzddDecode(stream.data(), stream.size(), output.data(), output.size(), &produced) ==
           sfxlz::LzError::Ok;
  });
  if (!decoded) return 1;
  if (!WriteWhole(out, output.data(), produced)) return 2;
  printf("seconds=%.6f cpu=%.6f in=%zu out=%zu\n", seconds, cpu, stream.size(), produced);
  return 0;
}

// The streaming decoder in memory, through 64 KiB pieces in and out as the LZ service uses it: the
// decoder's own cost, without the files.
int StreamDecode(const char* in, const char* out, int repeats) {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> output;
  sfxlz::SzddHeader header;
  if (int failed = LoadStream(in, &stream, &header, &output)) return failed;
  constexpr size_t PIECE = 65536;
  static uint8_t piece[PIECE];
  static sfxlz::SzddStreamDecoder decoder;
  size_t total = 0;
  double seconds = 0;
  double cpu = 0;
  bool decoded = BestOfRounds(repeats, &seconds, &cpu, [&] {
    size_t offset = sfxlz::SZDD_HEADER_SIZE;
    total = 0;
    sfxlz::SzddStreamInit(&decoder, header.expandedLength);
    for (;;) {
      size_t take = stream.size() - offset < PIECE ? stream.size() - offset : PIECE;
      size_t consumed = 0;
      size_t produced = 0;
      if (sfxlz::SzddStreamDecode(&decoder, stream.data() + offset, take, &consumed, piece, PIECE, &produced) !=
              sfxlz::LzError::Ok ||
          total + produced > output.size()) {
        return false;
      }
      memcpy(output.data() + total, piece, produced);
      offset += consumed;
      total += produced;
      if (take == 0 && produced == 0) break;
    }
    return sfxlz::SzddStreamFinish(&decoder) == sfxlz::LzError::Ok;
  });
  if (!decoded) return 1;
  if (!WriteWhole(out, output.data(), total)) return 2;
  printf("seconds=%.6f cpu=%.6f in=%zu out=%zu\n", seconds, cpu, stream.size(), total);
  return 0;
}

// Each run writes a new file, as the stub does in its fresh folder: the one before is removed
// outside the timed stretch.
int LzCopy(const char* in, const char* out, int repeats) {
  char source[4096];
  char destination[4096];
  snprintf(source, sizeof source, "%s", in);
  snprintf(destination, sizeof destination, "%s", out);
  double seconds = 1e30;
  double cpu = 1e30;
  LONG copied = 0;
  for (int round = 0; round < repeats; ++round) {
    unlink(destination);
    OFSTRUCT sourceInfo;
    OFSTRUCT destinationInfo;
    double cpuStart = CpuNow();
    auto start = Clock::now();
    INT from = PosixLZOpenFileA(source, &sourceInfo, OF_READ);
    INT to = PosixLZOpenFileA(destination, &destinationInfo, OF_CREATE);
    copied = PosixLZCopy(from, to);
    PosixLZClose(from);
    PosixLZClose(to);
    seconds = std::min(seconds, SecondsSince(start));
    cpu = std::min(cpu, CpuNow() - cpuStart);
    if (copied < 0) return 1;
  }
  printf("seconds=%.6f cpu=%.6f out=%ld\n", seconds, cpu, static_cast<long>(copied));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef SFXRUN_BENCH_DECODE_ONLY
  if (argc == 4 && strcmp(argv[1], "encode") == 0) return Encode(argv[2], argv[3], sfxlz::EncodeThreads::IfCoreFree);
  if (argc == 4 && strcmp(argv[1], "encode-one-thread") == 0)
    return Encode(argv[2], argv[3], sfxlz::EncodeThreads::One);
  if (argc == 4 && strcmp(argv[1], "encode-two-threads") == 0)
    return Encode(argv[2], argv[3], sfxlz::EncodeThreads::Two);
#endif
  int repeats = argc == 5 ? atoi(argv[4]) : 1;
  if (repeats < 1 || repeats > 1000) repeats = 1;
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3], repeats);
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "stream") == 0) return StreamDecode(argv[2], argv[3], repeats);
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "lzcopy") == 0) return LzCopy(argv[2], argv[3], repeats);
  fprintf(stderr,
          "usage: bench_szdd encode|encode-one-thread|encode-two-threads IN OUT, or decode|stream|lzcopy IN OUT "
          "[REPEATS]\n");
  return 2;
}
