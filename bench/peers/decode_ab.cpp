// Our two decoders against a baseline revision's (and libmspack's in memory, where it was built
// in), in one process: each round runs the decodes of one stream back to back (the order turning
// from round to round) and times each by the thread's CPU time. Separate processes of the same program differ in speed by up to 40 % on a
// shared virtual machine, a difference that lasts as long as the process; within one process old
// and new meet the same conditions, so the per-round ratio is the figure. Prints figures; judges
// nothing.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "bench/peers/bench_files.h"
#include "lz/szdd.h"
#include "bench/peers/stream_pieces.h"
#if SFXRUN_BENCH_MSPACK
#include "mspack_memory.h"
#endif

extern "C" int SfxrunBaselineDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity);
extern "C" int SfxrunBaselineStream(const uint8_t* in, size_t inSize, uint8_t* out, size_t total, size_t piece);

namespace {

// The LZ service's buffer size: the streaming decoder is timed as the stub uses it.
constexpr size_t PIECE = 65536;

double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_decode_ab STREAM ROUNDS\n");
    return 2;
  }
  std::vector<uint8_t> in;
  sfxlz::SzddHeader header;
  if (!ReadWhole(argv[1], &in) || sfxlz::ParseSzddHeader(in.data(), in.size(), &header) != sfxlz::LzError::Ok) {
    fprintf(stderr, "bench_decode_ab: cannot read %s as an SZDD stream\n", argv[1]);
    return 2;
  }
  const int rounds = std::max(1, atoi(argv[2]));
  const size_t total = header.expandedLength;
  // Every output page is touched before the first timed decode.
  std::vector<uint8_t> ours(total + 1, 0), theirs(total + 1, 0);
  enum { OURS_WHOLE, BASE_WHOLE, OURS_STREAM, BASE_STREAM, MSPACK, KINDS };
#if SFXRUN_BENCH_MSPACK
  MspackMemory* mspack = MspackMemoryOpen();
  if (mspack == nullptr) {
    fprintf(stderr, "bench_decode_ab: libmspack made no decompressor\n");
    return 2;
  }
  std::vector<uint8_t> theirsMspack(total + 1, 0);
  const int kinds = KINDS;
#else
  const int kinds = MSPACK;
#endif
  std::vector<double> seconds[KINDS];
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kinds; ++k) {
      const int which = (k + round) % kinds;
      const double start = ThreadCpu();
      bool ok = false;
      size_t produced = 0;
      switch (which) {
        case OURS_WHOLE:
          ok = sfxlz::SzddDecode(in.data(), in.size(), ours.data(), total, &produced) == sfxlz::LzError::Ok;
          break;
        case BASE_WHOLE: ok = SfxrunBaselineDecode(in.data(), in.size(), theirs.data(), total) == 0; break;
        case OURS_STREAM: ok = StreamThroughPieces(in.data(), in.size(), ours.data(), total, PIECE); break;
        case BASE_STREAM: ok = SfxrunBaselineStream(in.data(), in.size(), theirs.data(), total, PIECE) == 0; break;
#if SFXRUN_BENCH_MSPACK
        case MSPACK:
          ok = MspackMemoryExpand(mspack, in.data(), in.size(), theirsMspack.data(), total, &produced) == 0 &&
               produced == total;
          break;
#endif
      }
      seconds[which].push_back(ThreadCpu() - start);
      if (!ok) {
        fprintf(stderr, "bench_decode_ab: a decoder refused %s\n", argv[1]);
        return 1;
      }
    }
    if (memcmp(ours.data(), theirs.data(), total) != 0
#if SFXRUN_BENCH_MSPACK
        || memcmp(ours.data(), theirsMspack.data(), total) != 0
#endif
    ) {
      fprintf(stderr, "bench_decode_ab: the decoders disagree on %s\n", argv[1]);
      return 1;
    }
  }
  // The median over the rounds of how many times longer `slower` took than `faster`.
  auto medianRatio = [&](int slower, int faster) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) ratios.push_back(seconds[slower][round] / seconds[faster][round]);
    return Median(ratios);
  };
  auto best = [&](int which) {
    return static_cast<double>(total) / 1e6 / *std::min_element(seconds[which].begin(), seconds[which].end());
  };
  printf("whole_ratio=%.4f stream_ratio=%.4f whole=%.1f whole_base=%.1f stream=%.1f stream_base=%.1f",
         medianRatio(BASE_WHOLE, OURS_WHOLE), medianRatio(BASE_STREAM, OURS_STREAM), best(OURS_WHOLE), best(BASE_WHOLE),
         best(OURS_STREAM), best(BASE_STREAM));
#if SFXRUN_BENCH_MSPACK
  printf(" mspack=%.1f whole_mspack_ratio=%.4f stream_mspack_ratio=%.4f", best(MSPACK), medianRatio(MSPACK, OURS_WHOLE),
         medianRatio(MSPACK, OURS_STREAM));
  MspackMemoryClose(mspack);
#endif
  printf(" out=%zu\n", total);
  return 0;
}
