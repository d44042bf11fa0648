// The decoders of a baseline revision behind plain C names, for the in-process comparison
// (bench_decode_ab). Compiled against the baseline's own headers with its namespace renamed, so its
// types never meet this tree's.
#include <stddef.h>
#include <stdint.h>

#include "lz/szdd.h"
#include "stream_pieces.h"

extern "C" int SfxrunBaselineDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity) {
  size_t produced = 0;
  return sfxlz::SzddDecode(in, inSize, out, outCapacity, &produced) == sfxlz::LzError::Ok ? 0 : 1;
}

// Expands the stream through the streaming decoder in pieces of `piece` bytes of input and output.
extern "C" int SfxrunBaselineStream(const uint8_t* in, size_t inSize, uint8_t* out, size_t total, size_t piece) {
  return StreamThroughPieces(in, inSize, out, total, piece) ? 0 : 1;
}
