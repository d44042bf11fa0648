// Reading and rebuilding a Windows image's resource section; every offset is checked before it is
// followed, so a malformed image is refused with a message instead of being read past its end.
#include "builder/branding/pe_resources.h"
#include "builder/little_endian.h"

#include <string.h>

#include <algorithm>
#include <set>

namespace sfxbuilder {
namespace {

constexpr size_t DOS_HEADER_SIZE = 64;
constexpr size_t COFF_HEADER_SIZE = 20;
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr uint16_t MAGIC_PE32 = 0x10B;
constexpr uint16_t MAGIC_PE32_PLUS = 0x20B;
constexpr uint32_t DIRECTORY_RESOURCE = 2;
constexpr uint32_t DIRECTORY_SECURITY = 4;
constexpr uint32_t DIRECTORY_BASERELOC = 5;
constexpr size_t OPT_SIZE_OF_INITIALIZED_DATA = 8;
constexpr size_t OPT_SECTION_ALIGNMENT = 32;
constexpr size_t OPT_FILE_ALIGNMENT = 36;
constexpr size_t OPT_SIZE_OF_IMAGE = 56;
constexpr size_t OPT_SIZE_OF_HEADERS = 60;
constexpr size_t OPT_CHECKSUM = 64;
constexpr size_t RESOURCE_DIRECTORY_SIZE = 16;
constexpr size_t RESOURCE_ENTRY_SIZE = 8;
constexpr size_t RESOURCE_DATA_ENTRY_SIZE = 16;
constexpr uint32_t HIGH_BIT = 0x80000000u;
constexpr size_t MAX_NAME_UNITS = 0x7FFF;

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

bool Fits(size_t size, uint64_t at, uint64_t count) { return at <= size && count <= size - at; }

class TreeReader {
 public:
  TreeReader(const uint8_t* section, size_t length, uint32_t rva, std::vector<ResourceItem>* items)
      : s_(section), length_(length), rva_(rva), items_(items) {}

  bool Read(std::string* error) {
    ResourceItem path;
    return Directory(0, 0, &path, error);
  }

 private:
  bool Fail(std::string* error, const std::string& text) {
    *error = "resource directory: " + text;
    return false;
  }

  bool Name(uint32_t offset, std::u16string* name, std::string* error) {
    if (!Fits(length_, offset, 2)) return Fail(error, "a name lies outside the resource section");
    size_t units = Get16(s_ + offset);
    if (!Fits(length_, offset + 2, units * 2)) return Fail(error, "a name runs past the resource section");
    name->clear();
    for (size_t i = 0; i < units; ++i) name->push_back((char16_t)Get16(s_ + offset + 2 + 2 * i));
    return true;
  }

  // level 0: types, 1: names, 2: languages, whose entries must point at data entries.
  bool Directory(uint32_t offset, int level, ResourceItem* path, std::string* error) {
    if (!visited_.insert(offset).second) {
      return Fail(error, "a directory is reached twice (the tree loops back on itself)");
    }
    if (!Fits(length_, offset, RESOURCE_DIRECTORY_SIZE)) return Fail(error, "a directory lies outside the resource section");
    uint32_t count = (uint32_t)Get16(s_ + offset + 12) + Get16(s_ + offset + 14);
    if (!Fits(length_, offset + RESOURCE_DIRECTORY_SIZE, (uint64_t)count * RESOURCE_ENTRY_SIZE)) {
      return Fail(error, "a directory's entries run past the resource section");
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = s_ + offset + RESOURCE_DIRECTORY_SIZE + (size_t)i * RESOURCE_ENTRY_SIZE;
      uint32_t nameField = Get32(entry), target = Get32(entry + 4);
      ResourceKey key;
      if (nameField & HIGH_BIT) {
        key.named = true;
        if (!Name(nameField & ~HIGH_BIT, &key.name, error)) return false;
      } else {
        if (nameField > 0xFFFF) return Fail(error, "an id is larger than 65535");
        key.id = (uint16_t)nameField;
      }
      bool isDirectory = (target & HIGH_BIT) != 0;
      if (level < 2) {
        if (!isDirectory) return Fail(error, "a data entry stands where a directory belongs (the tree is too shallow)");
        (level == 0 ? path->type : path->name) = key;
        if (!Directory(target & ~HIGH_BIT, level + 1, path, error)) return false;
        continue;
      }
      if (isDirectory) return Fail(error, "a directory stands where a data entry belongs (the tree is too deep)");
      if (key.named) return Fail(error, "a language is given by name");
      if (!visited_.insert(target).second) return Fail(error, "a data entry is reached twice");
      if (!Fits(length_, target, RESOURCE_DATA_ENTRY_SIZE)) return Fail(error, "a data entry lies outside the resource section");
      uint32_t dataRva = Get32(s_ + target), dataSize = Get32(s_ + target + 4);
      if (dataRva < rva_ || !Fits(length_, (uint64_t)dataRva - rva_, dataSize)) {
        return Fail(error, "a resource's data lies outside the resource section");
      }
      ResourceItem item;
      item.type = path->type;
      item.name = path->name;
      item.language = key.id;
      item.codePage = Get32(s_ + target + 8);
      item.data.assign(s_ + (dataRva - rva_), s_ + (dataRva - rva_) + dataSize);
      items_->push_back(std::move(item));
    }
    return true;
  }

  const uint8_t* s_;
  size_t length_;
  uint32_t rva_;
  std::vector<ResourceItem>* items_;
  std::set<uint32_t> visited_;
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c; }

// Named keys first, in ascending order of their upper-cased names; then numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

bool ItemLess(const ResourceItem& a, const ResourceItem& b) {
  if (!(a.type == b.type)) return KeyLess(a.type, b.type);
  if (!(a.name == b.name)) return KeyLess(a.name, b.name);
  return a.language < b.language;
}

}  // namespace

bool ReadPeLayout(const uint8_t* image, size_t size, PeLayout* layout, std::string* error) {
  *layout = PeLayout();
  if (size < DOS_HEADER_SIZE || image[0] != 'M' || image[1] != 'Z') {
    *error = "not a Windows image: no MZ header";
    return false;
  }
  uint32_t pe = Get32(image + 60);
  if (!Fits(size, pe, 4 + COFF_HEADER_SIZE) || memcmp(image + pe, "PE\0\0", 4) != 0) {
    *error = "not a Windows image: the PE header is missing or cut short";
    return false;
  }
  size_t coff = pe + 4;
  uint16_t sectionCount = Get16(image + coff + 2);
  uint16_t optionalSize = Get16(image + coff + 16);
  size_t opt = coff + COFF_HEADER_SIZE;
  if (!Fits(size, opt, optionalSize) || optionalSize < 2) {
    *error = "the optional header is cut short";
    return false;
  }
  uint16_t magic = Get16(image + opt);
  if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS) {
    *error = "the optional header is neither PE32 nor PE32+";
    return false;
  }
  layout->pe32Plus = magic == MAGIC_PE32_PLUS;
  size_t countAt = layout->pe32Plus ? 108 : 92;
  if (optionalSize < countAt + 4) {
    *error = "the optional header is cut short";
    return false;
  }
  layout->optionalHeader = opt;
  layout->dataDirectories = opt + countAt + 4;
  layout->directoryCount = std::min<uint32_t>(Get32(image + opt + countAt), 16);
  if (layout->dataDirectories + (size_t)layout->directoryCount * 8 > opt + optionalSize) {
    *error = "the data directories run past the optional header";
    return false;
  }
  layout->sectionAlignment = Get32(image + opt + OPT_SECTION_ALIGNMENT);
  layout->fileAlignment = Get32(image + opt + OPT_FILE_ALIGNMENT);
  layout->sizeOfHeaders = Get32(image + opt + OPT_SIZE_OF_HEADERS);
  if (!PowerOfTwo(layout->fileAlignment) || !PowerOfTwo(layout->sectionAlignment) ||
      layout->sectionAlignment < layout->fileAlignment) {
    *error = "the section or file alignment is not a power of two";
    return false;
  }
  size_t table = opt + optionalSize;
  if (!Fits(size, table, (uint64_t)sectionCount * SECTION_HEADER_SIZE) ||
      table + (size_t)sectionCount * SECTION_HEADER_SIZE > layout->sizeOfHeaders || layout->sizeOfHeaders > size) {
    *error = "the section table runs past the headers or the file";
    return false;
  }
  layout->imageEnd = layout->sizeOfHeaders;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* h = image + table + (size_t)i * SECTION_HEADER_SIZE;
    PeSection s;
    s.headerAt = table + (size_t)i * SECTION_HEADER_SIZE;
    s.name.assign((const char*)h, strnlen((const char*)h, 8));
    s.virtualSize = Get32(h + 8);
    s.virtualAddress = Get32(h + 12);
    s.rawSize = Get32(h + 16);
    s.rawPointer = Get32(h + 20);
    if (s.rawSize > 0 && !Fits(size, s.rawPointer, s.rawSize)) {
      *error = "section " + std::to_string(i + 1) + " lies past the end of the file";
      return false;
    }
    if (s.rawSize > 0) layout->imageEnd = std::max<size_t>(layout->imageEnd, (size_t)s.rawPointer + s.rawSize);
    layout->sections.push_back(s);
  }
  auto directory = [&](uint32_t index, uint32_t* rva, uint32_t* length) {
    *rva = *length = 0;
    if (index < layout->directoryCount) {
      *rva = Get32(image + layout->dataDirectories + 8 * index);
      *length = Get32(image + layout->dataDirectories + 8 * index + 4);
    }
  };
  uint32_t ignored = 0;
  directory(DIRECTORY_SECURITY, &ignored, &layout->securitySize);
  directory(DIRECTORY_RESOURCE, &layout->resourceRva, &layout->resourceSize);
  if (layout->resourceRva != 0) {
    for (size_t i = 0; i < layout->sections.size(); ++i) {
      const PeSection& s = layout->sections[i];
      if (layout->resourceRva >= s.virtualAddress && layout->resourceRva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) {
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
  if (layout.resourceSection < 0) return true;
  const PeSection& s = layout.sections[layout.resourceSection];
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

std::vector<uint8_t> BuildResourceSection(const std::vector<ResourceItem>& unsorted, uint32_t rva) {
  std::vector<ResourceItem> items = unsorted;
  std::stable_sort(items.begin(), items.end(), ItemLess);
  // Groups: types, then (type, name) pairs; each a directory.
  std::vector<size_t> typeStart, nameStart;  // first item index of each group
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
    offset = AlignUp(offset, 8);
    dataAt.push_back(offset);
    offset += item.data.size();
  }
  std::vector<uint8_t> out(offset, 0);
  auto writeDirectory = [&](size_t at, uint16_t named, uint16_t ids) {
    Put16(&out[at + 12], named);
    Put16(&out[at + 14], ids);
  };
  auto writeEntry = [&](size_t at, const ResourceKey& key, size_t nameAt, uint32_t target) {
    Put32(&out[at], key.named ? (uint32_t)nameAt | HIGH_BIT : key.id);
    Put32(&out[at + 4], target);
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
      ResourceKey language;
      language.id = items[i].language;
      writeEntry(nameDirAt[n] + RESOURCE_DIRECTORY_SIZE + (i - nameStart[n]) * RESOURCE_ENTRY_SIZE, language, 0,
                 (uint32_t)(dataEntriesAt + i * RESOURCE_DATA_ENTRY_SIZE));
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    uint8_t* entry = &out[dataEntriesAt + i * RESOURCE_DATA_ENTRY_SIZE];
    Put32(entry, rva + (uint32_t)dataAt[i]);
    Put32(entry + 4, (uint32_t)items[i].data.size());
    Put32(entry + 8, items[i].codePage);
    if (!items[i].data.empty()) memcpy(&out[dataAt[i]], items[i].data.data(), items[i].data.size());
  }
  for (size_t i = 0; i < strings.size(); ++i) {
    Put16(&out[stringAt[i]], (uint32_t)strings[i].size());
    for (size_t k = 0; k < strings[i].size(); ++k) Put16(&out[stringAt[i] + 2 + 2 * k], strings[i][k]);
  }
  return out;
}

uint32_t ImageChecksum(const uint8_t* image, size_t size, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    if (i >= checksumAt && i < checksumAt + 4) continue;
    uint32_t word = image[i] | (i + 1 < size ? image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(sum + size);
}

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
  for (const ResourceItem& item : items) {
    if ((item.type.named && item.type.name.size() > MAX_NAME_UNITS) ||
        (item.name.named && item.name.name.size() > MAX_NAME_UNITS) || item.data.size() > 0x10000000) {
      *error = "a resource is too large";
      return false;
    }
  }
  const PeSection rsrc = layout.sections[layout.resourceSection];
  uint32_t relocRva = 0, relocSize = 0;
  if (layout.directoryCount > DIRECTORY_BASERELOC) {
    relocRva = Get32(image + layout.dataDirectories + 8 * DIRECTORY_BASERELOC);
    relocSize = Get32(image + layout.dataDirectories + 8 * DIRECTORY_BASERELOC + 4);
  }
  // The sections after the resources move; only one that holds nothing but the base relocations may,
  // since nothing else refers to it by address.
  uint64_t oldVirtualEnd = (uint64_t)rsrc.virtualAddress + std::max(rsrc.virtualSize, rsrc.rawSize);
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    if ((int)i == layout.resourceSection) continue;
    const PeSection& s = layout.sections[i];
    bool after = s.virtualAddress >= rsrc.virtualAddress || (s.rawSize > 0 && s.rawPointer >= rsrc.rawPointer);
    if (!after) {
      if ((uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize) > rsrc.virtualAddress ||
          (s.rawSize > 0 && (uint64_t)s.rawPointer + s.rawSize > rsrc.rawPointer)) {
        *error = "section " + s.name + " overlaps the resource section";
        return false;
      }
      continue;
    }
    bool onlyRelocations = relocSize != 0 && relocRva >= s.virtualAddress &&
                           (uint64_t)relocRva + relocSize <= (uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize);
    for (uint32_t d = 0; d < layout.directoryCount && onlyRelocations; ++d) {
      uint32_t rva = Get32(image + layout.dataDirectories + 8 * d);
      if (d != DIRECTORY_BASERELOC && rva >= s.virtualAddress && rva < (uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize)) {
        onlyRelocations = false;
      }
    }
    if (!onlyRelocations || s.virtualAddress < oldVirtualEnd || (s.rawSize > 0 && s.rawPointer < (uint64_t)rsrc.rawPointer + rsrc.rawSize)) {
      *error = "section " + s.name + " follows the resource section and cannot be moved";
      return false;
    }
  }

  std::vector<uint8_t> section = BuildResourceSection(items, rsrc.virtualAddress);
  uint64_t newRaw = AlignUp(section.size(), layout.fileAlignment);
  int64_t fileShift = (int64_t)newRaw - (int64_t)rsrc.rawSize;
  int64_t virtualShift = (int64_t)AlignUp(rsrc.virtualAddress + (uint64_t)section.size(), layout.sectionAlignment) -
                         (int64_t)AlignUp(oldVirtualEnd, layout.sectionAlignment);
  uint64_t newSize = (uint64_t)size + fileShift;
  if (newRaw > 0x7FFFFFFF || newSize > 0x7FFFFFFF) {
    *error = "the resources make the image too large";
    return false;
  }
  out->assign(image, image + rsrc.rawPointer);
  out->insert(out->end(), section.begin(), section.end());
  out->resize(rsrc.rawPointer + newRaw, 0);
  out->insert(out->end(), image + rsrc.rawPointer + rsrc.rawSize, image + size);
  uint8_t* o = out->data();

  uint64_t imageSize = AlignUp(layout.sizeOfHeaders, layout.sectionAlignment);
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    PeSection s = layout.sections[i];
    if ((int)i == layout.resourceSection) {
      s.virtualSize = (uint32_t)section.size();
      s.rawSize = (uint32_t)newRaw;
      Put32(o + s.headerAt + 8, s.virtualSize);
      Put32(o + s.headerAt + 16, s.rawSize);
    } else if (s.virtualAddress > rsrc.virtualAddress) {
      s.virtualAddress = (uint32_t)(s.virtualAddress + virtualShift);
      Put32(o + s.headerAt + 12, s.virtualAddress);
      if (s.rawSize > 0) {
        s.rawPointer = (uint32_t)(s.rawPointer + fileShift);
        Put32(o + s.headerAt + 20, s.rawPointer);
      }
    }
    imageSize = std::max(imageSize, AlignUp((uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize), layout.sectionAlignment));
  }
  if (relocRva > rsrc.virtualAddress) Put32(o + layout.dataDirectories + 8 * DIRECTORY_BASERELOC, (uint32_t)(relocRva + virtualShift));
  Put32(o + layout.dataDirectories + 8 * DIRECTORY_RESOURCE + 4, (uint32_t)section.size());
  size_t opt = layout.optionalHeader;
  Put32(o + opt + OPT_SIZE_OF_IMAGE, (uint32_t)imageSize);
  int64_t initialized = (int64_t)Get32(o + opt + OPT_SIZE_OF_INITIALIZED_DATA) + fileShift;
  Put32(o + opt + OPT_SIZE_OF_INITIALIZED_DATA, (uint32_t)std::max<int64_t>(initialized, 0));
  Put32(o + opt + OPT_CHECKSUM, ImageChecksum(o, out->size(), opt + OPT_CHECKSUM));
  return true;
}

}  // namespace sfxbuilder
