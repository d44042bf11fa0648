// The PNG decoder, resampler and encoder the icon code uses, behind functions of our own so the
// header-only libraries are compiled once, in stb_codecs.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace sfxbuilder {

// Whether the bytes open with PNG's eight-byte signature.
bool IsPng(const uint8_t* data, size_t size);

// RGBA, 8 bits a channel, rows top first; false when the bytes are no PNG the decoder takes or
// the picture is larger than maxSide on a side.
bool DecodePng(const uint8_t* data, size_t size, int maxSide, std::vector<uint8_t>* rgba, int* width, int* height);
// Resamples a square RGBA picture to side x side, weighting colours by alpha.
std::vector<uint8_t> ResizeRgba(const std::vector<uint8_t>& rgba, int from, int side);
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace sfxbuilder
