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
// trailer says, is for the callers to judge. Reads nothing beyond the window and allocates nothing.
TrailerSearch SearchTrailer(const uint8_t* tail, size_t window);
