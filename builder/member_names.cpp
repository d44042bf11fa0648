// The builder's rules for member names; portable, no OS headers.
#include "builder/member_names.h"

#include <string.h>

#include "builder/utf8.h"

namespace sfxbuilder {
namespace {

// Only bytes from 0x80 up can lead, so an ASCII byte is a character of its own whatever the
// predicate says; a null predicate makes every byte one character.
bool IsLead(LeadBytePredicate isLeadByte, unsigned char c) {
  return isLeadByte != nullptr && c >= 0x80 && isLeadByte(c);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

uint32_t FoldCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // Folds to upper case: 'a' becomes 'A'; 0xF7 lies inside the Latin-1 lower-case run but is no
  // letter, so it is left alone.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs upper/lower as even/odd, with the shift at the three odd runs.
  if (c >= 0x100 && c <= 0x137) return c & ~1u;
  // In these runs the upper-case letter is odd: 0x13A folds to 0x139, while 0x139 stays.
  if (c >= 0x139 && c <= 0x148) return (c & 1u) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return c & ~1u;
  if (c >= 0x179 && c <= 0x17E) return (c & 1u) ? c : c - 1;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // Shifts 0x450..0x45F down to 0x400..0x40F, the upper-case block apart from the 0x410 run.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

void AppendCode(std::string* out, uint32_t c) {
  // Four bytes per code, high byte first, so each character takes the same width in the key and
  // two keys are equal only when their codes match one for one.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back((char)(c >> shift));
}

}  // namespace

size_t LastCharacterStart(const std::string& name, LeadBytePredicate isLeadByte) {
  size_t last = 0;
  for (size_t i = 0; i < name.size();) {
    last = i;
    // A lead byte at the very end has no trail and counts as one character. With lead L and trail
    // t, "abLt" walks 0, 1, 2 and returns 2; "abL" also returns 2.
    i += (IsLead(isLeadByte, (unsigned char)name[i]) && i + 1 < name.size()) ? 2 : 1;
  }
  return last;
}

std::string CompressedNameOf(const std::string& name, LeadBytePredicate isLeadByte, uint8_t* missingChar) {
  size_t last = LastCharacterStart(name, isLeadByte);
  std::string out;
  // The loop takes the same steps as LastCharacterStart, so it stops exactly at last and never
  // splits a pair. Example: "README.TXT" gives "readme.tx_" with *missingChar 'T', the replaced
  // byte kept in its own case.
  for (size_t i = 0; i < last;) {
    if (IsLead(isLeadByte, (unsigned char)name[i]) && i + 1 < name.size()) {
      out.append(name, i, 2);
      i += 2;
    } else {
      out.push_back(LowerAscii(name[i]));
      ++i;
    }
  }
  *missingChar = (name.size() - last == 1) ? (uint8_t)name[last] : 0;
  out.push_back('_');
  return out;
}

bool NamesEqualIgnoringAsciiCase(const std::string& a, const std::string& b, LeadBytePredicate isLeadByte) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    bool leadA = IsLead(isLeadByte, (unsigned char)a[i]) && i + 1 < a.size();
    bool leadB = IsLead(isLeadByte, (unsigned char)b[i]) && i + 1 < b.size();
    // Both names are walked in step at the same offsets; a lead in one where the other has a
    // single-byte character means different characters, and pairs are compared byte for byte with
    // no folding.
    if (leadA != leadB) return false;
    if (leadA) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      i += 2;
    } else {
      if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
      ++i;
    }
  }
  return true;
}

std::string CaseFoldKey(const std::string& utf8Name) {
  std::string key;
  for (size_t i = 0; i < utf8Name.size();) {
    uint32_t code;
    if (DecodeUtf8(utf8Name, &i, &code)) {
      AppendCode(&key, FoldCase(code));
    } else {
      // Outside the Unicode range, so an undecodable byte never equals a decoded character.
      AppendCode(&key, 0x80000000u | (unsigned char)utf8Name[i]);
      ++i;
    }
  }
  return key;
}

const char* WindowsNameProblem(const std::string& name, LeadBytePredicate isLeadByte) {
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = (unsigned char)name[i];
    if (IsLead(isLeadByte, c)) {
      ++i;
      continue;
    }
    // The trail byte after a lead was skipped above, so it is never tested against these
    // characters.
    if (c < 0x20 || strchr("<>\"|?*", (char)c) != nullptr)
      return "holds a character that Windows file names may not hold";
  }
  if (!name.empty()) {
    size_t last = LastCharacterStart(name, isLeadByte);
    // Only a single-byte last character is refused as a dot or space; a double-byte one whose
    // trail byte equals either passes.
    if (name.size() - last == 1 && (name[last] == '.' || name[last] == ' ')) {
      return "ends in a dot or a space, which Windows drops from file names";
    }
  }
  // Windows opens the device, not a file, for these names with any extension; the launcher's
  // own rule, so the builder never accepts a name the launcher refuses.
  if (IsWindowsDeviceName(name.c_str())) return "is a Windows device name";
  return nullptr;
}

namespace {

size_t CharacterCount(const std::string& bytes, LeadBytePredicate isLeadByte) {
  size_t count = 0;
  for (size_t i = 0; i < bytes.size(); ++count) {
    i += (IsLead(isLeadByte, (unsigned char)bytes[i]) && i + 1 < bytes.size()) ? 2 : 1;
  }
  return count;
}

}  // namespace

std::vector<std::string> LongMemberPathWarnings(const std::vector<MemberPathName>& members,
                                                LeadBytePredicate isLeadByte) {
  std::vector<std::string> warnings;
  if (members.empty()) return warnings;
  const std::string& program = members.back().name;
  // The work folder is the program's name up to its first dot, or the whole name when it has none.
  // Example: program "setup.exe" gives 64 + 5 = 69, so a member of 190 characters makes 69 + 1 +
  // 190 = 260, past 259, and is warned about; the program itself is checked as the last member.
  size_t folderLength = ASSUMED_TEMP_PATH_LENGTH + CharacterCount(program.substr(0, program.find('.')), isLeadByte);
  for (size_t i = 0; i < members.size(); ++i) {
    size_t length = folderLength + 1 + CharacterCount(members[i].name, isLeadByte);
    if (length <= WINDOWS_PATH_LIMIT) continue;
    bool isProgram = i + 1 == members.size();
    warnings.push_back((isProgram ? "the program '" : "member '") + members[i].displayName + "': its " +
                       (isProgram ? "launch path" : "path in the work folder") + " would be " + std::to_string(length) +
                       " characters long with a temporary folder of " + std::to_string(ASSUMED_TEMP_PATH_LENGTH) +
                       ", beyond the " + std::to_string(WINDOWS_PATH_LIMIT) +
                       " that Windows allows a path: the launcher would fail to write it and stop with its "
                       "\"cannot create\" message" +
                       (isProgram ? "" : " before starting the program"));
  }
  return warnings;
}

}  // namespace sfxbuilder
