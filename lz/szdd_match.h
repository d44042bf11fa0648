// The SZDD encoder's match finder: the longest match at every input position, searched a segment
// at a time. Private to the encoder: only szdd_encode.cpp includes it, so everything here stays
// inline in that one object and the parse's sink is inlined into the search loop.
#pragma once

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vector>

#include "lz/szdd.h"
#include "lz/szdd_items.h"

namespace sfxlz {
namespace {

constexpr size_t WINDOW = SZDD_WINDOW_SIZE;
constexpr unsigned HASH_BITS = 16;
// One tree node per window position: the node 4096 back shares its slot with the position being
// inserted, so the walk stops short of it and that one candidate is compared on its own.
constexpr size_t TREE_SLOTS = WINDOW;
// The three-byte chain is walked up to and including the position 4096 back, so it keeps twice as
// many entries and none is overwritten while still in reach.
constexpr size_t CHAIN_SLOTS = 2 * WINDOW;
constexpr uint32_t NO_NODE = 0xFFFFFFFFu;
// Numbering starts a window in, so that NO_NODE always reads as out of reach (pos - NO_NODE is
// pos + 1): the walks need no separate test for it.
constexpr uint32_t FIRST_BASE = WINDOW;
constexpr uint64_t MAX_INPUT = NO_NODE - FIRST_BASE - 2 * WINDOW - 1;

inline uint32_t Hash3(const uint8_t* p) {
  uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return (key * 2654435761u) >> (32 - HASH_BITS);
}

inline uint32_t Hash4(const uint8_t* p) {
  uint32_t key;
  memcpy(&key, p, sizeof key);
  return (key * 2246822519u) >> (32 - HASH_BITS);
}

// Input positions searched per refill of the text buffer, and the bytes the buffer keeps beyond
// them: the eight-byte comparisons read up to 25 bytes from a position. Those bytes are never part
// of a result; past the input they are zeros.
constexpr uint32_t BLOCK = 1u << 16;
constexpr size_t TEXT_SLACK = 32;
constexpr size_t TEXT_BUFFER = WINDOW + BLOCK + TEXT_SLACK;

#if !defined(__SSE2__)
inline uint64_t Load64(const uint8_t* p) {
  uint64_t value;
  memcpy(&value, p, sizeof value);
  return value;
}
#endif

// Length of the common prefix of a and b, at most limit (limit <= 18); reads 18 bytes of each.
// Without a data-dependent branch: the tree walk's cost is dominated by mispredicted exits.
inline unsigned CommonLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
#if defined(__SSE2__)
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  equal |= static_cast<uint32_t>(a[16] == b[16]) << 16;
  equal |= static_cast<uint32_t>(a[17] == b[17]) << 17;
  return static_cast<unsigned>(__builtin_ctz(~equal | 1u << limit));
#else
  unsigned length = 0;
  while (length < limit) {
    uint64_t difference = Load64(a + length) ^ Load64(b + length);
    if (difference != 0) {
      // The first differing byte is the lowest-addressed one: the low end of a little-endian load.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      length += static_cast<unsigned>(__builtin_clzll(difference)) / 8;
#else
      length += static_cast<unsigned>(__builtin_ctzll(difference)) / 8;
#endif
      return length < limit ? length : limit;
    }
    length += 8;
  }
  return limit;
#endif
}
// Binary trees of the positions whose first four bytes share a hash, ordered by their next 18
// bytes. Every position's nearest neighbours in that order lie on the search path, so one descent
// finds the true longest match of four bytes or more, and the same descent inserts the position as
// the new root. A node's subtrees are always older than the node, so the walk stops at the first
// one out of reach. Matches of exactly three bytes come from a hash chain on three bytes, looked at
// only when the tree has nothing longer; keying the trees on four bytes keeps them shallow.
//
// Links hold full positions, never a shortened form: when a position takes an equal node's place
// it inherits the node's links unchanged, so along a long run of equal strings a link can point
// arbitrarily far back and only the full distance tells that it is out of reach.
//
// The tables are kept from call to call (one set per thread): freshly allocated, their pages would
// be faulted in anew by every call, which on small members costs more than the parse itself.
// Clearing them would cost nearly as much, so each run of the finder numbers its positions on from
// where the last one stopped, plus a window's gap: whatever an earlier run left behind then reads
// as out of reach.
struct MatchTables {
  std::vector<uint32_t> heads;  // full positions: a bucket may sit unused for any length of input
  std::vector<uint32_t> children;
  std::vector<uint32_t> chainHeads;
  std::vector<uint32_t> chain;     // the previous position with the same three-byte hash
  std::vector<uint8_t> text;       // the window and the block being searched (TEXT_BUFFER bytes)
  std::vector<uint8_t> step;       // the parse's open stretch: the item that ends at a position
  std::vector<uint16_t> distance;  // ... and the longest match's distance at a position
  std::vector<uint8_t> path;       // a settled stretch's item lengths, last first
  uint32_t nextBase = 0;
  bool ready = false;
};

MatchTables& ReusedTables() {
  thread_local MatchTables tables;
  return tables;
}

class MatchTree {
 public:
  // Numbers text positions first .. end - 1 (the initial window counts as text positions 0 to
  // 4095); the text itself is handed over a block at a time.
  MatchTree(uint32_t first, uint32_t end, MatchTables* tables) {
    uint64_t span = uint64_t{end - first} + WINDOW + 1;
    if (!tables->ready || tables->nextBase > NO_NODE - span) {
      tables->heads.assign(size_t{1} << HASH_BITS, NO_NODE);
      tables->children.assign(2 * TREE_SLOTS, NO_NODE);
      tables->chainHeads.assign(size_t{1} << HASH_BITS, NO_NODE);
      tables->chain.assign(CHAIN_SLOTS, NO_NODE);
      tables->nextBase = FIRST_BASE;
      tables->ready = true;
    }
    heads_ = tables->heads.data();
    children_ = tables->children.data();
    chainHeads_ = tables->chainHeads.data();
    chain_ = tables->chain.data();
    base_ = tables->nextBase - first;  // modulo 2^32: only differences of positions are used
    tables->nextBase = static_cast<uint32_t>(tables->nextBase + span);
  }

  // buffer[0] is text position first; it must hold the 4096 positions before every position then
  // searched, and TEXT_SLACK bytes beyond the last.
  void SetText(const uint8_t* buffer, uint32_t first) {
    buffer_ = buffer;
    bufferBase_ = base_ + first;
  }

  // Longest match (up to limit bytes, limit >= 3) for the string at pos among the 4096 before it.
  unsigned FindAndInsert(uint32_t at, unsigned limit, uint32_t* distance) {
    const uint32_t pos = base_ + at;
    const uint8_t* current = Text(pos);
    // The next position's buckets are fetched while this one's trees are walked.
    __builtin_prefetch(&chainHeads_[Hash3(current + 1)], 1);
    __builtin_prefetch(&heads_[Hash4(current + 1)], 1);
    uint32_t& chainHead = chainHeads_[Hash3(current)];
    uint32_t sameThree = chainHead;
    chainHead = pos;
    chain_[pos % CHAIN_SLOTS] = sameThree;
    unsigned best = SearchTree(pos, at >= WINDOW, current, limit, distance);
    if (best >= MATCH_MIN) return best;
    for (; pos - sameThree <= WINDOW; sameThree = chain_[sameThree % CHAIN_SLOTS]) {
      const uint8_t* other = Text(sameThree);
      if (other[0] == current[0] && other[1] == current[1] && other[2] == current[2]) {
        *distance = pos - sameThree;
        return MATCH_MIN;
      }
    }
    return best;
  }

 private:
  unsigned SearchTree(uint32_t pos, bool fullWindowBack, const uint8_t* current, unsigned limit, uint32_t* distance) {
    uint32_t& head = heads_[Hash4(current)];
    uint32_t candidate = head;
    head = pos;
    uint32_t* greaterLink = &children_[2 * (pos % TREE_SLOTS) + 1];
    uint32_t* lesserLink = &children_[2 * (pos % TREE_SLOTS)];
    unsigned best = 0;
    uint32_t bestDistance = 0;
    if (fullWindowBack) {
      best = CommonLength(current - WINDOW, current, limit);
      bestDistance = WINDOW;
    }
    while (pos - candidate < WINDOW) {
      uint32_t* pair = &children_[2 * (candidate % TREE_SLOTS)];
      const uint8_t* other = Text(candidate);
      unsigned length = CommonLength(other, current, limit);
      bool longer = length > best;
      best = longer ? length : best;
      bestDistance = longer ? pos - candidate : bestDistance;
      if (length == limit) {
        // Equal as far as any later search can look: the newer position takes the node's place.
        *lesserLink = pair[0];
        *greaterLink = pair[1];
        *distance = bestDistance;
        return best;
      }
      if (other[length] < current[length]) {
        *lesserLink = candidate;
        lesserLink = &pair[1];
        candidate = *lesserLink;
      } else {
        *greaterLink = candidate;
        greaterLink = &pair[0];
        candidate = *greaterLink;
      }
    }
    *lesserLink = NO_NODE;
    *greaterLink = NO_NODE;
    if (best != 0) *distance = bestDistance;
    return best;
  }

  const uint8_t* Text(uint32_t tablePosition) const { return buffer_ + (tablePosition - bufferBase_); }

  const uint8_t* buffer_ = nullptr;
  uint32_t bufferBase_ = 0;  // the table position of buffer_[0]
  uint32_t base_;            // the table position of text position 0
  uint32_t* heads_;
  uint32_t* children_;
  uint32_t* chainHeads_;
  uint32_t* chain_;
};

// The input as the encoder reads it: here all of it in memory; szdd_encode.cpp adds a window
// over an input read piece by piece (the same two calls, found by argument lookup).
inline void CopyInput(const uint8_t* in, uint8_t* to, size_t from, size_t count) { memcpy(to, in + from, count); }
inline uint8_t InputAt(const uint8_t* in, uint32_t k) { return in[k]; }

// Fills buffer with text positions first .. first + TEXT_BUFFER - 1: the initial spaces, the
// input, zeros past its end.
template <typename Input>
void FillText(uint8_t* buffer, uint32_t first, Input in, uint32_t n) {
  size_t at = 0;
  if (first < WINDOW) {
    at = WINDOW - first;
    memset(buffer, 0x20, at);
  }
  size_t from = first + at - WINDOW;  // input index of buffer[at]
  size_t take = from < n ? n - from : 0;
  if (take > TEXT_BUFFER - at) take = TEXT_BUFFER - at;
  CopyInput(in, buffer + at, from, take);
  memset(buffer + at + take, 0, TEXT_BUFFER - at - take);
}

// The finder works through the input in segments. Each segment but the first starts from empty
// tables, filled first with the 4096 positions before it, so what a segment finds depends on the
// input alone and not on whether it ran on its own thread: the output is the same either way.
// Each segment still sees the whole window, so every longest match is the true one.
constexpr uint32_t SEGMENT = 1u << 18;

// Segment s covers input positions [s * SEGMENT, SegmentEnd(s, positions)).
uint32_t SegmentEnd(uint32_t s, uint32_t positions) {
  uint64_t end = uint64_t{s + 1} * SEGMENT;
  return end < positions ? static_cast<uint32_t>(end) : positions;
}

// The longest match at every input position j in [first, end) (each with at least three bytes
// left), handed on in order as sink(j, length, distance).
template <typename Input, typename Sink>
void FindMatches(Input in, uint32_t n, uint32_t first, uint32_t end, MatchTables* tables, Sink&& sink) {
  const uint32_t warm = first == 0 ? 0 : first - static_cast<uint32_t>(WINDOW);
  tables->text.resize(TEXT_BUFFER);
  uint8_t* text = tables->text.data();
  // Text positions in use: from the window before `warm` to the last one searched.
  MatchTree tree(warm, static_cast<uint32_t>(WINDOW) + end, tables);
  FillText(text, warm, in, n);
  tree.SetText(text, warm);
  uint32_t found = 0;
  if (first == 0) {
    // The initial spaces as candidates. Every position up to 18 before the input holds the same
    // 18 spaces, and the last of them stays in reach longest, so it alone stands for all of them.
    for (uint32_t pos = WINDOW - MATCH_MAX; pos < WINDOW; ++pos) {
      uint32_t room = static_cast<uint32_t>(WINDOW) + n - pos;
      if (room >= MATCH_MIN) tree.FindAndInsert(pos, room < MATCH_MAX ? room : MATCH_MAX, &found);
    }
  }
  uint32_t blockEnd = warm + BLOCK;
  for (uint32_t j = warm; j < end; ++j) {
    if (j == blockEnd) {
      FillText(text, j, in, n);
      tree.SetText(text, j);
      blockEnd = j + BLOCK;
    }
    uint32_t room = n - j;
    found = 0;
    unsigned length =
        tree.FindAndInsert(static_cast<uint32_t>(WINDOW) + j, room < MATCH_MAX ? room : MATCH_MAX, &found);
    if (j >= first) sink(j, length, found);
  }
}

}  // namespace
}  // namespace sfxlz
