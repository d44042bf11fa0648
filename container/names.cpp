// Member-name and directory checks shared by the launcher and the builder; portable, no OS headers.
#include "container/names.h"

namespace {

bool IsCodePage932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
bool IsCodePage932TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
bool IsWideLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool IsCodePage936TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}
bool IsCodePage949TrailByte(unsigned char byte) {
  return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) || (byte >= 0x81 && byte <= 0xFE);
}
bool IsCodePage950TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

}  // namespace

const DoubleByteCodePage DOUBLE_BYTE_CODE_PAGES[DOUBLE_BYTE_CODE_PAGE_COUNT] = {
    {932, IsCodePage932LeadByte, IsCodePage932TrailByte},
    {936, IsWideLeadByte, IsCodePage936TrailByte},
    {949, IsWideLeadByte, IsCodePage949TrailByte},
    {950, IsWideLeadByte, IsCodePage950TrailByte},
};

const DoubleByteCodePage* FindDoubleByteCodePage(int number) {
  for (const DoubleByteCodePage& page : DOUBLE_BYTE_CODE_PAGES) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

bool IsTrailByteInEveryCodePage(unsigned char byte) {
  for (const DoubleByteCodePage& page : DOUBLE_BYTE_CODE_PAGES) {
    if (!page.isTrailByte(byte)) return false;
  }
  return true;
}

bool IsPlainMemberName(const char* field, LeadBytePredicate isLeadByte, TrailBytePredicate isTrailByte) {
  size_t length = 0;
  while (length < NAME_FIELD_SIZE && field[length] != 0) ++length;
  if (length == NAME_FIELD_SIZE || length == 0) return false;
  if (field[0] == '.' && (length == 1 || (length == 2 && field[1] == '.'))) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)field[i];
    if (isLeadByte != nullptr && c >= 0x80 && isLeadByte(c)) {
      if (i + 1 >= length) return false;  // a double-byte character cut by the NUL
      if (isTrailByte != nullptr && !isTrailByte((unsigned char)field[i + 1])) return false;
      ++i;  // its trail byte may be 0x5C and is no separator
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

bool IsWindowsDeviceName(const char* name) {
  size_t length = 0;
  while (name[length] != 0 && name[length] != '.') ++length;
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length != 3 && length != 4) return false;
  char upper[4];
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    upper[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
  }
  if (length == 4) {
    bool numbered = (upper[0] == 'C' && upper[1] == 'O' && upper[2] == 'M') ||
                    (upper[0] == 'L' && upper[1] == 'P' && upper[2] == 'T');
    unsigned char digit = (unsigned char)upper[3];
    // Windows reserves the port names with 0 too, and with the superscript digits one, two and
    // three. Those are bytes 0xB9, 0xB2 and 0xB3 in code page 1252 and its relatives; in other
    // code pages the same bytes are other letters, but refusing such a rare name there costs
    // little, while taking it for a file on a 1252 system sends the member to a port.
    return numbered && ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
  }
  static const char DEVICES[4][4] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : DEVICES) {
    if (upper[0] == device[0] && upper[1] == device[1] && upper[2] == device[2]) return true;
  }
  return false;
}

DirectoryFault ValidateDirectory(const DirectoryEntry* entries, int32_t count, int64_t directoryPosition,
                                 LeadBytePredicate isLeadByte, TrailBytePredicate isTrailByte, int32_t* faultIndex,
                                 bool refuseDeviceNames) {
  auto isUsable = [&](const char* name) {
    return IsPlainMemberName(name, isLeadByte, isTrailByte) && !(refuseDeviceNames && IsWindowsDeviceName(name));
  };
  *faultIndex = -1;
  for (int32_t i = 1; i < count; ++i) {
    const DirectoryEntry& e = entries[i];
    *faultIndex = i;
    if (!isUsable(e.storedName)) return DirectoryFault::BadStoredName;
    if (!isUsable(e.expandedName)) return DirectoryFault::BadExpandedName;
    int64_t offset = EntryDataOffset(e);
    int64_t length = EntryDataLength(e);
    if (length > 0 && (offset < 0 || offset + length > directoryPosition)) return DirectoryFault::DataOutsideFile;
  }
  if (count >= 1) {
    *faultIndex = count - 1;
    if (!isUsable(entries[count - 1].expandedName)) return DirectoryFault::BadLaunchName;
  }
  *faultIndex = -1;
  return DirectoryFault::None;
}
