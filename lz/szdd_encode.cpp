// SZDD encoder with an exact minimum-cost parse: portable; no OS headers (uses the C++ library).
// The segments of the input go through the match finder (szdd_match.h), on a second thread for
// every other one where threads exist (szdd_threads.h), into the parse (szdd_parse.h).
#include <memory>
#include <vector>

#include "lz/szdd_encode.h"
#include "lz/szdd_match.h"
#include "lz/szdd_parse.h"
#include "lz/szdd_threads.h"

namespace sfxlz {

LzError SzddEncode(const uint8_t* in, size_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                   EncodeThreads threads) {
  return SzddEncodeDraining(in, inSize, missingChar, out, SzddDrain(), threads);
}

LzError SzddEncodeDraining(const uint8_t* in, size_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                           const SzddDrain& drain, EncodeThreads threads) {
  // Positions of the window and the input together must fit the finder's 32-bit numbering.
  if (static_cast<uint64_t>(inSize) > MAX_INPUT) return LzError::InputTooLarge;
  const uint32_t n = static_cast<uint32_t>(inSize);
  size_t start = out->size();
  out->resize(start + SZDD_HEADER_SIZE);
  WriteSzddHeader(out->data() + start, missingChar, n);
  if (n == 0) return LzError::Ok;
  // Drained, the stream never grows far: room for a few segments' output is enough.
  out->reserve(drain ? start + SZDD_HEADER_SIZE + 4 * SEGMENT : start + SZDD_HEADER_SIZE + n + n / 8 + 1);

  MatchTables& tables = ReusedTables();
  ItemWriter writer(in, out);
  ForwardParse parse(&tables, &writer);
  // cost[1] and cost[2] need no match; cost[j + 3] needs the matches up to j.
  for (uint32_t m = 1; m <= n && m < MATCH_MIN; ++m) parse.Advance(m);
  auto take = [&](uint32_t j, unsigned length, uint32_t distance) {
    parse.AddMatch(j, length, distance);
    parse.Advance(j + MATCH_MIN);
  };
  if (n >= MATCH_MIN) {
    const uint32_t positions = n - 2;   // those with at least three bytes left
    const uint32_t segments = static_cast<uint32_t>((uint64_t{positions} + SEGMENT - 1) / SEGMENT);
#if defined(SFXLZ_THREADS)
    std::unique_ptr<SegmentHelper> helper;
    bool helped = threads == EncodeThreads::Two || (threads == EncodeThreads::IfCoreFree && SpareCoreLikely());
    if (helped && segments >= 2) {
      helper.reset(new SegmentHelper(in, n, segments));
      if (!helper->Start()) helper.reset();
    }
#else
    (void)threads;
#endif
    for (uint32_t s = 0; s < segments; ++s) {
      uint32_t first = s * SEGMENT;
      uint32_t end = SegmentEnd(s, positions);
      bool found = false;
#if defined(SFXLZ_THREADS)
      if (helper && s % 2 == 1) {
        helper->Take(s, [&](const uint32_t* results) {
          for (uint32_t j = first; j < end; ++j) {
            uint32_t result = results[j - first];
            take(j, result >> 16, result & 0xFFFF);
          }
        });
        found = true;
      }
#endif
      if (!found) FindMatches(in, n, first, end, &tables, take);
      if (drain && !drain(out, end)) return LzError::Stopped;
    }
  }
  parse.Finish(n);
  writer.Flush();
  return LzError::Ok;
}

}  // namespace sfxlz
