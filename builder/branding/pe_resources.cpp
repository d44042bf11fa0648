// Reading a Windows image's layout and resource section; every offset is checked before it is
// followed, so a malformed image is refused with a message instead of being read past its end.
// Rebuilding the section is pe_resource_writer.cpp's.
#include "builder/branding/pe_resources.h"
#include "builder/branding/pe_format.h"
#include "lz/byte_order.h"

#include <string.h>

#include <algorithm>
#include <set>

namespace sfxbuilder {
using namespace pe;
namespace {

// TreeReader walks the resource tree depth first from offset 0 of the section's bytes, adding one
// ResourceItem to items_ for each leaf. Directory and name offsets count from the section's start.
// Data entries hold RVAs, which become section offsets once rva_ is subtracted. Because visited_
// is never cleared, each reader serves a single Read.
class TreeReader {
 public:
  TreeReader(const uint8_t* section, size_t length, uint32_t rva, std::vector<ResourceItem>* items)
      : s_(section), length_(length), rva_(rva), items_(items) {}

  // The path starts empty. Directory overwrites its type and name as it descends, so every leaf
  // sees the keys of its level 0 and level 1 ancestors.
  bool Read(std::string* error) {
    ResourceItem path;
    return Directory(0, 0, &path, error);
  }

 private:
  bool Fail(std::string* error, const std::string& text) {
    *error = "resource directory: " + text;
    return false;
  }

  // A name is a 16-bit count of UTF-16 units followed by the units, with no terminator. For
  // example, a count of 3 at offset 0x40 needs bytes 0x40 to 0x48 inside the section.
  bool Name(uint32_t offset, std::u16string* name, std::string* error) {
    if (!Fits(length_, offset, 2)) return Fail(error, "a name lies outside the resource section");
    size_t units = LoadLe16(s_ + offset);
    if (!Fits(length_, offset + 2, units * 2)) return Fail(error, "a name runs past the resource section");
    name->clear();
    for (size_t i = 0; i < units; ++i) name->push_back((char16_t)LoadLe16(s_ + offset + 2 + 2 * i));
    return true;
  }

  // level 0: types, 1: names, 2: languages, whose entries must point at data entries.
  bool Directory(uint32_t offset, int level, ResourceItem* path, std::string* error) {
    // Directory offsets and data entry offsets share one set, and an offset is recorded before its
    // bounds are checked. Any offset met a second time therefore fails, so a tree that loops back
    // cannot recurse without end.
    if (!visited_.insert(offset).second) {
      return Fail(error, "a directory is reached twice (the tree loops back on itself)");
    }
    if (!Fits(length_, offset, RESOURCE_DIRECTORY_SIZE))
      return Fail(error, "a directory lies outside the resource section");
    // The named entries (count at +12) come before the numbered ones (count at +14). The sum is
    // widened, so two counts of 65535 give 131070 with no wrap.
    uint32_t count = (uint32_t)LoadLe16(s_ + offset + 12) + LoadLe16(s_ + offset + 14);
    // The product is taken as 64 bits so that a large count cannot wrap past the check.
    if (!Fits(length_, offset + RESOURCE_DIRECTORY_SIZE, (uint64_t)count * RESOURCE_ENTRY_SIZE)) {
      return Fail(error, "a directory's entries run past the resource section");
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = s_ + offset + RESOURCE_DIRECTORY_SIZE + (size_t)i * RESOURCE_ENTRY_SIZE;
      uint32_t nameField = LoadLe32(entry), target = LoadLe32(entry + 4);
      ResourceKey key;
      // When the high bit is set, the remaining bits are the section offset of a counted name
      // instead of a number.
      if (nameField & HIGH_BIT) {
        key.named = true;
        if (!Name(nameField & ~HIGH_BIT, &key.name, error)) return false;
      } else {
        // The key's id is 16 bits, so larger numbers are refused rather than cut short.
        if (nameField > 0xFFFF) return Fail(error, "an id is larger than 65535");
        key.id = (uint16_t)nameField;
      }
      bool isDirectory = (target & HIGH_BIT) != 0;
      // The type and name levels must lead to subdirectories. Each entry's key replaces the
      // previous sibling's in path before the recursion, and continue skips the leaf handling.
      if (level < 2) {
        if (!isDirectory) return Fail(error, "a data entry stands where a directory belongs (the tree is too shallow)");
        (level == 0 ? path->type : path->name) = key;
        if (!Directory(target & ~HIGH_BIT, level + 1, path, error)) return false;
        continue;
      }
      // At level 2 each entry is a language, and its target is the section offset of a data entry.
      if (isDirectory) return Fail(error, "a directory stands where a data entry belongs (the tree is too deep)");
      if (key.named) return Fail(error, "a language is given by name");
      if (!visited_.insert(target).second) return Fail(error, "a data entry is reached twice");
      if (!Fits(length_, target, RESOURCE_DATA_ENTRY_SIZE))
        return Fail(error, "a data entry lies outside the resource section");
      uint32_t dataRva = LoadLe32(s_ + target), dataSize = LoadLe32(s_ + target + 4);
      // The data entry holds an RVA, not an offset. For example, with rva_ 0x5000, dataRva 0x5100
      // and size 0x20, the data sits at section offset 0x100 and needs 0x120 bytes to be present.
      // The 64-bit subtraction keeps the check exact.
      if (dataRva < rva_ || !Fits(length_, (uint64_t)dataRva - rva_, dataSize)) {
        return Fail(error, "a resource's data lies outside the resource section");
      }
      ResourceItem item;
      item.type = path->type;
      item.name = path->name;
      item.language = key.id;
      item.codePage = LoadLe32(s_ + target + 8);
      // The bytes are copied, so the items remain usable after the image buffer is gone.
      item.data.assign(s_ + (dataRva - rva_), s_ + (dataRva - rva_) + dataSize);
      items_->push_back(std::move(item));
    }
    return true;
  }

  // The section's bytes in the file, beginning at its raw pointer.
  const uint8_t* s_;
  // How many of those bytes may be read; every offset is checked against this.
  size_t length_;
  // The section's virtual address, subtracted from each data RVA.
  uint32_t rva_;
  // The caller's list; the reader appends to it and does not own it.
  std::vector<ResourceItem>* items_;
  std::set<uint32_t> visited_;
};

}  // namespace

// The layout is reset first, so no field carries over from an earlier image. On failure, the
// fields read before the fault keep their values.
bool ReadPeLayout(const uint8_t* image, size_t size, PeLayout* layout, std::string* error) {
  *layout = PeLayout();
  if (size < DOS_HEADER_SIZE || image[0] != 'M' || image[1] != 'Z') {
    *error = "not a Windows image: no MZ header";
    return false;
  }
  // The offset stored at MZ_LFANEW_OFFSET locates the PE signature, which must lie in the file
  // together with the COFF header that follows it.
  uint32_t pe = LoadLe32(image + MZ_LFANEW_OFFSET);
  if (!Fits(size, pe, PE_SIGNATURE_SIZE + COFF_HEADER_SIZE) || memcmp(image + pe, "PE\0\0", PE_SIGNATURE_SIZE) != 0) {
    *error = "not a Windows image: the PE header is missing or cut short";
    return false;
  }
  size_t coff = pe + PE_SIGNATURE_SIZE;
  uint16_t sectionCount = LoadLe16(image + coff + COFF_SECTION_COUNT_OFFSET);
  uint16_t optionalSize = LoadLe16(image + coff + COFF_OPTIONAL_SIZE_OFFSET);
  size_t opt = coff + COFF_HEADER_SIZE;
  // At least two bytes are required so that the magic can be read.
  if (!Fits(size, opt, optionalSize) || optionalSize < 2) {
    *error = "the optional header is cut short";
    return false;
  }
  uint16_t magic = LoadLe16(image + opt);
  if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS) {
    *error = "the optional header is neither PE32 nor PE32+";
    return false;
  }
  layout->pe32Plus = magic == MAGIC_PE32_PLUS;
  // The data directory count sits at a different offset for PE32 and PE32+. It must lie within the
  // declared optional header before it is read.
  size_t countAt = layout->pe32Plus ? OPT_DIRECTORY_COUNT_PE32_PLUS : OPT_DIRECTORY_COUNT_PE32;
  if (optionalSize < countAt + 4) {
    *error = "the optional header is cut short";
    return false;
  }
  layout->optionalHeader = opt;
  layout->dataDirectories = opt + countAt + 4;
  // The count is capped at 16, and the directories it covers must still end inside the optional
  // header.
  layout->directoryCount = std::min<uint32_t>(LoadLe32(image + opt + countAt), 16);
  if (layout->dataDirectories + (size_t)layout->directoryCount * DIRECTORY_ENTRY_SIZE > opt + optionalSize) {
    *error = "the data directories run past the optional header";
    return false;
  }
  layout->sectionAlignment = LoadLe32(image + opt + OPT_SECTION_ALIGNMENT);
  layout->fileAlignment = LoadLe32(image + opt + OPT_FILE_ALIGNMENT);
  layout->sizeOfHeaders = LoadLe32(image + opt + OPT_SIZE_OF_HEADERS);
  if (!PowerOfTwo(layout->fileAlignment) || !PowerOfTwo(layout->sectionAlignment) ||
      layout->sectionAlignment < layout->fileAlignment) {
    *error = "the section or file alignment is not a power of two";
    return false;
  }
  size_t table = opt + optionalSize;
  // The section table must fit in the file and end within SizeOfHeaders, and SizeOfHeaders must
  // itself lie within the file.
  if (!Fits(size, table, (uint64_t)sectionCount * SECTION_HEADER_SIZE) ||
      table + (size_t)sectionCount * SECTION_HEADER_SIZE > layout->sizeOfHeaders || layout->sizeOfHeaders > size) {
    *error = "the section table runs past the headers or the file";
    return false;
  }
  // imageEnd grows to the furthest end of raw data. For example, headers of 0x400 with sections at
  // 0x400+0x200 and 0x600+0x1000 give 0x1600. Sections with no raw size hold no file bytes and are
  // skipped.
  layout->imageEnd = layout->sizeOfHeaders;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* h = image + table + (size_t)i * SECTION_HEADER_SIZE;
    PeSection s;
    s.headerAt = table + (size_t)i * SECTION_HEADER_SIZE;
    // A section name fills eight bytes and has no NUL when all eight are used, so strnlen caps it
    // at 8.
    s.name.assign((const char*)h, strnlen((const char*)h, 8));
    s.virtualSize = LoadLe32(h + 8);
    s.virtualAddress = LoadLe32(h + 12);
    s.rawSize = LoadLe32(h + 16);
    s.rawPointer = LoadLe32(h + 20);
    if (s.rawSize > 0 && !Fits(size, s.rawPointer, s.rawSize)) {
      *error = "section " + std::to_string(i + 1) + " lies past the end of the file";
      return false;
    }
    if (s.rawSize > 0) layout->imageEnd = std::max<size_t>(layout->imageEnd, (size_t)s.rawPointer + s.rawSize);
    layout->sections.push_back(s);
  }
  // Each data directory is 8 bytes, an RVA followed by a size. An index at or past directoryCount
  // yields zeros.
  auto directory = [&](uint32_t index, uint32_t* rva, uint32_t* length) {
    *rva = *length = 0;
    if (index < layout->directoryCount) {
      *rva = LoadLe32(image + layout->dataDirectories + 8 * index);
      *length = LoadLe32(image + layout->dataDirectories + 8 * index + 4);
    }
  };
  uint32_t ignored = 0;
  directory(DIRECTORY_SECURITY, &ignored, &layout->securitySize);
  directory(DIRECTORY_RESOURCE, &layout->resourceRva, &layout->resourceSize);
  // An RVA of 0 means the image has no resources, and resourceSection stays -1. Otherwise the
  // section whose span, taken as the larger of the virtual and raw sizes, contains the RVA is
  // chosen. If several sections match, the last one wins.
  if (layout->resourceRva != 0) {
    for (size_t i = 0; i < layout->sections.size(); ++i) {
      const PeSection& s = layout->sections[i];
      if (layout->resourceRva >= s.virtualAddress &&
          layout->resourceRva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) {
        layout->resourceSection = (int)i;
      }
    }
    if (layout->resourceSection < 0) {
      *error = "the resource directory lies in no section";
      return false;
    }
  }
  return true;
}

bool ReadResources(const uint8_t* image, size_t size, const PeLayout& layout, std::vector<ResourceItem>* items,
                   std::string* error) {
  items->clear();
  // An image without resources succeeds with an empty list.
  if (layout.resourceSection < 0) return true;
  const PeSection& s = layout.sections[layout.resourceSection];
  // TreeReader starts reading at the section's first byte, so the directory must open the section.
  if (layout.resourceRva != s.virtualAddress) {
    *error = "the resource directory does not open its section";
    return false;
  }
  // Only the bytes the file holds: a virtual size beyond them would be zeros, which no resource needs.
  size_t length = std::min(s.virtualSize != 0 ? s.virtualSize : s.rawSize, s.rawSize);
  if (!Fits(size, s.rawPointer, length)) {
    *error = "the resource section lies past the end of the file";
    return false;
  }
  TreeReader reader(image + s.rawPointer, length, s.virtualAddress, items);
  return reader.Read(error);
}

}  // namespace sfxbuilder
