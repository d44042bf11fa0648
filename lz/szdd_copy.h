// Constants and the in-output match copy shared by both SZDD decoders; portable, no heap, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lz/szdd.h"
#include "lz/szdd_items.h"

namespace sfxlz {
namespace decodedetail {

constexpr uint32_t WINDOW_MASK = SZDD_WINDOW_SIZE - 1;
// The most a word-wise match copy writes (three eight-byte words).
constexpr size_t COPY_SLACK = 24;
// A run of literals is moved as one eight-byte word whatever its length (a group holds at most
// eight), so a group decoded without checks may read and write that much past its own bytes.
constexpr size_t RUN_WORD = 8;
// Input and output room that lets any group run without checks: its 17 bytes in and 144 out, plus
// the word of a literal run that may start at the end of either (144 + 8 also covers a last match
// starting 126 bytes in with its COPY_SLACK).
constexpr size_t FAST_GROUP_INPUT = GROUP_MAX_INPUT + RUN_WORD;
constexpr size_t FAST_GROUP_ROOM = GROUP_MAX_OUTPUT + RUN_WORD;
static_assert(FAST_GROUP_ROOM >= GROUP_MAX_OUTPUT - MATCH_MAX + COPY_SLACK, "room for a last match's slack");

// Copies a match whose source lies distance bytes back in the output already written at dst.
// With slack (at least COPY_SLACK writable bytes at dst) whole words are copied, and bytes past
// length are scribbled on; the items that follow overwrite them.
inline void CopyWithinOutput(uint8_t* dst, size_t distance, size_t length, bool slack) {
  const uint8_t* src = dst - distance;
  if (__builtin_expect(slack && distance >= MATCH_MAX, 1)) {
    memcpy(dst, src, MATCH_MAX);
  } else if (slack && distance >= 8) {
    // Each eight-byte step reads only bytes written before it.
    uint64_t word;
    memcpy(&word, src, 8);
    memcpy(dst, &word, 8);
    memcpy(&word, src + 8, 8);
    memcpy(dst + 8, &word, 8);
    memcpy(&word, src + 16, 8);
    memcpy(dst + 16, &word, 8);
  } else if (slack && distance == 1) {
    // A run of one byte (zeros, spaces): the byte spread over three words.
    uint64_t word = *src * 0x0101010101010101ull;
    memcpy(dst, &word, 8);
    memcpy(dst + 8, &word, 8);
    memcpy(dst + 16, &word, 8);
  } else if (distance == 1) {
    memset(dst, *src, length);
  } else if (distance >= length) {
    memcpy(dst, src, length);
  } else {
    // An overlapping match repeats its own output, so each byte must be written before it is read.
    for (size_t k = 0; k < length; ++k) dst[k] = src[k];
  }
}

// Copies a match whose source is known to lie in the output (at least a window of it written): an
// output address's ring position is its distance from `origin`, the address of ring position 0
// in the current lap plus one, taken modulo the window.
struct CopyFromOutput {
  uintptr_t origin;
  void operator()(uint8_t* dst, unsigned position, size_t length) const {
    size_t back = (reinterpret_cast<uintptr_t>(dst) - origin - position) & WINDOW_MASK;
    CopyWithinOutput(dst, back + 1, length, true);
  }
};
inline CopyFromOutput CopyFromOutputAt(uint8_t* out, uint32_t ringPositionOfOut) {
  return CopyFromOutput{reinterpret_cast<uintptr_t>(out) - ringPositionOfOut + 1};
}

// Decodes one group (a control byte and its eight items) at ip to *op, with no bound checks: the
// caller guarantees FAST_GROUP_INPUT bytes of input and FAST_GROUP_ROOM bytes of room. The cost of
// an item is its control flow, not its bytes, so a group is walked as literal runs between
// matches, each run one word move and one step; a group of eight literals (random or packed data)
// is one move and a group of eight matches (zeros, sparse files, images, much of text) runs
// without the steps between them. copyMatch(dst, position, length) copies one match with slack.
template <typename CopyMatchFn>
inline const uint8_t* DecodeGroupUnchecked(const uint8_t* ip, uint8_t** opInOut, CopyMatchFn copyMatch) {
  uint8_t* op = *opInOut;
  unsigned control = *ip++;
  auto match = [&]() {
    unsigned position = MatchPosition(ip);
    size_t length = MatchLength(ip[1]);
    ip += MATCH_ITEM_SIZE;
    copyMatch(op, position, length);
    op += length;
  };
  // Laid out first: random or packed data is all such groups, and the copy is all the work.
  if (__builtin_expect(control == 0xFF, 1)) {
    memcpy(op, ip, RUN_WORD);
    *opInOut = op + 8;
    return ip + 8;
  }
  if (control == 0) {
    for (int item = 0; item < 8; ++item) match();
    *opInOut = op;
    return ip;
  }
  // A set bit marks a match (a clear control bit); bit 8 marks the group's end, so the zeros below
  // the lowest set bit count the literals before the next match or the end.
  unsigned long marks = (~static_cast<unsigned long>(control) & 0xFFu) | 0x100u;
  for (;;) {
    unsigned run = static_cast<unsigned>(__builtin_ctzl(marks));
    memcpy(op, ip, RUN_WORD);
    ip += run;
    op += run;
    marks >>= run;
    if (marks == 1) break;
    match();
    // A group that ends with a match takes one more empty run instead of a second test here.
    marks >>= 1;
  }
  *opInOut = op;
  return ip;
}

// The items of a group as steps, each a run of literals (possibly empty) and then a match; a group
// that ends with literals ends with a step whose match is void (its length is masked to nothing).
// A step is the offset of its run (from the control byte in the table, from the batch's start in
// a batch's list), the run's length, and a mask: 0xFF for a match, 0 for a void one.
// A group has at most eight steps: eight matches, or up to seven and a void one after a literal.
constexpr unsigned MOST_STEPS = 8;
struct GroupSteps {
  uint16_t offset[MOST_STEPS];
  uint8_t runAndMask[MOST_STEPS][2];
  uint8_t count;
  uint8_t inputLength;
};

struct StepTable {
  GroupSteps group[256];
  constexpr StepTable() : group() {
    for (unsigned control = 0; control < 256; ++control) {
      GroupSteps& g = group[control];
      unsigned offset = 1, count = 0, run = 0, runStart = 1;
      auto add = [&](bool match) {
        g.offset[count] = static_cast<uint16_t>(runStart);
        g.runAndMask[count][0] = static_cast<uint8_t>(run);
        g.runAndMask[count][1] = match ? 0xFF : 0;
        ++count;
      };
      for (unsigned item = 0; item < 8; ++item) {
        if ((control >> item) & 1) {
          ++run;
          ++offset;
        } else {
          add(true);
          offset += 2;
          run = 0;
          runStart = offset;
        }
      }
      if (run != 0) add(false);
      for (unsigned k = count; k < MOST_STEPS; ++k) {
        g.offset[k] = 0;
        g.runAndMask[k][0] = 0;
        g.runAndMask[k][1] = 0;
      }
      g.count = static_cast<uint8_t>(count);
      g.inputLength = static_cast<uint8_t>(offset);
    }
  }
};
inline constexpr StepTable STEP_TABLE{};

// The most groups decoded together as one list of steps.
constexpr unsigned BATCH_GROUPS = 32;
constexpr size_t BATCH_MAX_STEPS = BATCH_GROUPS * MOST_STEPS;
// A batch where more groups than this are eight literals or eight matches is decoded group by
// group: those groups have a fast path of their own that steps would only slow down. Group by
// group, only the first SAMPLED_GROUPS of a batch are counted, since the count costs as much as
// a group of eight literals.
constexpr unsigned WHOLE_GROUPS_LIMIT = BATCH_GROUPS / 2;
constexpr unsigned SAMPLED_GROUPS = 8;

inline bool WholeGroup(uint8_t control) { return static_cast<uint8_t>(control + 1) <= 1; }

// Decodes one batch of `groups` groups (at most BATCH_GROUPS) as one list of steps.
template <typename CopyMatchFn>
inline const uint8_t* DecodeBatchAsSteps(const uint8_t* ip, uint8_t** opInOut, unsigned groups, unsigned* wholeGroups,
                                         CopyMatchFn copyMatch) {
  uint16_t offsets[BATCH_MAX_STEPS];
  uint8_t runsAndMasks[BATCH_MAX_STEPS][2];
  const uint8_t* const base = ip;
  size_t count = 0;
  unsigned whole = 0;
  for (unsigned g = 0; g < groups; ++g) {
    const GroupSteps& group = STEP_TABLE.group[*ip];
    whole += WholeGroup(*ip);
    const uint16_t offset = static_cast<uint16_t>(ip - base);
    // All of a table entry's steps are written; only the group's own count is kept.
    for (unsigned k = 0; k < MOST_STEPS; ++k) offsets[count + k] = static_cast<uint16_t>(group.offset[k] + offset);
    memcpy(runsAndMasks[count], group.runAndMask, sizeof group.runAndMask);
    count += group.count;
    ip += group.inputLength;
  }
  *wholeGroups = whole;
  uint8_t* op = *opInOut;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = base + offsets[i];
    const unsigned run = runsAndMasks[i][0];
    memcpy(op, p, RUN_WORD);
    op += run;
    p += run;
    // A void match reads the next group's first bytes and copies nothing.
    const unsigned position = MatchPosition(p);
    const size_t length = MatchLength(p[1]) & runsAndMasks[i][1];
    copyMatch(op, position, length);
    op += length;
  }
  *opInOut = op;
  return ip;
}

// Batches shorter than this (near the end of the input or the room) are left to the group loop.
constexpr unsigned BATCH_GROUPS_LEAST = 2;

// Decodes groups from ip to *opInOut while a group may start (at most at ipLast and opLast, with
// the room DecodeGroupUnchecked needs beyond them) and the output has not reached opStop; the
// last batch may run past opStop. *stepsInOut carries the choice between steps and group by group
// from one call to the next. copyMatch(dst, position, length) copies one match with slack.
//
// A group's matches and literal runs alternate in a pattern its control byte sets, so a loop over
// one group's items ends at a different count in each group and the processor mispredicts that
// end about once per group. Groups are therefore taken a batch at a time: first the steps of every
// group in the batch are listed from a table (no branch on the data), then one loop runs all the
// steps, and its end is mispredicted once per batch.
template <typename CopyMatchFn>
inline const uint8_t* DecodeGroups(const uint8_t* ip, uint8_t** opInOut, const uint8_t* ipLast, uint8_t* opLast,
                                   const uint8_t* opStop, bool* stepsInOut, CopyMatchFn copyMatch) {
  uint8_t* op = *opInOut;
  bool steps = *stepsInOut;
  while (ip <= ipLast && op <= opLast && op < opStop) {
    // The k-th group of a batch starts at most k groups' worth of input and output further on.
    size_t fit = static_cast<size_t>(ipLast - ip) / GROUP_MAX_INPUT;
    const size_t fitOutput = static_cast<size_t>(opLast - op) / GROUP_MAX_OUTPUT;
    if (fitOutput < fit) fit = fitOutput;
    if (fit + 1 < BATCH_GROUPS_LEAST) break;
    const unsigned groups = fit + 1 < BATCH_GROUPS ? static_cast<unsigned>(fit + 1) : BATCH_GROUPS;
    unsigned whole = 0;
    if (steps) {
      ip = DecodeBatchAsSteps(ip, &op, groups, &whole, copyMatch);
      steps = whole <= WHOLE_GROUPS_LIMIT * groups / BATCH_GROUPS;
      continue;
    }
    // Only the first groups are counted: the count costs as much as a group of eight literals.
    const unsigned sampled = groups < SAMPLED_GROUPS ? groups : SAMPLED_GROUPS;
    for (unsigned g = 0; g < sampled; ++g) {
      whole += WholeGroup(*ip);
      ip = DecodeGroupUnchecked(ip, &op, copyMatch);
    }
    for (unsigned g = sampled; g < groups; ++g) ip = DecodeGroupUnchecked(ip, &op, copyMatch);
    steps = whole * BATCH_GROUPS <= WHOLE_GROUPS_LIMIT * sampled;
  }
  while (ip <= ipLast && op <= opLast && op < opStop) ip = DecodeGroupUnchecked(ip, &op, copyMatch);
  *stepsInOut = steps;
  *opInOut = op;
  return ip;
}

}  // namespace decodedetail
}  // namespace sfxlz
