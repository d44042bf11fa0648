// Icon images from an .ico or a PNG file, and the icon group resource that lists them.
#include "builder/branding/icon_set.h"
#include "lz/byte_order.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "builder/branding/stb_codecs.h"

namespace sfxbuilder {
namespace {

// An .ico begins with a 6-byte header (reserved 0, type 1, image count) and 16-byte entries
// holding the image's length at offset 8 and its file offset at 12; the group resource reuses an
// entry's first 12 bytes and puts a 16-bit id where the offset was, hence 14.
constexpr size_t ICO_HEADER_SIZE = 6;
constexpr size_t ICO_ENTRY_SIZE = 16;
constexpr size_t GROUP_ENTRY_SIZE = 14;
// The smallest DIB header the code reads; larger header sizes are accepted and counted in
// DibLength.
constexpr size_t DIB_HEADER_SIZE = 40;
constexpr size_t PNG_IHDR_END = 24;  // signature, chunk length and type, width, height
// Pixels whose alpha is below this get their mask bit set, so they count as transparent where the
// mask is used.
constexpr int OPAQUE_ALPHA = 128;

// Rows of bits padded to whole 32-bit words, as DIBs store them.
size_t Stride(uint64_t width, unsigned bits) { return (size_t)((width * bits + 31) / 32 * 4); }

// The bytes a DIB icon image needs: header, palette, colour rows, mask rows; 0 when the header is bad.
uint64_t DibLength(const uint8_t* dib, size_t size, uint32_t* width, uint32_t* height, unsigned* bits) {
  // Fields read: header size at 0, width at 4, height at 8 (twice the picture, as it spans colour
  // and mask rows), planes at 12, bits per pixel at 14, compression at 16, colours used at 32.
  if (size < DIB_HEADER_SIZE) return 0;
  uint32_t headerSize = LoadLe32(dib);
  int32_t w = (int32_t)LoadLe32(dib + 4), h = (int32_t)LoadLe32(dib + 8);
  unsigned planes = LoadLe16(dib + 12);
  *bits = LoadLe16(dib + 14);
  uint32_t compression = LoadLe32(dib + 16), used = LoadLe32(dib + 32);
  // Only uncompressed images 1 to 256 pixels wide and 1 to 256 tall (the doubled height even, 2 to
  // 512) with one plane and a depth of 1, 4, 8, 24 or 32 bits pass.
  if (headerSize < DIB_HEADER_SIZE || w <= 0 || w > 256 || h <= 0 || h > 512 || h % 2 != 0 || planes != 1 ||
      compression != 0 || (*bits != 1 && *bits != 4 && *bits != 8 && *bits != 24 && *bits != 32)) {
    return 0;
  }
  *width = (uint32_t)w;
  *height = (uint32_t)h / 2;
  // Images of 8 bits or fewer carry a palette of the colours-used count when that is 1 to 2^bits,
  // else the full 2^bits; deeper ones carry none. A 4-bit image with 0 used gets 16 entries, 64
  // bytes.
  uint64_t palette = *bits <= 8 ? (used != 0 && used <= (1u << *bits) ? used : 1u << *bits) : 0;
  // For a 32x32 4-bit image with a 40-byte header: 40 + 64 + 16 × 32 colour bytes + 4 × 32 mask
  // bytes = 744.
  return headerSize + palette * 4 + (uint64_t)Stride(*width, *bits) * *height + (uint64_t)Stride(*width, 1) * *height;
}

// A 32-bit bitmap with alpha from an RGBA picture, rows turned bottom first as DIBs keep them. The
// mask still marks the transparent pixels for the readers that draw through it rather than alpha.
IconImage MakeTrueColourBitmap(const std::vector<uint8_t>& rgba, int side) {
  // side is one of 16, 24, 32, 48 from MakeIconFromPng, so it fits the 8-bit width and height
  // fields.
  size_t xorStride = Stride((uint64_t)side, 32), andStride = Stride((uint64_t)side, 1);
  IconImage image;
  image.width = image.height = (uint8_t)side;
  image.planes = 1;
  image.bitCount = 32;
  // The buffer starts zeroed: the mask begins all opaque, and the header fields not set below,
  // compression among them, stay 0.
  image.bytes.assign(DIB_HEADER_SIZE + (xorStride + andStride) * side, 0);
  uint8_t* p = image.bytes.data();
  StoreLe32(p, DIB_HEADER_SIZE);
  StoreLe32(p + 4, (uint32_t)side);
  // The header height counts colour and mask rows together, as DibLength expects.
  StoreLe32(p + 8, 2 * (uint32_t)side);
  StoreLe16(p + 12, 1);
  StoreLe16(p + 14, 32);
  // Offset 20 holds the size of the pixel data, colour and mask together.
  StoreLe32(p + 20, (uint32_t)((xorStride + andStride) * side));
  uint8_t* xorBits = p + DIB_HEADER_SIZE;
  uint8_t* andBits = xorBits + xorStride * side;
  for (int row = 0; row < side; ++row) {
    // DIB rows run bottom up, so picture row 0 goes into the last stored row.
    uint8_t* xorRow = xorBits + xorStride * (size_t)(side - 1 - row);
    uint8_t* andRow = andBits + andStride * (size_t)(side - 1 - row);
    for (int col = 0; col < side; ++col) {
      const uint8_t* px = &rgba[4 * ((size_t)row * side + col)];
      uint8_t* out = xorRow + 4 * (size_t)col;
      // RGBA becomes the DIB's blue, green, red, alpha order.
      out[0] = px[2];
      out[1] = px[1];
      out[2] = px[0];
      out[3] = px[3];
      // Mask bits run high bit first: column 10 sets 0x20 in byte 1 of the row.
      if (px[3] < OPAQUE_ALPHA) andRow[col / 8] |= (uint8_t)(0x80 >> (col % 8));
    }
  }
  return image;
}

}  // namespace

// Checks the header, the count (1 to MAX_ICON_IMAGES) and that the directory fits, refuses
// overlapping images, then validates and copies each image in directory order; images is cleared
// first and keeps the images copied before a failure.
bool ReadIcoFile(const uint8_t* data, size_t size, std::vector<IconImage>* images, std::string* error) {
  images->clear();
  if (size < ICO_HEADER_SIZE || LoadLe16(data) != 0 || LoadLe16(data + 2) != 1) {
    *error = "the icon file does not begin with an icon directory";
    return false;
  }
  size_t count = LoadLe16(data + 4);
  if (count == 0 || count > MAX_ICON_IMAGES) {
    *error = "the icon file lists " + std::to_string(count) + " images; 1 to " + std::to_string(MAX_ICON_IMAGES) +
             " are taken";
    return false;
  }
  // With 5 images the directory ends at 6 + 5 × 16 = 86, and no image may start before that.
  size_t directoryEnd = ICO_HEADER_SIZE + count * ICO_ENTRY_SIZE;
  if (directoryEnd > size) {
    *error = "the icon file's directory is cut short";
    return false;
  }
  // Each image is copied into the stub once: images that share bytes would multiply the file.
  std::vector<std::pair<uint32_t, size_t>> spans;
  // Sorting (offset, index) pairs puts images in file order, so only neighbours need comparing.
  for (size_t i = 0; i < count; ++i) spans.push_back({LoadLe32(data + ICO_HEADER_SIZE + i * ICO_ENTRY_SIZE + 12), i});
  std::sort(spans.begin(), spans.end());
  for (size_t k = 1; k < spans.size(); ++k) {
    const uint8_t* before = data + ICO_HEADER_SIZE + spans[k - 1].second * ICO_ENTRY_SIZE;
    // The earlier image's end, computed in 64 bits, must not pass the next one's start: offsets
    // 100 and 140 with the first 50 bytes long end at 150 and are refused. Images at the same
    // offset overlap likewise.
    if ((uint64_t)spans[k - 1].first + LoadLe32(before + 8) > spans[k].first) {
      size_t a = std::min(spans[k - 1].second, spans[k].second) + 1,
             b = std::max(spans[k - 1].second, spans[k].second) + 1;
      *error = "icon images " + std::to_string(a) + " and " + std::to_string(b) + " overlap in the file";
      return false;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + ICO_HEADER_SIZE + i * ICO_ENTRY_SIZE;
    std::string which = "icon image " + std::to_string(i + 1) + ": ";
    uint32_t length = LoadLe32(e + 8), offset = LoadLe32(e + 12);
    // Comparing length with size - offset after checking offset <= size avoids overflowing offset
    // + length.
    if (length == 0 || offset < directoryEnd || offset > size || length > size - offset) {
      *error = which + "the directory says it lies outside the file";
      return false;
    }
    if (length > MAX_ICON_IMAGE_BYTES) {
      *error = which + "it is " + std::to_string(length) + " bytes, more than an image of 256 x 256 pixels needs";
      return false;
    }
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colourCount = e[2];
    image.reserved = e[3];
    image.planes = LoadLe16(e + 4);
    image.bitCount = LoadLe16(e + 6);
    const uint8_t* bytes = data + offset;
    // An entry's 0 width or height means 256.
    uint32_t entryWidth = image.width == 0 ? 256 : image.width, entryHeight = image.height == 0 ? 256 : image.height;
    if (IsPng(bytes, length)) {
      // A PNG's IHDR chunk follows the 8-byte signature and the chunk's length; its type is at 12,
      // width at 16 and height at 20, big-endian.
      if (length < PNG_IHDR_END || memcmp(bytes + 12, "IHDR", 4) != 0) {
        *error = which + "its PNG header is cut short";
        return false;
      }
      if (LoadBe32(bytes + 16) != entryWidth || LoadBe32(bytes + 20) != entryHeight) {
        *error = which + "the directory's size does not match the PNG's";
        return false;
      }
    } else {
      uint32_t width = 0, height = 0;
      unsigned bits = 0;
      // DibLength gives the bytes the bitmap needs; the entry may give more, which are kept, but
      // not fewer.
      uint64_t needed = DibLength(bytes, length, &width, &height, &bits);
      if (needed == 0) {
        *error = which + "neither a PNG nor a bitmap the icon format takes";
        return false;
      }
      if (width != entryWidth || height != entryHeight) {
        *error = which + "the directory's size does not match the bitmap's";
        return false;
      }
      if (needed > length) {
        *error = which + "the directory gives it fewer bytes than its bitmap needs";
        return false;
      }
    }
    // The entry's exact span is copied, including any bytes past what a bitmap needs.
    image.bytes.assign(bytes, bytes + length);
    images->push_back(std::move(image));
  }
  return true;
}

// Decodes the PNG within MAX_PNG_SIDE, requires a square of at least MIN_PNG_SIDE, then makes four
// 32-bit bitmaps by resizing and a 256x256 PNG last, so images ends up with five entries in that
// order.
bool MakeIconFromPng(const uint8_t* data, size_t size, std::vector<IconImage>* images, std::string* error) {
  images->clear();
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!DecodePng(data, size, MAX_PNG_SIDE, &rgba, &width, &height)) {
    *error = "the PNG file cannot be decoded, is larger than " + std::to_string(MAX_PNG_SIDE) +
             " pixels a side, or its image data inflates beyond the picture it declares";
    return false;
  }
  if (width != height || width < MIN_PNG_SIDE) {
    *error = "the PNG picture is " + std::to_string(width) + "x" + std::to_string(height) + "; a square of at least " +
             std::to_string(MIN_PNG_SIDE) + "x" + std::to_string(MIN_PNG_SIDE) + " is needed";
    return false;
  }
  // True colour with alpha at the sizes a current shell asks for, the large PNG last.
  for (int side : {16, 24, 32, 48}) images->push_back(MakeTrueColourBitmap(ResizeRgba(rgba, width, side), side));
  // The large image's width and height stay 0, the entry's way of saying 256.
  IconImage large;
  large.planes = 1;
  large.bitCount = 32;
  // A 256-pixel source is encoded as decoded, without resizing.
  large.bytes = EncodePng(width == 256 ? rgba : ResizeRgba(rgba, width, 256), 256, 256);
  if (large.bytes.empty()) {
    *error = "the 256x256 image cannot be encoded";
    return false;
  }
  images->push_back(std::move(large));
  return true;
}

// What a file given as the icon is when it is neither an .ico nor a PNG, judged by its first bytes.
static std::string DescribeOtherIconFile(const uint8_t* data, size_t size) {
  // The checks look at the first bytes only; an SVG is found by "<svg" anywhere in the first 512
  // bytes, ahead of the binary signatures.
  auto starts = [&](const char* text, size_t n) { return size >= n && memcmp(data, text, n) == 0; };
  std::string head(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
  if (size == 0) return "empty";
  if (head.find("<svg") != std::string::npos) return "an SVG drawing";
  if (starts("\xFF\xD8\xFF", 3)) return "a JPEG image";
  if (starts("GIF8", 4)) return "a GIF image";
  if (starts("BM", 2)) return "a BMP bitmap";
  if (starts("RIFF", 4) && size >= 12 && memcmp(data + 8, "WEBP", 4) == 0) return "a WebP image";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "a TIFF image";
  // The same header as an icon directory except the type field, 2 instead of 1.
  if (starts("\0\0\2\0", 4)) return "a cursor file (.cur), whose directory is not an icon directory";
  char bytes[16];
  // Bytes past the end print as 00; the 16-byte buffer holds the 11 characters and the terminator.
  snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", size > 0 ? data[0] : 0, size > 1 ? data[1] : 0,
           size > 2 ? data[2] : 0, size > 3 ? data[3] : 0);
  return std::string("of no image kind known here (it begins with the bytes ") + bytes + ")";
}

// The size bound comes first, then the PNG signature, then the icon header; anything else is
// refused with a description of what the file looks like.
bool ReadIconInput(const uint8_t* data, size_t size, std::vector<IconImage>* images, std::string* error) {
  if (size > MAX_ICON_FILE_BYTES) {
    *error = "the icon file is " + std::to_string(size) + " bytes; an icon file of at most " +
             std::to_string(MAX_ICON_FILE_BYTES) + " bytes is taken";
    return false;
  }
  if (IsPng(data, size)) return MakeIconFromPng(data, size, images, error);
  if (size >= ICO_HEADER_SIZE && LoadLe16(data) == 0 && LoadLe16(data + 2) == 1)
    return ReadIcoFile(data, size, images, error);
  *error = "the icon file is " + DescribeOtherIconFile(data, size) +
           "; accepted are an .ico file (its images kept as they are) or a PNG image of at least 256x256 pixels";
  return false;
}

// Writes the 6-byte header (type 1, count) and, per image, the entry fields it copied from the
// .ico or was given, the byte length at offset 8 and the id firstId + i at offset 12, the layout
// GroupIds reads back.
std::vector<uint8_t> BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
  std::vector<uint8_t> out(ICO_HEADER_SIZE + images.size() * GROUP_ENTRY_SIZE, 0);
  StoreLe16(&out[2], 1);
  StoreLe16(&out[4], (uint32_t)images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    uint8_t* e = &out[ICO_HEADER_SIZE + i * GROUP_ENTRY_SIZE];
    e[0] = images[i].width;
    e[1] = images[i].height;
    e[2] = images[i].colourCount;
    e[3] = images[i].reserved;
    StoreLe16(e + 4, images[i].planes);
    StoreLe16(e + 6, images[i].bitCount);
    StoreLe32(e + 8, (uint32_t)images[i].bytes.size());
    StoreLe16(e + 12, (uint32_t)(firstId + i));
  }
  return out;
}

// Describes a PNG by its IHDR size and a bitmap by its per-image height and depth; a PNG too short
// for IHDR gives "PNG" and a bitmap DibLength refuses gives "?".
std::string DescribeIconImage(const std::vector<uint8_t>& bytes) {
  if (IsPng(bytes.data(), bytes.size())) {
    if (bytes.size() < PNG_IHDR_END) return "PNG";
    return std::to_string(LoadBe32(bytes.data() + 16)) + "x" + std::to_string(LoadBe32(bytes.data() + 20)) + " PNG";
  }
  uint32_t width = 0, height = 0;
  unsigned bits = 0;
  if (DibLength(bytes.data(), bytes.size(), &width, &height, &bits) == 0) return "?";
  return std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bits) + "-bit";
}

}  // namespace sfxbuilder
