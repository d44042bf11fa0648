// Bounds-checked readers of PE and ELF files for the inspect tests; test-only, no OS headers.
#include "image_reader.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Every reader error ends here as a std::runtime_error, so a caller sees one exception type and
// never a partial result.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Throws unless the range from at to at + length lies inside b. It compares length with b.size() -
// at only after checking at <= b.size(), so the sum is never formed and cannot wrap; e.g. a
// 10-byte file, at 8, length 4: 4 > 2, so it throws.
void Require(const Bytes& b, size_t at, size_t length, const char* what) {
  if (at > b.size() || length > b.size() - at) Fail(std::string(what) + " lies beyond the end of the file");
}

// Collects bytes from at up to the first NUL, which is not kept; a zero byte at at gives an empty
// string. The first byte must exist, and reaching the end of the file before a NUL throws instead
// of returning a cut-off name.
std::string ReadCString(const Bytes& b, size_t at, const char* what) {
  Require(b, at, 1, what);
  std::string text;
  while (at < b.size() && b[at] != 0) text.push_back((char)b[at++]);
  if (at == b.size()) Fail(std::string(what) + " has no terminating NUL");
  return text;
}

// Two bounds-checked Le32 reads, low word first, so a field ending past the file throws on
// whichever half falls outside.
uint64_t Le64(const Bytes& b, size_t at) { return Le32(b, at) | (uint64_t)Le32(b, at + 4) << 32; }

// Fields of one section-table entry; OffsetOf maps through rawSize, so only bytes the file holds
// are reachable, never the zero-filled rest of virtualSize.
struct PeSection {
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// Turns RVAs into file offsets through the section list built by ReadPeImage; every lookup also
// checks the result against the file.
class PeLayout {
 public:
  explicit PeLayout(std::vector<PeSection> sections) : sections_(std::move(sections)) {}

  // File offset of an RVA whose `length` bytes must all come from the section's raw data.
  size_t OffsetOf(uint32_t rva, size_t length, const Bytes& file, const char* what) const {
    // Sections are tried in table order and the first whose raw data holds rva wins, so of two
    // overlapping sections the earlier one is used.
    for (const PeSection& s : sections_) {
      if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
        size_t inSection = rva - s.virtualAddress;
        // e.g. a section at RVA 0x1000 with rawSize 0x200 and rva 0x11F0: inSection is 0x1F0 and
        // 0x10 bytes remain, so length 16 fits exactly and 17 throws.
        if (length > s.rawSize - inSection) Fail(std::string(what) + " runs past its section's data");
        // A section's raw offset can itself point past the file, so the mapped range is checked
        // against the file as well as the section.
        Require(file, (size_t)s.rawOffset + inSection, length, what);
        return (size_t)s.rawOffset + inSection;
      }
    }
    // An rva found in no section's raw data throws; since Fail never returns, the function needs
    // no return here.
    Fail(std::string(what) + " is not in any section's data");
  }

 private:
  std::vector<PeSection> sections_;
};

// Walks fixed-size descriptors from rva and reads the 32-bit name RVA at nameField of each,
// stopping at an all-zero descriptor. It serves both import tables (20-byte descriptors, name at
// 12) and delay-import tables (32 bytes, name at 4). The directory size is only tested for zero;
// the walk ends at the terminator, not at size.
std::vector<std::string> ReadImportNames(const Bytes& file, const PeLayout& layout, uint32_t rva, uint32_t size,
                                         size_t descriptorSize, size_t nameField, const char* what) {
  std::vector<std::string> names;
  // An absent directory gives an empty list, not an error.
  if (rva == 0 || size == 0) return names;
  for (uint32_t at = rva;; at += (uint32_t)descriptorSize) {
    size_t offset = layout.OffsetOf(at, descriptorSize, file, what);
    bool allZero = true;
    // The terminator is a descriptor whose every byte is zero, not one whose name field alone is
    // zero.
    for (size_t i = 0; i < descriptorSize; ++i) allZero = allZero && file[offset + i] == 0;
    if (allZero) break;
    uint32_t nameRva = Le32(file, offset + nameField);
    names.push_back(ReadCString(file, layout.OffsetOf(nameRva, 1, file, what), what));
    // The cap of 4096 names makes an unterminated table that stays inside section data throw
    // instead of growing.
    if (names.size() > 4096) Fail(std::string(what) + " has no terminating descriptor");
  }
  return names;
}

// In an entry's name word this bit marks a string name; in its target word it marks a
// subdirectory, whose offset is the low 31 bits.
constexpr uint32_t HIGH_BIT = 0x80000000u;
constexpr int RESOURCE_LEVELS = 3;  // type, id, language

// Depth-first walk in which path is passed by value, so each branch fills in its own type, id and
// language, and siblings never see one another's values. Directory and data-entry offsets are
// relative to the resource root and are checked against rootSize before they are mapped. Leaves
// are appended to out in directory order.
void WalkResources(const Bytes& file, const PeLayout& layout, uint32_t rootRva, uint32_t rootSize, uint32_t dirOffset,
                   int level, PeResource path, std::vector<PeResource>& out) {
  // Levels only increase, so a subdirectory below the language level, or a loop of directories
  // pointing back, throws instead of recursing without end.
  if (level >= RESOURCE_LEVELS) Fail("resource tree deeper than type, id and language");
  if (dirOffset > rootSize || rootSize - dirOffset < 16) Fail("resource directory outside the resource area");
  size_t dir = layout.OffsetOf(rootRva + dirOffset, 16, file, "resource directory");
  // Named entries plus id entries, from the counts at 12 and 14 of the 16-byte directory header;
  // the 8-byte entries follow that header.
  size_t count = (size_t)Le16(file, dir + 12) + Le16(file, dir + 14);
  for (size_t i = 0; i < count; ++i) {
    // Each entry is mapped on its own, so a count running past the section's data throws at the
    // first entry outside it.
    size_t entry = layout.OffsetOf(rootRva + dirOffset + 16 + (uint32_t)(8 * i), 8, file, "resource entry");
    uint32_t name = Le32(file, entry), target = Le32(file, entry + 4);
    bool named = (name & HIGH_BIT) != 0;
    // A named entry records 0 and sets the named flag; the string itself is not read.
    uint32_t number = named ? 0 : name;
    if (level == 0) {
      path.type = number;
      path.namedType = named;
    }
    if (level == 1) {
      path.id = number;
      path.namedId = named;
    }
    if (level == 2) {
      if (named) Fail("a resource language given as a string");
      path.language = number;
    }
    // The path filled in so far is handed down, and the next level adds its own field.
    if (target & HIGH_BIT) {
      WalkResources(file, layout, rootRva, rootSize, target & ~HIGH_BIT, level + 1, path, out);
      continue;
    }
    // Data is accepted only at the language level, so every resource in out has all three levels
    // set.
    if (level != RESOURCE_LEVELS - 1) Fail("resource data above the language level");
    // A data entry is 16 bytes: data RVA, size, code page and a reserved word; only the first two
    // are read.
    if (target > rootSize || rootSize - target < 16) Fail("resource data entry outside the resource area");
    size_t leaf = layout.OffsetOf(rootRva + target, 16, file, "resource data entry");
    uint32_t dataRva = Le32(file, leaf), dataSize = Le32(file, leaf + 4);
    // The data RVA is a full image RVA, not an offset from the root, and all dataSize bytes must
    // lie in one section's raw data.
    size_t data = layout.OffsetOf(dataRva, dataSize, file, "resource data");
    // path is this call's own copy, so each pushed resource owns its bytes, and the next leaf
    // overwrites only the copy.
    path.data.assign(file.begin() + (long)data, file.begin() + (long)(data + dataSize));
    out.push_back(path);
  }
}

}  // namespace

// Reads in binary mode to end of file; an empty file gives an empty vector, and a failed open or
// read throws with the path.
Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail("cannot read " + path);
  return bytes;
}

// Little-endian; e.g. bytes 0B 01 give 0x010B.
uint16_t Le16(const Bytes& b, size_t at) {
  Require(b, at, 2, "a 16-bit field");
  return (uint16_t)(b[at] | b[at + 1] << 8);
}

uint32_t Le32(const Bytes& b, size_t at) {
  Require(b, at, 4, "a 32-bit field");
  return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Follows e_lfanew at 0x3C to the PE signature, then the COFF header, the optional header and its
// data directories, then the section table. The layout built from the sections resolves the
// import, delay-import and resource RVAs. The 0x40-byte minimum covers the DOS header that holds
// e_lfanew.
PeImage ReadPeImage(const Bytes& file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') Fail("no MZ header");
  size_t pe = Le32(file, 0x3C);
  // 4 signature bytes plus the 20-byte COFF header.
  Require(file, pe, 24, "PE header");
  if (file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0) Fail("no PE signature");
  PeImage image;
  size_t coff = pe + 4;
  image.machine = Le16(file, coff);
  uint16_t sectionCount = Le16(file, coff + 2);
  // COFF layout: machine at 0, section count at 2, optional-header size at 16; the optional header
  // follows the 20 bytes.
  uint16_t optionalSize = Le16(file, coff + 16);
  size_t optional = coff + 20;
  Require(file, optional, optionalSize, "optional header");
  image.magic = Le16(file, optional);
  if (image.magic != 0x10B && image.magic != 0x20B) Fail("optional header magic is neither PE32 nor PE32+");
  // Subsystem sits at 68 in both PE32 and PE32+.
  image.subsystem = Le16(file, optional + 68);
  // PE32+ widens the image base and drops BaseOfData, so NumberOfRvaAndSizes moves from 92 to 108;
  // the 8-byte directory entries follow it.
  size_t directoryCountAt = optional + (image.magic == 0x10B ? 92 : 108);
  uint32_t directoryCount = Le32(file, directoryCountAt);
  // e.g. PE32+ with optionalSize 240 and 16 directories: 4 + 128 = 132 against 240 - 108 = 132, so
  // it fits exactly.
  if (directoryCount > 16 || 4 + 8 * (size_t)directoryCount > optionalSize - (directoryCountAt - optional))
    Fail("data directories do not fit the optional header");
  // Indices at or beyond directoryCount read as rva 0 and size 0, the same as an absent directory.
  auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
    rva = size = 0;
    if (index < directoryCount) {
      rva = Le32(file, directoryCountAt + 4 + 8 * index);
      size = Le32(file, directoryCountAt + 8 + 8 * index);
    }
  };

  std::vector<PeSection> sections;
  size_t sectionTable = optional + optionalSize;
  // Each entry is 40 bytes: virtual size at 8, virtual address at 12, raw size at 16, raw offset
  // at 20; the initializer reorders them into PeSection's field order.
  Require(file, sectionTable, 40 * (size_t)sectionCount, "section table");
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t s = sectionTable + 40 * i;
    sections.push_back({Le32(file, s + 12), Le32(file, s + 8), Le32(file, s + 20), Le32(file, s + 16)});
  }
  PeLayout layout(std::move(sections));

  uint32_t rva, size;
  // Directory 1 is imports, 13 is delay imports and 2 is resources.
  directory(1, rva, size);
  image.importedDlls = ReadImportNames(file, layout, rva, size, 20, 12, "import descriptor");
  directory(13, rva, size);
  image.delayImportedDlls = ReadImportNames(file, layout, rva, size, 32, 4, "delay-import descriptor");
  directory(2, rva, size);
  // The walk starts at the root directory, offset 0 and level 0, with an empty path.
  if (rva != 0 && size != 0) WalkResources(file, layout, rva, size, 0, 0, PeResource{}, image.resources);
  return image;
}

// Checks the identification bytes, picks field widths from the class, then reads program headers
// into segments. From those it takes PT_INTERP and the PT_DYNAMIC DT_NEEDED names, then section
// names through e_shstrndx. Only little-endian files are accepted, because every field reader is
// little-endian.
ElfImage ReadElfImage(const Bytes& file) {
  if (file.size() < 16 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') Fail("no ELF header");
  if (file[5] != 1) Fail("not a little-endian ELF file");
  ElfImage image;
  image.elfClass = file[4];
  if (image.elfClass != 1 && image.elfClass != 2) Fail("unknown ELF class");
  bool wide = image.elfClass == 2;
  // Reads an address-sized field: 8 bytes for class 2, 4 bytes for class 1.
  auto word = [&](size_t at) -> uint64_t { return wide ? Le64(file, at) : Le32(file, at); };
  // e_phoff and e_shoff are at 32 and 40 in 64-bit headers, and at 28 and 32 in 32-bit ones.
  uint64_t phOffset = word(wide ? 32 : 28), shOffset = word(wide ? 40 : 32);
  // This is where e_ehsize sits; e_phentsize, e_phnum, e_shentsize, e_shnum and e_shstrndx follow
  // it 2 bytes apart.
  size_t headerBase = wide ? 52 : 40;
  uint16_t phSize = Le16(file, headerBase + 2), phCount = Le16(file, headerBase + 4);
  uint16_t shSize = Le16(file, headerBase + 6), shCount = Le16(file, headerBase + 8);
  uint16_t shNames = Le16(file, headerBase + 10);

  struct Segment {
    uint32_t type;
    uint64_t offset, vaddr, fileSize;
  };
  std::vector<Segment> segments;
  // Each entry is checked using the file's declared entry size. 64-bit entries put p_flags before
  // p_offset, so offset, vaddr and filesz are at 8, 16 and 32 rather than 4, 8 and 16.
  for (size_t i = 0; i < phCount; ++i) {
    size_t p = (size_t)phOffset + (size_t)phSize * i;
    Require(file, p, phSize, "program header");
    if (wide)
      segments.push_back({Le32(file, p), Le64(file, p + 8), Le64(file, p + 16), Le64(file, p + 32)});
    else
      segments.push_back({Le32(file, p), Le32(file, p + 4), Le32(file, p + 8), Le32(file, p + 16)});
  }
  // Only the file-backed part of PT_LOAD (type 1) segments maps addresses to offsets.
  auto offsetOfAddress = [&](uint64_t vaddr) -> size_t {
    for (const Segment& s : segments)
      if (s.type == 1 && vaddr >= s.vaddr && vaddr - s.vaddr < s.fileSize) return (size_t)(s.offset + vaddr - s.vaddr);
    Fail("dynamic address outside every loaded segment");
  };

  for (const Segment& s : segments) {
    // PT_INTERP (3) holds the loader path as a NUL-terminated string at the segment's offset.
    if (s.type == 3) image.interpreter = ReadCString(file, (size_t)s.offset, "interpreter");
    if (s.type != 2) continue;
    size_t entrySize = wide ? 16 : 8;
    std::vector<uint64_t> neededOffsets;
    uint64_t stringTable = 0;
    // Entries are tag/value word pairs (16 or 8 bytes), read until DT_NULL or the segment's end.
    // DT_NEEDED (1) values are offsets into the string table that DT_STRTAB (5) locates by
    // address.
    for (size_t at = (size_t)s.offset; at + entrySize <= s.offset + s.fileSize; at += entrySize) {
      uint64_t tag = word(at), value = word(at + entrySize / 2);
      if (tag == 0) break;
      if (tag == 1) neededOffsets.push_back(value);
      if (tag == 5) stringTable = value;
    }
    if (!neededOffsets.empty() && stringTable == 0) Fail("DT_NEEDED without a string table");
    // Names are resolved after the scan, because DT_STRTAB may come after the DT_NEEDED entries.
    for (uint64_t n : neededOffsets)
      image.needed.push_back(ReadCString(file, offsetOfAddress(stringTable) + n, "DT_NEEDED"));
  }

  // Without sections, or with an e_shstrndx outside them, sectionNames stays empty.
  if (shCount != 0 && shNames < shCount) {
    auto sectionField = [&](size_t index, size_t wideAt, size_t narrowAt) {
      size_t s = (size_t)shOffset + (size_t)shSize * index;
      Require(file, s, shSize, "section header");
      return wide ? Le64(file, s + wideAt) : Le32(file, s + narrowAt);
    };
    // sh_offset of the name-string section is at 24 in 64-bit headers and 16 in 32-bit ones.
    size_t names = (size_t)sectionField(shNames, 24, 16);
    // sh_name is the first 32-bit word of every section header in both classes, and is added to
    // the string section's file offset.
    for (size_t i = 0; i < shCount; ++i)
      image.sectionNames.push_back(
          ReadCString(file, names + Le32(file, (size_t)shOffset + (size_t)shSize * i), "section name"));
  }
  return image;
}

// A high surrogate must be followed by a low one, and the two combine; e.g. D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F 98 80.
std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) Fail("unpaired high surrogate");
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c < 0xE000) {
      Fail("unpaired low surrogate");
    }
    // One to four bytes, split at 0x80, 0x800 and 0x10000; e.g. U+00E9 gives C0|3 = C3 and 80|29 =
    // A9.
    if (c < 0x80) {
      out.push_back((char)c);
    } else if (c < 0x800) {
      out.push_back((char)(0xC0 | c >> 6));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back((char)(0xE0 | c >> 12));
      out.push_back((char)(0x80 | (c >> 6 & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
      out.push_back((char)(0xF0 | c >> 18));
      out.push_back((char)(0x80 | (c >> 12 & 0x3F)));
      out.push_back((char)(0x80 | (c >> 6 & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
