// Fuzz target: branding a Windows stub. The first byte picks what the rest is: a whole image, an
// icon file, byte patches over a valid image, or its version block. Nothing may crash, and whatever
// is branded must read back whole.
#include <stdlib.h>

#include <string>
#include <vector>

#include "builder/branding/branding.h"
#include "tests/unit/branding_fixture.h"

using namespace sfxbuilder;

namespace {

const std::vector<uint8_t>& Template() {
  static const std::vector<uint8_t> image = branding_fixture::Image(true);
  return image;
}

// A branded image must be a whole image whose branding reads back.
void CheckBranded(const std::vector<uint8_t>& out, bool strings) {
  PeLayout layout;
  BrandingFacts facts;
  std::string error;
  if (!ReadPeLayout(out.data(), out.size(), &layout, &error) || layout.imageEnd != out.size() ||
      !ReadBranding(out.data(), out.size(), &facts, &error)) {
    abort();
  }
  if (strings) {
    bool found = false;
    for (const auto& pair : facts.strings) found |= pair.first == "ProductName" && pair.second == "fuzz ✓";
    if (!found) abort();
  }
}

void Brand(const std::vector<uint8_t>& image, const BrandingRequest& request, bool mustWork) {
  std::vector<uint8_t> out;
  std::string error;
  bool ok = BrandImage(image.data(), image.size(), request, &out, &error);
  if (!ok && (mustWork || error.empty())) abort();
  if (ok) CheckBranded(out, !request.strings.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> rest(data + 1, data + size);
  BrandingRequest strings;
  strings.strings = {{"ProductName", "fuzz ✓"}};
  switch (data[0] % 4) {
    case 0: Brand(rest, strings, false); break;
    case 1: {
      std::vector<IconImage> images;
      std::string error;
      bool usable = ReadIconInput(rest.data(), rest.size(), &images, &error);
      BrandingRequest icon;
      icon.icon = rest;
      // The template has room for any icon the reader accepts.
      Brand(Template(), icon, usable);
      break;
    }
    case 2: {
      std::vector<uint8_t> image = Template();
      for (size_t i = 0; i + 3 <= rest.size(); i += 3) {
        image[(rest[i] | rest[i + 1] << 8) % image.size()] = rest[i + 2];
      }
      Brand(image, strings, false);
      break;
    }
    default: {
      std::vector<ResourceItem> items = branding_fixture::StubResources();
      items.back().data = rest;  // the version block
      Brand(branding_fixture::Image(false, items), strings, false);
      break;
    }
  }
  return 0;
}
