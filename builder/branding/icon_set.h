// The user's icon as the images of an icon group: an .ico file taken image for image, or a square PNG
// made into five images (32-bit bitmaps with alpha at 16, 24, 32 and 48 pixels, a 256 x 256 PNG).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sfxbuilder {

constexpr int MIN_PNG_SIDE = 256;
// The builder stays within 64 MiB on any icon input: the file, its image data and the decoded picture
// together. A PNG's rows may take at most what an 8-bit RGBA picture of this side takes (16 MiB).
constexpr int MAX_PNG_SIDE = 2048;
constexpr size_t MAX_ICON_IMAGES = 64;
// An icon file larger than this is refused before it is read.
constexpr size_t MAX_ICON_FILE_BYTES = 8u << 20;
// One image of an .ico: a 256 x 256 bitmap with 32 bits a pixel and its mask takes 270 KiB, a PNG of
// that size about as much; an entry larger than this is no icon.
constexpr size_t MAX_ICON_IMAGE_BYTES = 1u << 20;

// One image with the fields of its directory entry, as the icon group repeats them.
struct IconImage {
  uint8_t width = 0, height = 0;  // 0 stands for 256
  uint8_t colourCount = 0;
  uint8_t reserved = 0;
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> bytes;  // a DIB (header, palette, colours, mask) or a PNG file
};

// Parses an .ico file: every directory entry must describe an image that lies inside the file,
// begins like a PNG or a bitmap of the entry's size, and is whole.
bool ReadIcoFile(const uint8_t* data, size_t size, std::vector<IconImage>* images, std::string* error);

// Makes the five images from a square PNG of at least 256 x 256 pixels: 32-bit bitmaps with alpha
// (and a mask) at 16, 24, 32 and 48 pixels, then the 256 x 256 PNG.
bool MakeIconFromPng(const uint8_t* data, size_t size, std::vector<IconImage>* images, std::string* error);

// .ico or PNG, told apart by their first bytes.
bool ReadIconInput(const uint8_t* data, size_t size, std::vector<IconImage>* images, std::string* error);

// The RT_GROUP_ICON resource that lists images as RT_ICON ids firstId, firstId + 1, ...
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId);

// The image's size and depth for people, e.g. "48x48 8-bit" or "256x256 32-bit PNG".
std::string DescribeIconImage(const std::vector<uint8_t>& bytes);

}  // namespace sfxbuilder
