// Constants and the in-output match copy shared by both SZDD decoders; portable, no heap, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "lz/szdd.h"

namespace sfxlz {
namespace decodedetail {

constexpr uint32_t WINDOW_MASK = SZDD_WINDOW_SIZE - 1;
constexpr size_t MATCH_MAX = 18;
// One control byte with eight matches: the most input and output a group can take.
constexpr size_t GROUP_MAX_INPUT = 1 + 8 * 2;
constexpr size_t GROUP_MAX_OUTPUT = 8 * MATCH_MAX;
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
  if (slack && distance >= MATCH_MAX) {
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
    unsigned position = ip[0] | (static_cast<unsigned>(ip[1] & 0xF0) << 4);
    size_t length = (ip[1] & 0x0Fu) + 3u;
    ip += 2;
    copyMatch(op, position, length);
    op += length;
  };
  if (control == 0xFF) {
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

}  // namespace decodedetail
}  // namespace sfxlz
