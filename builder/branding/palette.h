// Reducing true-colour pixels to a small palette (median cut) for the icon's 4- and 8-bit images.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace sfxbuilder {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A palette of exactly size entries for pixels: entry 0 is black, which a masked (transparent) pixel
// takes; the others come from cutting the pixels' colour space at medians, so a picture with fewer
// than size colours keeps all of them exactly. Unused entries are black. The same pixels always
// give the same palette.
std::vector<Rgb> MakePalette(const std::vector<Rgb>& pixels, size_t size);

// The index of the palette entry nearest to colour (the lowest index among equals).
uint8_t NearestEntry(const std::vector<Rgb>& palette, Rgb colour);

}  // namespace sfxbuilder
