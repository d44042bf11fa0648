// The SZDD encoder's parse: the exact minimum-cost choice of literals and matches, settled and
// written as the match finder goes. Private to the encoder (included only by szdd_encode.cpp).
#pragma once

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <vector>

#include "lz/szdd.h"
#include "lz/szdd_match.h"

namespace sfxlz {
namespace {

constexpr uint32_t LITERAL_BITS = 9;
constexpr uint32_t MATCH_BITS = 17;

// Items go out as they are settled, a group at a time: a control byte (least significant bit
// first, a set bit a literal) and its eight items.
template <typename Input>
class ItemWriter {
 public:
  ItemWriter(Input in, std::vector<uint8_t>* out) : in_(in), out_(out) {}

  void Literal(uint32_t k) {
    group_[0] |= static_cast<uint8_t>(1u << items_);
    group_[used_++] = InputAt(in_, k);
    Next();
  }

  void Match(uint32_t k, unsigned length, uint32_t distance) {
    // The window position of the source byte: positions are absolute in the ring, and the source
    // may lie in the initial spaces (k < distance) or overlap the bytes being written.
    uint32_t position = (k - distance + SZDD_FIRST_POSITION) & (WINDOW - 1);
    group_[used_++] = MatchFirstByte(position);
    group_[used_++] = MatchSecondByte(position, length);
    Next();
  }

  // The last group, however many items it has.
  void Flush() {
    if (items_ != 0) out_->insert(out_->end(), group_, group_ + used_);
    items_ = 0;
    used_ = 1;
    group_[0] = 0;
  }

 private:
  void Next() {
    if (++items_ == GROUP_ITEMS) Flush();
  }

  Input in_;
  std::vector<uint8_t>* out_;
  uint8_t group_[GROUP_MAX_INPUT] = {};
  unsigned used_ = 1;
  unsigned items_ = 0;
};

// The cheapest parse, worked out front to back while the match finder runs, so that nothing the
// size of the input is kept: cost[m] is the fewest bits that encode the first m input bytes, and
// step[m] the length of the last item of such an encoding. A stream's size is its bit count
// rounded up to whole bytes, so the fewest bits give the fewest bytes.
//
// The matches that can end at m start at the j in [m-18, m-3] whose longest match reaches m, and
// every match costs the same 17 bits, so the best one comes from the cheapest such cost[j]. The
// sixteen candidates are compared at once as 16-bit keys: cost[j] - cost[m-1] fits easily (one
// literal more or less per byte bounds it to -153 .. 17), so the costs are kept modulo 2^16.
//
// Ties go to the latest start. Then the backward chains of step from neighbouring positions meet
// soon, and once every chain from the last 18 positions has passed one position, the parse up to
// it is settled (the final encoding's chain passes through one of them) and is written out.
template <typename Writer>
class ForwardParse {
 public:
  ForwardParse(MatchTables* tables, Writer* writer) : tables_(tables), writer_(writer) {
    if (tables_->step.size() < REGION) {
      tables_->step.assign(REGION, 0);
      tables_->distance.assign(REGION, 0);
    }
    step_ = tables_->step.data();
    distance_ = tables_->distance.data();
    capacity_ = static_cast<uint32_t>(tables_->step.size());
    // Positions before the input have no match, so whatever cost they show is never chosen.
    for (int16_t& length : longest_) length = 0;
    for (uint16_t& cost : cost_) cost = 0;
#if defined(__SSE2__)
    lengths_[0] = lengths_[1] = costs_[0] = costs_[1] = _mm_setzero_si128();
#elif defined(__wasm_simd128__)
    lengths_[0] = lengths_[1] = costs_[0] = costs_[1] = wasm_i16x8_splat(0);
#endif
  }

  // The longest match at input position j, once the finder has it: needed before Advance(j + 3).
  void AddMatch(uint32_t j, unsigned length, uint32_t distance) {
    int16_t reach = static_cast<int16_t>(length >= MATCH_MIN ? length : 0);
    longest_[j % RING] = reach;
    distance_[j - settled_] = static_cast<uint16_t>(distance);
  }

  // Computes cost[m] and step[m]; every match starting at or before m - 3 must be known.
  void Advance(uint32_t m) {
    if (m - settled_ + 1 >= capacity_) Grow();
    int key = m >= MATCH_MIN ? CheapestMatchStart(m) : NO_CANDIDATE;
    // key / 32 is cost[j] - cost[m-1]; the match wins when it undercuts a literal (9 bits) after
    // its own 17. No candidate reads as +1023.
    int difference = key >> 5;
    unsigned chosen = 1;
    uint32_t cost = last_ + LITERAL_BITS;
    if (difference + static_cast<int>(MATCH_BITS) < static_cast<int>(LITERAL_BITS)) {
      chosen = static_cast<unsigned>(key & 31) + 1;
      cost = last_ + static_cast<uint32_t>(difference + static_cast<int>(MATCH_BITS));
    }
    last_ = cost;
    cost_[m % RING] = static_cast<uint16_t>(cost);
    step_[m - settled_] = static_cast<uint8_t>(chosen);
    if (m - settled_ >= nextCheck_) TrySettle(m);
  }

  // After the last position: writes what is still open.
  void Finish(uint32_t n) {
    if (n > settled_) WriteUpTo(n, n + 1);
    // An input whose chains did not meet for long grew the arrays; the next call starts small.
    if (capacity_ > 4 * REGION) {
      std::vector<uint8_t>().swap(tables_->step);
      std::vector<uint16_t>().swap(tables_->distance);
    }
  }

 private:
  static constexpr uint32_t RING = 32;
  static constexpr uint32_t REGION = 1u << 15;
  static constexpr int NO_CANDIDATE = 0x7FFF;

  // The least key (cost[j] - cost[m-1]) * 32 + (m-1-j) over the j in [m-18, m-3] whose match
  // reaches m: the cheapest start, the latest among equals; NO_CANDIDATE when there is none.
  // Called once for every m from 3 on, in order.
  int CheapestMatchStart(uint32_t m) {
    const uint32_t j = m - MATCH_MIN;
#if defined(__SSE2__)
    // The sixteen candidates stay in registers, lane t holding j = m-18+t, and move one lane down
    // per position: rebuilt from memory they would wait on the stores of the last few positions.
    __m128i length = _mm_cvtsi32_si128(static_cast<uint16_t>(longest_[j % RING]));
    __m128i cost = _mm_cvtsi32_si128(cost_[j % RING]);
    lengths_[0] = _mm_or_si128(_mm_srli_si128(lengths_[0], 2), _mm_slli_si128(lengths_[1], 14));
    lengths_[1] = _mm_or_si128(_mm_srli_si128(lengths_[1], 2), _mm_slli_si128(length, 14));
    costs_[0] = _mm_or_si128(_mm_srli_si128(costs_[0], 2), _mm_slli_si128(costs_[1], 14));
    costs_[1] = _mm_or_si128(_mm_srli_si128(costs_[1], 2), _mm_slli_si128(cost, 14));
    // Lane t needs a match of at least 18 - t bytes, and carries m-1-j = 17 - t as its tie break.
    const __m128i need0 = _mm_setr_epi16(18, 17, 16, 15, 14, 13, 12, 11);
    const __m128i need1 = _mm_setr_epi16(10, 9, 8, 7, 6, 5, 4, 3);
    const __m128i tie0 = _mm_setr_epi16(17, 16, 15, 14, 13, 12, 11, 10);
    const __m128i tie1 = _mm_setr_epi16(9, 8, 7, 6, 5, 4, 3, 2);
    const __m128i none = _mm_set1_epi16(NO_CANDIDATE);
    const __m128i reference = _mm_set1_epi16(static_cast<int16_t>(last_));
    __m128i short0 = _mm_cmplt_epi16(lengths_[0], need0);
    __m128i short1 = _mm_cmplt_epi16(lengths_[1], need1);
    __m128i key0 = _mm_or_si128(_mm_slli_epi16(_mm_sub_epi16(costs_[0], reference), 5), tie0);
    __m128i key1 = _mm_or_si128(_mm_slli_epi16(_mm_sub_epi16(costs_[1], reference), 5), tie1);
    key0 = _mm_or_si128(_mm_andnot_si128(short0, key0), _mm_and_si128(short0, none));
    key1 = _mm_or_si128(_mm_andnot_si128(short1, key1), _mm_and_si128(short1, none));
    __m128i least = _mm_min_epi16(key0, key1);
    least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0x4E));
    least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0xB1));
    least = _mm_min_epi16(least, _mm_srli_epi32(least, 16));
    return static_cast<int16_t>(_mm_cvtsi128_si32(least) & 0xFFFF);
#elif defined(__wasm_simd128__)
    // The same in WebAssembly's vector instructions: the loop below, with its branch on every
    // candidate, costs the WebAssembly build far more than it costs a native one.
    lengths_[0] = wasm_i16x8_shuffle(lengths_[0], lengths_[1], 1, 2, 3, 4, 5, 6, 7, 8);
    lengths_[1] = wasm_i16x8_replace_lane(wasm_i16x8_shuffle(lengths_[1], lengths_[1], 1, 2, 3, 4, 5, 6, 7, 0), 7,
                                          longest_[j % RING]);
    costs_[0] = wasm_i16x8_shuffle(costs_[0], costs_[1], 1, 2, 3, 4, 5, 6, 7, 8);
    costs_[1] = wasm_i16x8_replace_lane(wasm_i16x8_shuffle(costs_[1], costs_[1], 1, 2, 3, 4, 5, 6, 7, 0), 7,
                                        static_cast<int16_t>(cost_[j % RING]));
    const v128_t reference = wasm_i16x8_splat(static_cast<int16_t>(last_));
    const v128_t none = wasm_i16x8_splat(NO_CANDIDATE);
    v128_t key0 = wasm_v128_or(wasm_i16x8_shl(wasm_i16x8_sub(costs_[0], reference), 5),
                               wasm_i16x8_make(17, 16, 15, 14, 13, 12, 11, 10));
    v128_t key1 =
        wasm_v128_or(wasm_i16x8_shl(wasm_i16x8_sub(costs_[1], reference), 5), wasm_i16x8_make(9, 8, 7, 6, 5, 4, 3, 2));
    key0 = wasm_v128_bitselect(none, key0, wasm_i16x8_lt(lengths_[0], wasm_i16x8_make(18, 17, 16, 15, 14, 13, 12, 11)));
    key1 = wasm_v128_bitselect(none, key1, wasm_i16x8_lt(lengths_[1], wasm_i16x8_make(10, 9, 8, 7, 6, 5, 4, 3)));
    v128_t least = wasm_i16x8_min(key0, key1);
    least = wasm_i16x8_min(least, wasm_i16x8_shuffle(least, least, 4, 5, 6, 7, 0, 1, 2, 3));
    least = wasm_i16x8_min(least, wasm_i16x8_shuffle(least, least, 2, 3, 0, 1, 2, 3, 0, 1));
    least = wasm_i16x8_min(least, wasm_i16x8_shuffle(least, least, 1, 0, 1, 0, 1, 0, 1, 0));
    return wasm_i16x8_extract_lane(least, 0);
#else
    int least = NO_CANDIDATE;
    for (unsigned t = 0; t < 16; ++t) {
      uint32_t at = (j - 15 + t) % RING;  // j = m-18+t
      if (longest_[at] < static_cast<int>(MATCH_MAX - t)) continue;
      int difference = static_cast<int16_t>(static_cast<uint16_t>(cost_[at] - static_cast<uint16_t>(last_)));
      int key = difference * 32 + static_cast<int>(MATCH_MAX - 1 - t);
      least = key < least ? key : least;
    }
    return least;
#endif
  }

  void TrySettle(uint32_t m) {
    // Walk the chains from m-17 ... m back, always moving the furthest one, until they coincide.
    uint32_t node[MATCH_MAX];
    for (uint32_t i = 0; i < MATCH_MAX; ++i) node[i] = m - i;
    for (;;) {
      uint32_t highest = node[0];
      uint32_t lowest = node[0];
      for (uint32_t i = 1; i < MATCH_MAX; ++i) {
        highest = node[i] > highest ? node[i] : highest;
        lowest = node[i] < lowest ? node[i] : lowest;
      }
      if (highest == lowest || highest <= settled_) break;
      for (uint32_t& at : node) {
        if (at == highest) at -= step_[at - settled_];
      }
    }
    uint32_t meet = node[0];
    if (meet > settled_) WriteUpTo(meet, m + 1);
    // Chains that do not meet (long runs parse into parallel chains of equal cost) would make
    // every check walk the whole open stretch; checking at twice the distance keeps that linear.
    uint32_t left = m - settled_;
    nextCheck_ = left * 2 > CHECK ? left * 2 : CHECK;
  }

  // Writes the items from the settled position to `to` and makes `to` the settled position;
  // positions before `end` are the ones known so far.
  void WriteUpTo(uint32_t to, uint32_t end) {
    std::vector<uint8_t>& path = tables_->path;
    path.clear();
    for (uint32_t at = to; at > settled_; at -= step_[at - settled_]) path.push_back(step_[at - settled_]);
    uint32_t k = settled_;
    for (size_t i = path.size(); i-- > 0;) {
      unsigned length = path[i];
      if (length == 1) {
        writer_->Literal(k);
      } else {
        writer_->Match(k, length, distance_[k - settled_]);
      }
      k += length;
    }
    // Keep the open part: steps of positions after `to`, distances of positions from `to` on.
    uint32_t shift = to - settled_;
    uint32_t keep = end - to;
    memmove(step_, step_ + shift, keep);
    memmove(distance_, distance_ + shift, keep * sizeof *distance_);
    settled_ = to;
  }

  void Grow() {
    size_t size = 2 * static_cast<size_t>(capacity_);
    tables_->step.resize(size);
    tables_->distance.resize(size);
    step_ = tables_->step.data();
    distance_ = tables_->distance.data();
    capacity_ = static_cast<uint32_t>(size);
  }

  static constexpr uint32_t CHECK = 1u << 12;

  MatchTables* tables_;
  Writer* writer_;
  uint8_t* step_;
  uint16_t* distance_;
  uint32_t capacity_;
  uint32_t settled_ = 0;  // the parse up to here is written; the open arrays start here
  uint32_t nextCheck_ = CHECK;
  uint32_t last_ = 0;      // cost[m-1], modulo 2^32
  uint16_t cost_[RING];    // cost[j] modulo 2^16
  int16_t longest_[RING];  // the longest match at j, 0 for none
#if defined(__SSE2__)
  __m128i lengths_[2];  // longest_ and cost_ of j = m-18 .. m-3, lane t: j = m-18+t
  __m128i costs_[2];
#elif defined(__wasm_simd128__)
  v128_t lengths_[2];  // as above
  v128_t costs_[2];
#endif
};

}  // namespace
}  // namespace sfxlz
