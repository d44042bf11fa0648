// The SZDD items after the header, which the decoders read and the encoder writes: groups of a
// control byte and up to eight items, its bits (least significant first) telling each item's
// kind: set, a literal byte; clear, a two-byte match. A match names the ring position of its
// source in 12 bits (the low eight in its first byte, the high four in the high half of its
// second) and its length less MATCH_MIN in the low half of its second byte. Header-only;
// portable, no OS headers, no heap, no C++ runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sfxlz {

constexpr unsigned MATCH_MIN = 3;
constexpr size_t MATCH_MAX = MATCH_MIN + 15;  // a size: the decoders copy and compare by it
constexpr size_t MATCH_ITEM_SIZE = 2;
constexpr unsigned GROUP_ITEMS = 8;
// One control byte with eight matches: the most input and output a group can take.
constexpr size_t GROUP_MAX_INPUT = 1 + GROUP_ITEMS * MATCH_ITEM_SIZE;
constexpr size_t GROUP_MAX_OUTPUT = GROUP_ITEMS * MATCH_MAX;

// A match's source position and length from its two bytes.
constexpr unsigned MatchPosition(uint8_t first, uint8_t second) {
  return first | (static_cast<unsigned>(second & 0xF0) << 4);
}
constexpr unsigned MatchPosition(const uint8_t* item) { return MatchPosition(item[0], item[1]); }
constexpr unsigned MatchLength(uint8_t second) { return (second & 0x0Fu) + MATCH_MIN; }

// The two bytes of a match of length MATCH_MIN to MATCH_MAX whose source is at ring position
// `position`.
constexpr uint8_t MatchFirstByte(uint32_t position) { return static_cast<uint8_t>(position); }
constexpr uint8_t MatchSecondByte(uint32_t position, unsigned length) {
  return static_cast<uint8_t>(((position >> 4) & 0xF0) | (length - MATCH_MIN));
}

}  // namespace sfxlz
