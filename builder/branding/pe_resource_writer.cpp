// Rebuilding a Windows image's resource section and putting it into a copy of the image, with the
// image's sizes and checksum brought up to date; portable. Reading the image is pe_resources.cpp's.
#include "builder/branding/pe_resources.h"
#include "builder/branding/pe_format.h"
#include "lz/byte_order.h"

#include <string.h>

#include <algorithm>

namespace sfxbuilder {
using namespace pe;
namespace {

// Upper-cases ASCII letters only; other units compare by value.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c; }

// Named keys first, in ascending order of their upper-cased names; then numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  // Named keys come before numeric ones.
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

// Orders by type, name, then language; the stable sort keeps items with equal keys in their given
// order.
bool ItemLess(const ResourceItem& a, const ResourceItem& b) {
  if (!(a.type == b.type)) return KeyLess(a.type, b.type);
  if (!(a.name == b.name)) return KeyLess(a.name, b.name);
  return a.language < b.language;
}

}  // namespace

// Lays out the section in one pass of offsets and a second of writes: the root directory, each
// type's directory, each (type, name) directory, the data entries, the name strings, then the data
// aligned to 8. Offsets inside the section are relative to its start; only the data entries hold
// rva-based addresses.
std::vector<uint8_t> BuildResourceSection(const std::vector<ResourceItem>& unsorted, uint32_t rva) {
  std::vector<ResourceItem> items = unsorted;
  std::stable_sort(items.begin(), items.end(), ItemLess);
  // Groups: types, then (type, name) pairs; each a directory.
  std::vector<size_t> typeStart, nameStart;  // first item index of each group
  // typeStart and nameStart hold the first sorted index of each type and each (type, name) run; a
  // new type always starts a new name run.
  for (size_t i = 0; i < items.size(); ++i) {
    bool newType = i == 0 || !(items[i].type == items[i - 1].type);
    if (newType) typeStart.push_back(i);
    if (newType || !(items[i].name == items[i - 1].name)) nameStart.push_back(i);
  }
  auto sizeOfDirectory = [](size_t entries) { return RESOURCE_DIRECTORY_SIZE + entries * RESOURCE_ENTRY_SIZE; };
  // Directories breadth first: the root, every type's, every name's; then the data entries, the
  // names' strings and the data.
  size_t offset = sizeOfDirectory(typeStart.size());
  std::vector<size_t> typeDirAt, nameDirAt;
  // Example: type A with names 1 and 2 and type B with name 128, one language each: the root takes
  // 32 bytes, A's directory 32 at 32, B's 24 at 64, the three name directories 24 each at 88, 112,
  // 136, and the data entries run from 160 to 208.
  for (size_t t = 0; t < typeStart.size(); ++t) {
    size_t end = t + 1 < typeStart.size() ? typeStart[t + 1] : items.size();
    size_t names = 0;
    for (size_t n : nameStart) names += n >= typeStart[t] && n < end;
    typeDirAt.push_back(offset);
    offset += sizeOfDirectory(names);
  }
  for (size_t n = 0; n < nameStart.size(); ++n) {
    size_t end = n + 1 < nameStart.size() ? nameStart[n + 1] : items.size();
    nameDirAt.push_back(offset);
    offset += sizeOfDirectory(end - nameStart[n]);
  }
  size_t dataEntriesAt = offset;
  offset += items.size() * RESOURCE_DATA_ENTRY_SIZE;
  std::vector<std::u16string> strings;
  std::vector<size_t> stringAt;
  // Equal names share one string; each is stored as a 16-bit unit count then the UTF-16 units,
  // unterminated, taking 2 + 2 × length bytes.
  auto placeString = [&](const std::u16string& text) -> size_t {
    for (size_t i = 0; i < strings.size(); ++i) {
      if (strings[i] == text) return stringAt[i];
    }
    strings.push_back(text);
    stringAt.push_back(offset);
    offset += 2 + 2 * text.size();
    return stringAt.back();
  };
  std::vector<size_t> typeNameAt(typeStart.size(), 0), nameNameAt(nameStart.size(), 0);
  for (size_t t = 0; t < typeStart.size(); ++t) {
    if (items[typeStart[t]].type.named) typeNameAt[t] = placeString(items[typeStart[t]].type.name);
  }
  for (size_t n = 0; n < nameStart.size(); ++n) {
    if (items[nameStart[n]].name.named) nameNameAt[n] = placeString(items[nameStart[n]].name.name);
  }
  std::vector<size_t> dataAt;
  for (const ResourceItem& item : items) {
    // String lengths leave offsets even but not 8-aligned, so each datum is padded to 8.
    offset = AlignUp(offset, 8);
    dataAt.push_back(offset);
    offset += item.data.size();
  }
  // Zero fill leaves the directories' characteristics, time and version fields 0 and fills the
  // padding.
  std::vector<uint8_t> out(offset, 0);
  // Offsets 12 and 14 hold the counts of named and numbered entries.
  auto writeDirectory = [&](size_t at, uint16_t named, uint16_t ids) {
    StoreLe16(&out[at + 12], named);
    StoreLe16(&out[at + 14], ids);
  };
  auto writeEntry = [&](size_t at, const ResourceKey& key, size_t nameAt, uint32_t target) {
    // A named key stores its string offset with the high bit set; the target's high bit marks a
    // subdirectory, and language entries point at data entries without it.
    StoreLe32(&out[at], key.named ? (uint32_t)nameAt | HIGH_BIT : key.id);
    StoreLe32(&out[at + 4], target);
  };
  size_t typeNamed = 0;
  for (size_t t : typeStart) typeNamed += items[t].type.named;
  writeDirectory(0, (uint16_t)typeNamed, (uint16_t)(typeStart.size() - typeNamed));
  size_t nameIndex = 0;
  for (size_t t = 0; t < typeStart.size(); ++t) {
    writeEntry(RESOURCE_DIRECTORY_SIZE + t * RESOURCE_ENTRY_SIZE, items[typeStart[t]].type, typeNameAt[t],
               (uint32_t)typeDirAt[t] | HIGH_BIT);
    size_t end = t + 1 < typeStart.size() ? typeStart[t + 1] : items.size();
    size_t first = nameIndex, named = 0;
    // Walks the name runs that lie inside type t, numbering their entries from 0 in this type's
    // directory.
    while (nameIndex < nameStart.size() && nameStart[nameIndex] < end) {
      named += items[nameStart[nameIndex]].name.named;
      writeEntry(typeDirAt[t] + RESOURCE_DIRECTORY_SIZE + (nameIndex - first) * RESOURCE_ENTRY_SIZE,
                 items[nameStart[nameIndex]].name, nameNameAt[nameIndex], (uint32_t)nameDirAt[nameIndex] | HIGH_BIT);
      ++nameIndex;
    }
    writeDirectory(typeDirAt[t], (uint16_t)named, (uint16_t)(nameIndex - first - named));
  }
  for (size_t n = 0; n < nameStart.size(); ++n) {
    size_t end = n + 1 < nameStart.size() ? nameStart[n + 1] : items.size();
    writeDirectory(nameDirAt[n], 0, (uint16_t)(end - nameStart[n]));
    for (size_t i = nameStart[n]; i < end; ++i) {
      // Languages are written as numeric keys.
      ResourceKey language;
      language.id = items[i].language;
      writeEntry(nameDirAt[n] + RESOURCE_DIRECTORY_SIZE + (i - nameStart[n]) * RESOURCE_ENTRY_SIZE, language, 0,
                 (uint32_t)(dataEntriesAt + i * RESOURCE_DATA_ENTRY_SIZE));
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    uint8_t* entry = &out[dataEntriesAt + i * RESOURCE_DATA_ENTRY_SIZE];
    // Each data entry holds the datum's RVA, its size and its code page; the fourth field stays 0.
    StoreLe32(entry, rva + (uint32_t)dataAt[i]);
    StoreLe32(entry + 4, (uint32_t)items[i].data.size());
    StoreLe32(entry + 8, items[i].codePage);
    if (!items[i].data.empty()) memcpy(&out[dataAt[i]], items[i].data.data(), items[i].data.size());
  }
  for (size_t i = 0; i < strings.size(); ++i) {
    StoreLe16(&out[stringAt[i]], (uint32_t)strings[i].size());
    for (size_t k = 0; k < strings[i].size(); ++k) StoreLe16(&out[stringAt[i] + 2 + 2 * k], strings[i][k]);
  }
  return out;
}

// Sums the image as 16-bit little-endian words with the carry folded back into the low 16 bits,
// skipping words that start in the 4-byte checksum field and taking a final odd byte alone, then
// adds the image's length.
uint32_t ImageChecksum(const uint8_t* image, size_t size, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    if (i >= checksumAt && i < checksumAt + 4) continue;
    uint32_t word = i + 1 < size ? LoadLe16(image + i) : image[i];
    sum += word;
    // Folding at each step keeps sum within 17 bits.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(sum + size);
}

// Refuses a signed image, bytes past the last section, an image without resources, or an oversized
// name or datum; then checks that every later section can move, builds the new section at the old
// RVA, splices it into a copy and updates section headers, the relocation and resource
// directories, SizeOfImage, SizeOfInitializedData and the checksum.
bool ReplaceResources(const uint8_t* image, size_t size, const std::vector<ResourceItem>& items,
                      std::vector<uint8_t>* out, std::string* error) {
  PeLayout layout;
  if (!ReadPeLayout(image, size, &layout, error)) return false;
  if (layout.securitySize != 0) {
    *error = "the image is signed; brand the unsigned stub and sign the container afterwards";
    return false;
  }
  if (size > layout.imageEnd) {
    *error = "the image carries " + std::to_string(size - layout.imageEnd) +
             " bytes after its last section (a container, a signature or other appended data); brand the stub itself";
    return false;
  }
  if (layout.resourceSection < 0) {
    *error = "the image has no resource section";
    return false;
  }
  // Names longer than MAX_NAME_UNITS units and data over 256 MiB are refused before any layout
  // arithmetic.
  for (const ResourceItem& item : items) {
    if ((item.type.named && item.type.name.size() > MAX_NAME_UNITS) ||
        (item.name.named && item.name.name.size() > MAX_NAME_UNITS) || item.data.size() > 0x10000000) {
      *error = "a resource is too large";
      return false;
    }
  }
  const PeSection rsrc = layout.sections[layout.resourceSection];
  uint32_t relocRva = 0, relocSize = 0;
  // The relocation directory is read only if the image declares that many directories; otherwise
  // it counts as empty.
  if (layout.directoryCount > DIRECTORY_BASERELOC) {
    relocRva = LoadLe32(image + layout.dataDirectories + 8 * DIRECTORY_BASERELOC);
    relocSize = LoadLe32(image + layout.dataDirectories + 8 * DIRECTORY_BASERELOC + 4);
  }
  // The sections after the resources move; only one that holds nothing but the base relocations may,
  // since nothing else refers to it by address.
  uint64_t oldVirtualEnd = (uint64_t)rsrc.virtualAddress + std::max(rsrc.virtualSize, rsrc.rawSize);
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    if ((int)i == layout.resourceSection) continue;
    const PeSection& s = layout.sections[i];
    // A section counts as after the resources if it starts at or past them in memory or, holding
    // raw data, in the file.
    bool after = s.virtualAddress >= rsrc.virtualAddress || (s.rawSize > 0 && s.rawPointer >= rsrc.rawPointer);
    if (!after) {
      // A section before the resources must end before they start in both address spaces.
      if ((uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize) > rsrc.virtualAddress ||
          (s.rawSize > 0 && (uint64_t)s.rawPointer + s.rawSize > rsrc.rawPointer)) {
        *error = "section " + s.name + " overlaps the resource section";
        return false;
      }
      continue;
    }
    // A later section may move only if the relocation block lies wholly in it and no other data
    // directory's RVA points into it.
    bool onlyRelocations =
        relocSize != 0 && relocRva >= s.virtualAddress &&
        (uint64_t)relocRva + relocSize <= (uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize);
    for (uint32_t d = 0; d < layout.directoryCount && onlyRelocations; ++d) {
      uint32_t rva = LoadLe32(image + layout.dataDirectories + 8 * d);
      if (d != DIRECTORY_BASERELOC && rva >= s.virtualAddress &&
          rva < (uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize)) {
        onlyRelocations = false;
      }
    }
    // It must also start at or past the resources' old end, in memory and in the file.
    if (!onlyRelocations || s.virtualAddress < oldVirtualEnd ||
        (s.rawSize > 0 && s.rawPointer < (uint64_t)rsrc.rawPointer + rsrc.rawSize)) {
      *error = "section " + s.name + " follows the resource section and cannot be moved";
      return false;
    }
  }

  // The section is built at its old RVA, so the resource directory's address stays; only its size
  // changes below.
  std::vector<uint8_t> section = BuildResourceSection(items, rsrc.virtualAddress);
  // Example: a 0x1234-byte section with file alignment 0x200 takes 0x1400 bytes; replacing 0x1000
  // raw bytes shifts the rest of the file by 0x400.
  uint64_t newRaw = AlignUp(section.size(), layout.fileAlignment);
  int64_t fileShift = (int64_t)newRaw - (int64_t)rsrc.rawSize;
  // The virtual shift compares aligned ends: with section alignment 0x1000 and the resources at
  // 0x5000, an old end of 0x6000 and a new one of 0x6234 (aligned 0x7000) shift later sections by
  // 0x1000. It is negative when the section shrinks across an alignment step.
  int64_t virtualShift = (int64_t)AlignUp(rsrc.virtualAddress + (uint64_t)section.size(), layout.sectionAlignment) -
                         (int64_t)AlignUp(oldVirtualEnd, layout.sectionAlignment);
  uint64_t newSize = (uint64_t)size + fileShift;
  // Both the new raw size and the new file size must stay under 2 GiB.
  if (newRaw > 0x7FFFFFFF || newSize > 0x7FFFFFFF) {
    *error = "the resources make the image too large";
    return false;
  }
  // The copy is the bytes before the resources, the new section zero-padded to newRaw, then
  // everything after the old raw data.
  out->assign(image, image + rsrc.rawPointer);
  out->insert(out->end(), section.begin(), section.end());
  out->resize(rsrc.rawPointer + newRaw, 0);
  out->insert(out->end(), image + rsrc.rawPointer + rsrc.rawSize, image + size);
  uint8_t* o = out->data();

  // SizeOfImage is recomputed as the highest aligned section end, starting from the aligned
  // headers.
  uint64_t imageSize = AlignUp(layout.sizeOfHeaders, layout.sectionAlignment);
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    PeSection s = layout.sections[i];
    if ((int)i == layout.resourceSection) {
      s.virtualSize = (uint32_t)section.size();
      s.rawSize = (uint32_t)newRaw;
      StoreLe32(o + s.headerAt + 8, s.virtualSize);
      StoreLe32(o + s.headerAt + 16, s.rawSize);
    } else if (s.virtualAddress > rsrc.virtualAddress) {
      s.virtualAddress = (uint32_t)(s.virtualAddress + virtualShift);
      StoreLe32(o + s.headerAt + 12, s.virtualAddress);
      if (s.rawSize > 0) {
        s.rawPointer = (uint32_t)(s.rawPointer + fileShift);
        StoreLe32(o + s.headerAt + 20, s.rawPointer);
      }
    }
    imageSize = std::max(
        imageSize, AlignUp((uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize), layout.sectionAlignment));
  }
  // The relocation directory follows its section when it lay past the resources.
  if (relocRva > rsrc.virtualAddress)
    StoreLe32(o + layout.dataDirectories + 8 * DIRECTORY_BASERELOC, (uint32_t)(relocRva + virtualShift));
  StoreLe32(o + layout.dataDirectories + 8 * DIRECTORY_RESOURCE + 4, (uint32_t)section.size());
  size_t opt = layout.optionalHeader;
  StoreLe32(o + opt + OPT_SIZE_OF_IMAGE, (uint32_t)imageSize);
  // SizeOfInitializedData changes by the same amount as the file, never below 0.
  int64_t initialized = (int64_t)LoadLe32(o + opt + OPT_SIZE_OF_INITIALIZED_DATA) + fileShift;
  StoreLe32(o + opt + OPT_SIZE_OF_INITIALIZED_DATA, (uint32_t)std::max<int64_t>(initialized, 0));
  // The checksum goes last, over the finished bytes, since every earlier write changes it.
  StoreLe32(o + opt + OPT_CHECKSUM, ImageChecksum(o, out->size(), opt + OPT_CHECKSUM));
  return true;
}

}  // namespace sfxbuilder
