// The resource tree of a Windows image (PE32 and PE32+) read into a list and written back: parse the
// headers and the resource section, and rebuild the image around a new section; bytes in, bytes out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sfxbuilder {

constexpr uint16_t RT_ICON_TYPE = 3;
constexpr uint16_t RT_GROUP_ICON_TYPE = 14;
constexpr uint16_t RT_VERSION_TYPE = 16;

// One level's key: a number, or a name (UTF-16 code units).
struct ResourceKey {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;
  bool operator==(const ResourceKey& o) const { return named == o.named && id == o.id && name == o.name; }
};

struct ResourceItem {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

struct PeSection {
  size_t headerAt = 0;  // file offset of the section's header
  std::string name;
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0;
};

// What the rewrite needs of the headers; every field here has been bounds-checked against the file.
struct PeLayout {
  bool pe32Plus = false;
  size_t optionalHeader = 0;   // file offset
  size_t dataDirectories = 0;  // file offset of the first data directory
  uint32_t directoryCount = 0;
  uint32_t fileAlignment = 0, sectionAlignment = 0, sizeOfHeaders = 0;
  std::vector<PeSection> sections;
  size_t imageEnd = 0;       // end of the last section's raw data (or of the headers)
  int resourceSection = -1;  // index into sections, -1 when the image has no resources
  uint32_t resourceRva = 0, resourceSize = 0;
  uint32_t securitySize = 0;  // the certificate table: a signed image
};

// Reads and checks the headers; false with *error naming the fault.
bool ReadPeLayout(const uint8_t* image, size_t size, PeLayout* layout, std::string* error);

// Reads every resource, in the tree's order. The tree must be three levels deep, reach no directory
// twice and keep every pointer inside the resource section.
bool ReadResources(const uint8_t* image, size_t size, const PeLayout& layout, std::vector<ResourceItem>* items,
                   std::string* error);

// The resource section's bytes for the items as placed at rva, sorted as the loader expects
// (names before numbers at each level, each in ascending order).
std::vector<uint8_t> BuildResourceSection(const std::vector<ResourceItem>& items, uint32_t rva);

// The whole image with its resource section replaced by items: section sizes, the sections after it
// (only the base relocations may follow), the resource directory, SizeOfImage, SizeOfInitializedData
// and the checksum follow. The image must carry nothing past its last section.
bool ReplaceResources(const uint8_t* image, size_t size, const std::vector<ResourceItem>& items,
                      std::vector<uint8_t>* out, std::string* error);

// The image checksum as the loader computes it, the checksum field itself counted as zero.
uint32_t ImageChecksum(const uint8_t* image, size_t size, size_t checksumAt);

}  // namespace sfxbuilder
