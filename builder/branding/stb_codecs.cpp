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

namespace sfxbuilder {

bool DecodePng(const uint8_t* data, size_t size, int maxSide, std::vector<uint8_t>* rgba, int* width, int* height) {
  if (size > 0x7FFFFFFF) return false;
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
