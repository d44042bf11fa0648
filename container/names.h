// Member-name and directory checks shared by the launcher and the builder; portable, no OS headers.
#pragma once

#include "records.h"

// Tells whether a byte opens a double-byte character in the code page the names are written in.
typedef bool (*LeadBytePredicate)(unsigned char byte);
// Tells whether a byte can be the second byte of a double-byte character in that code page.
typedef bool (*TrailBytePredicate)(unsigned char byte);

// The double-byte code pages Windows has as ANSI code pages, each with its byte ranges.
struct DoubleByteCodePage {
  int number;
  LeadBytePredicate isLeadByte;
  TrailBytePredicate isTrailByte;
};
constexpr int DOUBLE_BYTE_CODE_PAGE_COUNT = 4;
extern const DoubleByteCodePage DOUBLE_BYTE_CODE_PAGES[DOUBLE_BYTE_CODE_PAGE_COUNT];  // 932, 936, 949, 950
// Null when number is none of them.
const DoubleByteCodePage* FindDoubleByteCodePage(int number);
// The bytes that every one of them takes as a trail byte: the rule for a double-byte code page
// that is not in the table.
bool IsTrailByteInEveryCodePage(unsigned char byte);

// A name field is plain when it holds a NUL within its 256 bytes and names one file directly:
// not empty, not "." or "..", and no '\', '/' or ':' as a character of its own (a trail byte of a
// double-byte character is not one). A lead byte that the NUL or a byte that cannot be a trail
// byte follows makes the name damaged: Windows would join that lead byte with whatever is
// appended to the name, such as the separator after a folder's name.
// isLeadByte may be null: then every byte is a character (UTF-8 and single-byte code pages).
// isTrailByte may be null: then any byte but the NUL completes a character.
bool IsPlainMemberName(const char* field, LeadBytePredicate isLeadByte, TrailBytePredicate isTrailByte = nullptr);

// A name that Windows takes for a device in any folder, whatever its extension: CON, PRN, AUX,
// NUL, COM0 to COM9, LPT0 to LPT9 and COM or LPT with a superscript 1, 2 or 3 (bytes 0xB9, 0xB2,
// 0xB3), in any letter case, with spaces before the first full stop.
bool IsWindowsDeviceName(const char* name);

enum class DirectoryFault {
  None = 0,
  BadStoredName,
  BadExpandedName,
  BadLaunchName,
  DataOutsideFile,
};

// Checks entries 1..count-1 (and the last entry's expandedName, even when that is entry 0) against
// what the launcher relies on: plain names and member data inside [0, directoryPosition).
// With refuseDeviceNames, a name Windows takes for a device counts as not plain: Windows would open
// the device instead of a file in the work folder. *faultIndex receives the entry at fault.
DirectoryFault ValidateDirectory(const DirectoryEntry* entries, int32_t count, int64_t directoryPosition,
                                 LeadBytePredicate isLeadByte, TrailBytePredicate isTrailByte, int32_t* faultIndex,
                                 bool refuseDeviceNames = false);
