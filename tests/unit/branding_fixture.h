// Small Windows images made in memory for the branding tests and the branding fuzz target: the
// headers, a code section, a resource section and a base-relocation section after it.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "builder/branding/icon_set.h"
#include "builder/branding/pe_resources.h"
#include "builder/branding/stb_codecs.h"
#include "builder/branding/version_block.h"

namespace branding_fixture {

using Bytes = std::vector<uint8_t>;

// Every fixture image uses this layout: headers fill 0x400 file bytes, .text follows at file
// offset 0x400 and .rsrc at 0x600. In memory, .text sits at RVA 0x1000 and .rsrc at 0x2000.
constexpr uint32_t FILE_ALIGNMENT = 0x200;
constexpr uint32_t SECTION_ALIGNMENT = 0x1000;
constexpr uint32_t HEADERS_SIZE = 0x400;
constexpr uint32_t TEXT_RVA = 0x1000;
constexpr uint32_t RSRC_RVA = 0x2000;
// Where the PE signature goes; the DOS header's field at offset 60 points here.
constexpr size_t PE_OFFSET = 0x40;

// Little-endian store of the low 16 bits. b must already be large enough, as operator[] does no
// bounds check.
inline void Put16(Bytes* b, size_t at, uint32_t v) {
  (*b)[at] = (uint8_t)v;
  (*b)[at + 1] = (uint8_t)(v >> 8);
}
// Two little-endian halves, low half first: 0x12345678 at offset 0 leaves 78 56 34 12.
inline void Put32(Bytes* b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// Rounds v up to a multiple of a. For example, AlignUp(0x3A1, 0x200) is (0x3A1 + 0x1FF) / 0x200 *
// 0x200 = 2 * 0x200 = 0x400; an already aligned value stays as it is.
inline uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Builds a string-table entry of type 1. The value is UTF-16 little-endian with a terminating zero
// unit, and valueLength counts units including it, so u"d" gives valueLength 2 and four value
// bytes.
inline sfxbuilder::VersionNode Text(const char16_t* key, const char16_t* value) {
  sfxbuilder::VersionNode node;
  node.type = 1;
  node.key = key;
  std::u16string text = value;
  node.valueLength = (uint16_t)(text.size() + 1);
  for (char16_t c : text) {
    node.value.push_back((uint8_t)c);
    node.value.push_back((uint8_t)(c >> 8));
  }
  node.value.insert(node.value.end(), {0, 0});
  return node;
}

// A version block laid out like the stub's: fixed info 4.9.0.0, one string table of twelve keys.
inline Bytes VersionBlock() {
  using sfxbuilder::VersionNode;
  VersionNode root;
  root.key = u"VS_VERSION_INFO";
  // The root's value is 52 bytes, the size of the fixed file info; the first 24 come from fixed
  // and the rest stay zero.
  root.valueLength = 52;
  root.value.assign(52, 0);
  const uint8_t fixed[] = {0xBD, 0x04, 0xEF, 0xFE, 0, 0, 1, 0, 9, 0, 4, 0, 0, 0, 0, 0, 9, 0, 4, 0, 0, 0, 0, 0};
  memcpy(root.value.data(), fixed, sizeof fixed);
  VersionNode table;
  table.type = 1;
  table.key = u"041104b0";
  const char16_t* pairs[][2] = {{u"Comments", u""},
                                {u"CompanyName", u"the makers"},
                                {u"FileDescription", u"d"},
                                {u"FileVersion", u"4, 9, 0, 0"},
                                {u"InternalName", u"stub"},
                                {u"LegalCopyright", u"(C) makers"},
                                {u"LegalTrademarks", u""},
                                {u"OriginalFilename", u"stub.exe"},
                                {u"PrivateBuild", u""},
                                {u"ProductName", u"d"},
                                {u"ProductVersion", u"4, 9, 0, 0"},
                                {u"SpecialBuild", u""}};
  // Twelve entries, empty values included; the branding test later checks that all twelve survive.
  for (auto& pair : pairs) table.children.push_back(Text(pair[0], pair[1]));
  VersionNode strings;
  strings.type = 1;
  strings.key = u"StringFileInfo";
  strings.children.push_back(table);
  VersionNode translation;
  translation.key = u"Translation";
  translation.valueLength = 4;
  // The Translation value holds the same two 16-bit numbers as the table key 041104b0, each low
  // byte first.
  translation.value = {0x11, 0x04, 0xB0, 0x04};
  VersionNode vars;
  vars.type = 1;
  vars.key = u"VarFileInfo";
  vars.children.push_back(translation);
  root.children = {strings, vars};
  Bytes out;
  sfxbuilder::SerializeVersionBlock(root, &out);
  return out;
}

inline sfxbuilder::ResourceItem Item(uint16_t type, uint16_t id, uint16_t language, Bytes data) {
  sfxbuilder::ResourceItem item;
  item.type.id = type;
  item.name.id = id;
  item.language = language;
  item.data = std::move(data);
  return item;
}

// A one-image icon group 128 with image 1, a version block and a string table.
inline std::vector<sfxbuilder::ResourceItem> StubResources() {
  sfxbuilder::IconImage image;
  image.planes = 1;
  image.bitCount = 32;
  image.bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 1, 0};
  // Four items, all under language 0x411. The type 6 item is 256 zero bytes that the branding test
  // checks come through unchanged.
  return {Item(sfxbuilder::RT_ICON_TYPE, 1, 0x411, image.bytes), Item(6, 63, 0x411, Bytes(256, 0)),
          Item(sfxbuilder::RT_GROUP_ICON_TYPE, 128, 0x411, sfxbuilder::BuildIconGroup({image}, 1)),
          Item(sfxbuilder::RT_VERSION_TYPE, 1, 0x411, VersionBlock())};
}

// Headers, .text, .rsrc holding items, .reloc; the base relocations are a recognisable pattern.
inline Bytes Image(bool pe32Plus, const std::vector<sfxbuilder::ResourceItem>& items = StubResources()) {
  // The resource section is built for RSRC_RVA first, since its size fixes where .reloc lands both
  // in the file and in memory.
  Bytes rsrc = sfxbuilder::BuildResourceSection(items, RSRC_RVA);
  uint32_t rsrcRaw = AlignUp((uint32_t)rsrc.size(), FILE_ALIGNMENT);
  uint32_t relocRva = AlignUp(RSRC_RVA + (uint32_t)rsrc.size(), SECTION_ALIGNMENT);
  // Worked example: if the built section is 0x3A0 bytes, rsrcRaw is 0x400 and relocRva is
  // AlignUp(0x23A0, 0x1000) = 0x3000. .rsrc then starts at file offset 0x600, .reloc at 0xA00, and
  // the whole file is 0xC00 bytes.
  uint32_t textAt = HEADERS_SIZE, rsrcAt = textAt + FILE_ALIGNMENT, relocAt = rsrcAt + rsrcRaw;
  Bytes b(relocAt + FILE_ALIGNMENT, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(&b, 60, PE_OFFSET);
  memcpy(&b[PE_OFFSET], "PE\0\0", 4);
  size_t coff = PE_OFFSET + 4;
  // The optional header is 224 bytes for PE32 and 240 for PE32+, with sixteen data directories in
  // both.
  uint16_t optionalSize = pe32Plus ? 240 : 224;
  Put16(&b, coff, pe32Plus ? 0x8664 : 0x14C);
  // Three sections, matching the table written below.
  Put16(&b, coff + 2, 3);
  Put16(&b, coff + 16, optionalSize);
  Put16(&b, coff + 18, 0x0102);
  size_t opt = coff + 20;
  // The optional header magic: 0x10B for PE32, 0x20B for PE32+.
  Put16(&b, opt, pe32Plus ? 0x20B : 0x10B);
  Put32(&b, opt + 4, FILE_ALIGNMENT);            // SizeOfCode
  Put32(&b, opt + 8, rsrcRaw + FILE_ALIGNMENT);  // SizeOfInitializedData
  Put32(&b, opt + 16, TEXT_RVA);                 // AddressOfEntryPoint
  Put32(&b, opt + 32, SECTION_ALIGNMENT);
  Put32(&b, opt + 36, FILE_ALIGNMENT);
  Put16(&b, opt + 40, 6);
  Put16(&b, opt + 48, 6);
  Put32(&b, opt + 56, relocRva + SECTION_ALIGNMENT);  // SizeOfImage
  Put32(&b, opt + 60, HEADERS_SIZE);
  Put16(&b, opt + 68, 2);  // GUI subsystem
  // The directory count sits 92 bytes into a PE32 optional header and 108 into PE32+, because of
  // the wider fields. The directories follow it at 8 bytes each.
  size_t count = opt + (pe32Plus ? 108 : 92);
  Put32(&b, count, 16);
  size_t dirs = count + 4;
  // Directory 2 locates the resource section and directory 5 the base relocations; every other
  // directory stays zero.
  Put32(&b, dirs + 8 * 2, RSRC_RVA);
  Put32(&b, dirs + 8 * 2 + 4, (uint32_t)rsrc.size());
  Put32(&b, dirs + 8 * 5, relocRva);
  Put32(&b, dirs + 8 * 5 + 4, 12);
  struct Section {
    const char* name;
    uint32_t virtualSize, rva, rawSize, rawAt, flags;
  } sections[] = {{".text", 0x10, TEXT_RVA, FILE_ALIGNMENT, textAt, 0x60000020},
                  {".rsrc", (uint32_t)rsrc.size(), RSRC_RVA, rsrcRaw, rsrcAt, 0x40000040},
                  {".reloc", 12, relocRva, FILE_ALIGNMENT, relocAt, 0x42000040}};
  // Section headers start right after the optional header, 40 bytes each: name, virtual size at 8,
  // RVA at 12, raw size at 16, raw offset at 20 and flags at 36.
  size_t table = opt + optionalSize;
  for (size_t i = 0; i < 3; ++i) {
    size_t h = table + 40 * i;
    memcpy(&b[h], sections[i].name, strlen(sections[i].name));
    Put32(&b, h + 8, sections[i].virtualSize);
    Put32(&b, h + 12, sections[i].rva);
    Put32(&b, h + 16, sections[i].rawSize);
    Put32(&b, h + 20, sections[i].rawAt);
    Put32(&b, h + 36, sections[i].flags);
  }
  b[textAt] = 0xC3;
  memcpy(&b[rsrcAt], rsrc.data(), rsrc.size());
  // One 12-byte relocation block, matching the directory size set above; tests compare these bytes
  // to confirm they moved intact.
  const uint8_t relocations[12] = {0x00, 0x10, 0, 0, 12, 0, 0, 0, 0x10, 0x30, 0, 0};
  memcpy(&b[relocAt], relocations, sizeof relocations);
  // Written last, once every other byte is in place. The branding test recomputes the checksum the
  // same way on its output.
  Put32(&b, opt + 64, sfxbuilder::ImageChecksum(b.data(), b.size(), opt + 64));
  return b;
}

// An opaque square of side pixels, or a picture of colours: a PNG file's bytes.
inline Bytes Png(int width, int height, uint32_t rgba = 0x3366CCFF) {
  // Widened to size_t before multiplying, so the byte count is not computed in int.
  std::vector<uint8_t> pixels((size_t)width * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // rgba is packed with red in the top byte down to alpha in the lowest, and each pixel is
    // stored in that order.
    pixels[i] = (uint8_t)(rgba >> 24);
    pixels[i + 1] = (uint8_t)(rgba >> 16);
    pixels[i + 2] = (uint8_t)(rgba >> 8);
    pixels[i + 3] = (uint8_t)rgba;
  }
  return sfxbuilder::EncodePng(pixels, width, height);
}

}  // namespace branding_fixture
