// Whole-stream SZDD decoder: portable; no OS headers, no heap, no C++ runtime (the stub links it).
#include <string.h>

#include "lz/szdd.h"
#include "lz/szdd_copy.h"

namespace sfxlz {
namespace {

using namespace decodedetail;

constexpr uint8_t WINDOW_FILL = 0x20;

// The window never exists here: its byte at ring position p is the output byte written most recently
// at p, or a space from the initial fill. So a match is a copy from 1 to 4096 bytes back, with the
// bytes before the output's start reading as spaces.
inline size_t MatchDistance(size_t written, unsigned position) {
  return ((static_cast<unsigned>(written) + SZDD_FIRST_POSITION - 1 - position) & WINDOW_MASK) + 1;
}

// A match inside the output is copied there; one reaching before the output's start reads spaces.
inline void CopyMatch(uint8_t* out, size_t written, unsigned position, size_t length, bool slack) {
  size_t distance = MatchDistance(written, position);
  uint8_t* dst = out + written;
  if (__builtin_expect(distance <= written, 1)) {
    CopyWithinOutput(dst, distance, length, slack);
    return;
  }
  size_t spaces = distance - written;  // source bytes that lie in the initial fill
  size_t k = 0;
  for (; k < length && k < spaces; ++k) dst[k] = WINDOW_FILL;
  for (; k < length; ++k) dst[k] = out[k - spaces];
}

}  // namespace

LzError SzddDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity, size_t* outSize) {
  if (outSize) *outSize = 0;
  SzddHeader header;
  LzError error = ParseSzddHeader(in, inSize, &header);
  if (error != LzError::Ok) return error;
  const size_t total = header.expandedLength;
  if (total > outCapacity) return LzError::OutputTooSmall;

  const uint8_t* ip = in + SZDD_HEADER_SIZE;
  const uint8_t* const iend = in + inSize;
  size_t written = 0;
  // Whole groups while input and room remain for any group: no checks inside them.
  if (static_cast<size_t>(iend - ip) >= FAST_GROUP_INPUT && total >= FAST_GROUP_ROOM) {
    const uint8_t* const ipLast = iend - FAST_GROUP_INPUT;
    uint8_t* const opLast = out + (total - FAST_GROUP_ROOM);
    uint8_t* const opSteady = out + SZDD_WINDOW_SIZE;
    uint8_t* op = out;
    auto copyMatch = [out](uint8_t* dst, unsigned position, size_t length) {
      CopyMatch(out, static_cast<size_t>(dst - out), position, length, true);
    };
    // The first window, once per stream, group by group.
    while (ip <= ipLast && op <= opLast && op < opSteady) ip = DecodeGroupUnchecked(ip, &op, copyMatch);
    bool steps = false;
    // Once a whole window has been written every match source lies in the output.
    ip = DecodeGroups(ip, &op, ipLast, opLast, opLast + 1, &steps, CopyFromOutputAt(out, SZDD_FIRST_POSITION));
    written = static_cast<size_t>(op - out);
  }
  while (written < total) {
    if (ip == iend) return LzError::TruncatedData;
    unsigned control = *ip++;
    for (int item = 0; item < 8 && written < total; ++item, control >>= 1) {
      if (control & 1) {
        if (ip == iend) return LzError::TruncatedData;
        out[written++] = *ip++;
      } else {
        if (iend - ip < static_cast<ptrdiff_t>(MATCH_ITEM_SIZE)) return LzError::TruncatedData;
        unsigned position = MatchPosition(ip);
        size_t length = MatchLength(ip[1]);
        ip += MATCH_ITEM_SIZE;
        if (length > total - written) return LzError::LengthMismatch;
        CopyMatch(out, written, position, length, total - written >= COPY_SLACK);
        written += length;
      }
    }
  }
  if (ip != iend) return LzError::LengthMismatch;
  if (outSize) *outSize = total;
  return LzError::Ok;
}

}  // namespace sfxlz
