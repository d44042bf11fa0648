// SearchTrailer: the backward search for the trailer's signature in a tail window; portable, no OS headers.
#include "container/trailer.h"

TrailerSearch SearchTrailer(const uint8_t* tail, size_t window) {
  TrailerSearch result = {0, 0};
  while (result.fillRun < window && tail[window - 1 - result.fillRun] == FILL_BYTE) ++result.fillRun;
  if (result.fillRun >= SEARCH_LIMIT) return result;

  char signature[SIGNATURE_LENGTH];
  BuildSignatureText(signature);
  size_t lastDistance = window < SEARCH_LIMIT - 1 ? window : SEARCH_LIMIT - 1;
  for (size_t d = result.fillRun > SIGNATURE_LENGTH ? result.fillRun : SIGNATURE_LENGTH; d <= lastDistance; ++d) {
    const uint8_t* candidate = tail + (window - d);
    size_t k = 0;
    while (k < SIGNATURE_LENGTH && candidate[k] == (uint8_t)signature[k]) ++k;
    if (k == SIGNATURE_LENGTH) {
      result.distance = d;
      break;
    }
  }
  return result;
}
