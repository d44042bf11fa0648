// SZDD encoder with an exact minimum-cost parse: portable; no OS headers (uses the C++ library).
// The segments of the input go through the match finder (szdd_match.h), on a second thread for
// every other one where threads exist (szdd_threads.h), into the parse (szdd_parse.h).
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "lz/szdd_encode.h"
#include "lz/szdd_match.h"
#include "lz/szdd_parse.h"
#include "lz/szdd_threads.h"

namespace sfxlz {
namespace {

// A window over an input read piece by piece. The finder asks for its text a block at a time,
// moving forward (each segment starts again a window's length back); the literals are read later,
// in order, somewhat behind. The window keeps both; a literal that has fallen out of it (a parse
// that settled very late) is read on its own, through a small spare buffer.
class WindowInput {
 public:
  WindowInput(const SzddRead& read, uint32_t n, size_t capacity)
      : read_(read), n_(n), capacity_(capacity < 2 * TEXT_BUFFER ? 2 * TEXT_BUFFER : capacity) {}

  void Copy(uint8_t* to, size_t from, size_t count) {
    if (from < base_ || from + count > end_) Slide(from, from + count);
    memcpy(to, window_.data() + (from - base_), count);
  }

  uint8_t At(uint32_t k) {
    literal_ = k;
    if (k >= base_ && k < end_) return window_[k - base_];
    if (k < spareBase_ || k >= spareBase_ + spare_.size()) {
      spare_.resize(n_ - k < SPARE ? n_ - k : SPARE);
      spareBase_ = k;
      if (!read_(k, spare_.data(), spare_.size())) Fail(&spare_);
    }
    return spare_[k - spareBase_];
  }

  bool failed() const { return failed_; }

 private:
  static constexpr size_t SPARE = 1u << 16;

  // Holds [from, end) and as much before it, back to the last literal read, as fits.
  void Slide(size_t from, size_t end) {
    size_t keep = literal_ < from ? literal_ : from;
    if (end - keep > capacity_) keep = from;
    size_t last = keep + capacity_ < n_ ? keep + capacity_ : n_;
    std::vector<uint8_t> next(last - keep);
    size_t have = 0;  // bytes of next already in the window, from its start
    if (keep >= base_ && keep < end_) {
      have = (end_ < last ? end_ : last) - keep;
      memcpy(next.data(), window_.data() + (keep - base_), have);
    }
    if (have < next.size() && !read_(keep + have, next.data() + have, next.size() - have)) Fail(&next);
    window_.swap(next);
    base_ = keep;
    end_ = last;
  }

  // What could not be read reads as zeros, and the caller stops at its next drain.
  void Fail(std::vector<uint8_t>* bytes) {
    failed_ = true;
    std::fill(bytes->begin(), bytes->end(), 0);
  }

  const SzddRead& read_;
  const uint32_t n_;
  const size_t capacity_;
  std::vector<uint8_t> window_;
  size_t base_ = 0;
  size_t end_ = 0;
  uint32_t literal_ = 0;
  std::vector<uint8_t> spare_;
  size_t spareBase_ = 0;
  bool failed_ = false;
};

inline void CopyInput(WindowInput* in, uint8_t* to, size_t from, size_t count) { in->Copy(to, from, count); }
inline uint8_t InputAt(WindowInput* in, uint32_t k) { return in->At(k); }

}  // namespace

LzError SzddEncode(const uint8_t* in, size_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                   EncodeThreads threads) {
  return SzddEncodeDraining(in, inSize, missingChar, out, SzddDrain(), threads);
}

namespace {

// The encoder over either kind of input; whole, when given, is all of it in memory, which the
// second thread needs.
template <typename Input>
LzError Encode(Input in, const uint8_t* whole, uint32_t n, uint8_t missingChar, std::vector<uint8_t>* out,
               const SzddDrain& drain, EncodeThreads threads) {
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
    const uint32_t positions = n - 2;  // those with at least three bytes left
    const uint32_t segments = static_cast<uint32_t>((uint64_t{positions} + SEGMENT - 1) / SEGMENT);
#if defined(SFXLZ_THREADS)
    std::unique_ptr<SegmentHelper> helper;
    bool helped = threads == EncodeThreads::Two || (threads == EncodeThreads::IfCoreFree && SpareCoreLikely());
    if (helped && segments >= 2 && whole != nullptr) {
      helper.reset(new SegmentHelper(whole, n, segments));
      if (!helper->Start()) helper.reset();
    }
#else
    (void)threads;
    (void)whole;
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

}  // namespace

LzError SzddEncodeDraining(const uint8_t* in, size_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                           const SzddDrain& drain, EncodeThreads threads) {
  // Positions of the window and the input together must fit the finder's 32-bit numbering.
  if (static_cast<uint64_t>(inSize) > MAX_INPUT) return LzError::InputTooLarge;
  return Encode(in, in, static_cast<uint32_t>(inSize), missingChar, out, drain, threads);
}

LzError SzddEncodeReading(const SzddRead& read, uint64_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                          const SzddDrain& drain, size_t windowBytes) {
  if (inSize > MAX_INPUT) return LzError::InputTooLarge;
  WindowInput window(read, static_cast<uint32_t>(inSize), windowBytes);
  // A failed read shows at the next drain: the stream is not finished from made-up bytes.
  auto checked = [&](std::vector<uint8_t>* pending, uint64_t done) {
    return !window.failed() && (!drain || drain(pending, done));
  };
  LzError result =
      Encode(&window, nullptr, static_cast<uint32_t>(inSize), missingChar, out, SzddDrain(checked), EncodeThreads::One);
  return result == LzError::Ok && window.failed() ? LzError::Stopped : result;
}

}  // namespace sfxlz
