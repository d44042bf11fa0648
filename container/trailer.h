// The trailer search over a file's tail window, shared by the launcher and the builder's reader; portable, no OS headers.
#pragma once

#include "records.h"

struct TrailerSearch {
  size_t fillRun;   // fill bytes that end the window
  size_t distance;  // from the signature's first byte to the end of the file; 0 when none was found
};

// Searches the last window bytes of a file (tail[window - 1] is its last byte) for the trailer's
// signature: past the fill run that ends the file, nearest the end first, no farther than
// SEARCH_LIMIT - 1 bytes from it. A fill run of SEARCH_LIMIT bytes or more is searched no further.
// Only the search: whether a signature that near the end can hold a whole trailer, and what the
// trailer says, TrailerSearchFault and DirectoryBoundsFault judge for both the launcher and the
// builder's reader. Reads nothing beyond the window and allocates nothing.
TrailerSearch SearchTrailer(const uint8_t* tail, size_t window);

// What the launcher and the builder's reader find wrong with a container's end, in the order both
// check it.
enum class TrailerFault {
  None = 0,
  OnlyFill,              // the fill run reaches SEARCH_LIMIT bytes: searched no further
  NoSignature,           // no signature text within SEARCH_LIMIT - 1 bytes of the end
  TrailerCut,            // the signature lies too near the end to hold a whole trailer
  CountNegative,         // the trailer's entry count is below 0
  CountTooLarge,         // above MAX_ENTRIES
  DirectoryBeforeStart,  // the count's entries do not fit in front of the trailer
};

// After the search: whether a whole trailer can lie where it found the signature.
constexpr TrailerFault TrailerSearchFault(const TrailerSearch& search) {
  if (search.fillRun >= SEARCH_LIMIT) return TrailerFault::OnlyFill;
  if (search.distance == 0) return TrailerFault::NoSignature;
  if (search.distance < TRAILER_SIZE) return TrailerFault::TrailerCut;
  return TrailerFault::None;
}

// From the directory's first byte to the end, for a trailer `distance` bytes from the end.
constexpr uint64_t DirectoryDistance(uint64_t distance, int32_t count) {
  return distance + (uint64_t)count * ENTRY_SIZE;
}

// After reading the trailer at `distance` from the end: whether its count is one the launcher
// takes and that many entries fit in front of it within `end`, the bytes up to the payload's end.
constexpr TrailerFault DirectoryBoundsFault(uint64_t distance, int32_t count, uint64_t end) {
  if (count < 0) return TrailerFault::CountNegative;
  if (count > MAX_ENTRIES) return TrailerFault::CountTooLarge;
  if (DirectoryDistance(distance, count) > end) return TrailerFault::DirectoryBeforeStart;
  return TrailerFault::None;
}
