// Median-cut palette reduction: deterministic, no dithering (icons want crisp edges at 16 pixels).
#include "builder/branding/palette.h"

#include <algorithm>
#include <map>

namespace sfxbuilder {
namespace {

// One distinct colour and the number of pixels that have it.
struct Weighted {
  Rgb colour;
  uint32_t count;
};

// k selects red, green or blue as 0, 1, 2.
uint8_t Channel(const Rgb& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; }

// A half-open run of the colour list; widest is the channel with the largest spread and range that
// spread, high minus low.
struct Box {
  size_t begin, end;  // into the colour list
  int widest = 0;
  int range = 0;
};

void Measure(const std::vector<Weighted>& colours, Box* box) {
  // Starting at -1 lets the first channel win; a later channel wins only with a strictly larger
  // spread, so ties keep the lower channel.
  box->range = -1;
  for (int k = 0; k < 3; ++k) {
    int low = 255, high = 0;
    for (size_t i = box->begin; i < box->end; ++i) {
      low = std::min<int>(low, Channel(colours[i].colour, k));
      high = std::max<int>(high, Channel(colours[i].colour, k));
    }
    if (high - low > box->range) {
      box->range = high - low;
      box->widest = k;
    }
  }
}

}  // namespace

// Entry 0 stays black and the boxes fill entries 1 onward, so at most size - 1 boxes are made; a
// size below 2 or no pixels gives all black.
std::vector<Rgb> MakePalette(const std::vector<Rgb>& pixels, size_t size) {
  std::vector<Rgb> palette(size);
  if (size < 2) return palette;
  std::map<uint32_t, uint32_t> counts;
  // Keys pack r, g, b into 24 bits; the ordered map makes the colour list the same for the same
  // pixels in any order.
  for (const Rgb& p : pixels) ++counts[(uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b];
  std::vector<Weighted> colours;
  for (const auto& c : counts) colours.push_back({Rgb{(uint8_t)(c.first >> 16), (uint8_t)(c.first >> 8), (uint8_t)c.first}, c.second});
  if (colours.empty()) return palette;
  std::vector<Box> boxes{{0, colours.size()}};
  Measure(colours, &boxes[0]);
  while (boxes.size() < size - 1) {
    // The box with the widest spread that can still be split; ties go to the earliest.
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i) {
      // Only boxes of two or more colours can be split.
      if (boxes[i].end - boxes[i].begin > 1 && (pick == boxes.size() || boxes[i].range > boxes[pick].range)) pick = i;
    }
    if (pick == boxes.size()) break;
    Box box = boxes[pick];
    int k = box.widest;
    // Ties on the channel are broken by the whole colour, so the order is total and the result
    // repeatable.
    std::sort(colours.begin() + box.begin, colours.begin() + box.end, [k](const Weighted& a, const Weighted& b) {
      uint32_t ka = (uint32_t)Channel(a.colour, k) << 24 | (uint32_t)a.colour.r << 16 | (uint32_t)a.colour.g << 8 | a.colour.b;
      uint32_t kb = (uint32_t)Channel(b.colour, k) << 24 | (uint32_t)b.colour.r << 16 | (uint32_t)b.colour.g << 8 | b.colour.b;
      return ka < kb;
    });
    uint64_t total = 0, half = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
    // The cut falls after the colour at which the running count reaches half, but never past the
    // last colour: counts 6, 1, 1 cut after the first (12 ≥ 8); counts 1, 1, 6 after the second.
    size_t cut = box.begin + 1;
    for (size_t i = box.begin; i < box.end - 1; ++i) {
      half += colours[i].count;
      cut = i + 1;
      if (half * 2 >= total) break;
    }
    Box low{box.begin, cut}, high{cut, box.end};
    Measure(colours, &low);
    Measure(colours, &high);
    boxes[pick] = low;
    // The upper half goes right after the lower, so palette order follows the colour order.
    boxes.insert(boxes.begin() + (long)pick + 1, high);
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    uint64_t sum[3] = {0, 0, 0}, weight = 0;
    for (size_t c = boxes[i].begin; c < boxes[i].end; ++c) {
      for (int k = 0; k < 3; ++k) sum[k] += (uint64_t)Channel(colours[c].colour, k) * colours[c].count;
      weight += colours[c].count;
    }
    // Each entry is the count-weighted mean of its box, rounded to nearest; weight is never 0
    // since each box holds at least one counted colour.
    palette[i + 1] = Rgb{(uint8_t)((sum[0] + weight / 2) / weight), (uint8_t)((sum[1] + weight / 2) / weight),
                         (uint8_t)((sum[2] + weight / 2) / weight)};
  }
  return palette;
}

// Squared distance in RGB; the strict comparison keeps the lowest index among equals, and only the
// first 256 entries are looked at so the index fits a byte. An empty palette gives 0.
uint8_t NearestEntry(const std::vector<Rgb>& palette, Rgb colour) {
  size_t best = 0;
  int bestDistance = -1;
  for (size_t i = 0; i < palette.size() && i < 256; ++i) {
    int dr = palette[i].r - colour.r, dg = palette[i].g - colour.g, db = palette[i].b - colour.b;
    int distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return (uint8_t)best;
}

}  // namespace sfxbuilder
