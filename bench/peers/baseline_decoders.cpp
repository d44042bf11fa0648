// The decoders of a baseline revision behind plain C names, for the in-process comparison
// (bench_decode_ab). Compiled against the baseline's own headers with its namespace renamed, so its
// types never meet this tree's.
#include <stddef.h>
#include <stdint.h>

#include "lz/szdd.h"

extern "C" int SfxrunBaselineDecode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity) {
  size_t produced = 0;
  return sfxlz::SzddDecode(in, inSize, out, outCapacity, &produced) == sfxlz::LzError::Ok ? 0 : 1;
}

// Expands the stream through the streaming decoder in pieces of `piece` bytes of input and output.
extern "C" int SfxrunBaselineStream(const uint8_t* in, size_t inSize, uint8_t* out, size_t total, size_t piece) {
  sfxlz::SzddStreamDecoder decoder;
  sfxlz::SzddStreamInit(&decoder, static_cast<uint32_t>(total));
  size_t offset = sfxlz::SZDD_HEADER_SIZE;
  size_t written = 0;
  for (;;) {
    size_t take = inSize - offset < piece ? inSize - offset : piece;
    size_t room = total - written < piece ? total - written : piece;
    size_t consumed = 0;
    size_t produced = 0;
    if (sfxlz::SzddStreamDecode(&decoder, in + offset, take, &consumed, out + written, room, &produced) !=
        sfxlz::LzError::Ok) {
      return 1;
    }
    offset += consumed;
    written += produced;
    if (consumed == 0 && produced == 0) break;
  }
  return sfxlz::SzddStreamFinish(&decoder) == sfxlz::LzError::Ok ? 0 : 1;
}
