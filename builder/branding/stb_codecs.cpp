// The one place the stb libraries are compiled: PNG only, no stdio, a cap on the picture's size.
#include "builder/branding/stb_codecs.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <stdlib.h>
#include <string.h>

#include "lz/byte_order.h"

namespace sfxbuilder {
namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The filtered rows a picture's image data inflates to: a filter byte and the packed pixels per row,
// for each of the seven passes of an interlaced picture.
uint64_t RawLength(uint64_t width, uint64_t height, uint64_t bitsPerPixel, bool interlaced) {
  if (!interlaced) return height * (1 + (width * bitsPerPixel + 7) / 8);
  static const int X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    uint64_t w = width > (uint64_t)X0[p] ? (width - X0[p] + DX[p] - 1) / DX[p] : 0;
    uint64_t h = height > (uint64_t)Y0[p] ? (height - Y0[p] + DY[p] - 1) / DY[p] : 0;
    if (w > 0 && h > 0) total += h * (1 + (w * bitsPerPixel + 7) / 8);
  }
  return total;
}

// Walks a PNG's chunks before the decoder sees them, since the decoder trusts what they declare: it
// reserves a chunk's stated length before reading it, and grows its output for as long as the
// image data inflates. Every chunk must lie inside the file, the header must come first and
// declare a picture of at most maxSide a side whose rows take at most maxRaw bytes, and the image
// data, inflated into a buffer of exactly that size, must not overflow it. The decoder then never
// holds more than the file and the declared rows.
bool PngWithinBounds(const uint8_t* data, size_t size, int maxSide, uint64_t maxRaw) {
  if (!IsPng(data, size)) return false;
  size_t at = sizeof PNG_SIGNATURE;
  uint64_t raw = 0;
  std::vector<char> compressed;
  bool sawHeader = false, sawEnd = false;
  while (!sawEnd) {
    if (size - at < 12) return false;
    uint32_t length = LoadBe32(data + at);
    const uint8_t* type = data + at + 4;
    const uint8_t* body = data + at + 8;
    if (length > size - at - 12) return false;
    if (!sawHeader) {
      if (memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
      uint32_t width = LoadBe32(body), height = LoadBe32(body + 4);
      unsigned depth = body[8], colour = body[9], interlace = body[12];
      unsigned channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
      if (channels == 0 || depth == 0 || depth > 16 || interlace > 1) return false;
      if (width == 0 || height == 0 || width > (uint32_t)maxSide || height > (uint32_t)maxSide) return false;
      raw = RawLength(width, height, (uint64_t)channels * depth, interlace == 1);
      if (raw > maxRaw) return false;
      sawHeader = true;
    } else if (memcmp(type, "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), body, body + length);
    } else if (memcmp(type, "IEND", 4) == 0) {
      sawEnd = true;
    }
    at += 12 + (size_t)length;
  }
  if (compressed.empty() || compressed.size() > 0x7FFFFFFF) return false;
  std::vector<char> rows((size_t)raw);
  return stbi_zlib_decode_buffer(rows.data(), (int)rows.size(), compressed.data(), (int)compressed.size()) >= 0;
}

}  // namespace

bool IsPng(const uint8_t* data, size_t size) {
  return size >= sizeof PNG_SIGNATURE && memcmp(data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

bool DecodePng(const uint8_t* data, size_t size, int maxSide, std::vector<uint8_t>* rgba, int* width, int* height) {
  if (size > 0x7FFFFFFF) return false;
  // The rows of an 8-bit RGBA picture of the largest side: deeper pictures must be smaller.
  if (!PngWithinBounds(data, size, maxSide, (uint64_t)maxSide * (1 + 4 * (uint64_t)maxSide))) return false;
  int channels = 0;
  // The header first: a huge declared picture is refused before any of it is allocated.
  if (!stbi_info_from_memory(data, (int)size, width, height, &channels) || *width > maxSide || *height > maxSide) {
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(data, (int)size, width, height, &channels, 4);
  if (pixels == nullptr) return false;
  rgba->assign(pixels, pixels + (size_t)*width * *height * 4);
  stbi_image_free(pixels);
  return true;
}

std::vector<uint8_t> ResizeRgba(const std::vector<uint8_t>& rgba, int from, int side) {
  std::vector<uint8_t> out((size_t)side * side * 4);
  stbir_resize_uint8_srgb(rgba.data(), from, from, 0, out.data(), side, side, 0, 4, 3, 0);
  return out;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height) {
  int length = 0;
  unsigned char* png = stbi_write_png_to_mem(rgba.data(), width * 4, width, height, 4, &length);
  std::vector<uint8_t> out;
  if (png != nullptr) out.assign(png, png + length);
  free(png);
  return out;
}

}  // namespace sfxbuilder
