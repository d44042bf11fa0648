// The streaming decoder fed as the LZ service feeds it, for the benchmark's helpers. It names the
// decoder as sfxlz::, so a file that renames that namespace (a baseline's decoders) gets its own
// copy: internal linkage, one per including file.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace {

// Expands the SZDD stream in[0..inSize) to out (total bytes, the header's length) in pieces of at
// most `piece` bytes of input and of output per call; false if the decoder refuses it.
bool StreamThroughPieces(const uint8_t* in, size_t inSize, uint8_t* out, size_t total, size_t piece) {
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
      return false;
    }
    offset += consumed;
    written += produced;
    if (consumed == 0 && produced == 0) break;
  }
  return sfxlz::SzddStreamFinish(&decoder) == sfxlz::LzError::Ok;
}

}  // namespace
