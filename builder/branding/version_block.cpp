// Reading, changing and writing the version resource; each block is bounds-checked against its parent.
#include "builder/branding/version_block.h"
#include "lz/byte_order.h"

#include <string.h>

#include "builder/utf8.h"

namespace sfxbuilder {

// IsBrandingKey accepts these names, and BrandingKeyList prints them in this order.
const char* const BRANDING_KEYS[8] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                                      "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};

namespace {

// The header holds the block's length, the value's length and the type, 16 bits each.
constexpr size_t NODE_HEADER_SIZE = 6;
// The length field is 16 bits wide, so WriteNode refuses any block longer than this.
constexpr size_t MAX_NODE_LENGTH = 0xFFFF;
// The root is at depth 0, so ParseNode accepts at most nine levels.
constexpr int MAX_DEPTH = 8;
constexpr uint32_t FIXED_INFO_SIGNATURE = 0xFEEF04BD;
constexpr size_t FIXED_INFO_SIZE = 52;
// The high dword is major<<16|minor and the low dword is build<<16|revision.
constexpr size_t FIXED_FILE_VERSION = 8;      // dwFileVersionMS, then LS
constexpr size_t FIXED_PRODUCT_VERSION = 16;  // dwProductVersionMS, then LS

// The size check guarantees that bytes 8 to 23 exist, because SetFixedVersion writes there and
// GetFixedVersion reads there.
bool HasFixedInfo(const VersionNode& root) {
  return root.value.size() >= FIXED_INFO_SIZE && LoadLe32(root.value.data()) == FIXED_INFO_SIGNATURE;
}

void Put16(std::vector<uint8_t>* out, size_t at, uint32_t v) { StoreLe16(out->data() + at, v); }

// A text as the block stores keys and values: UTF-16LE units and a NUL unit.
void AppendWithNul(const std::u16string& text, std::vector<uint8_t>* out) {
  // The resize zero-fills, so the final NUL unit is already present once the loop ends. For
  // example, "ab" becomes the six bytes 'a' 0 'b' 0 0 0.
  size_t at = out->size();
  out->resize(at + 2 * (text.size() + 1), 0);
  for (char16_t c : text) {
    StoreLe16(out->data() + at, c);
    at += 2;
  }
}

// The value is rounded up to a multiple of four: 13 becomes 16, and 16 stays 16.
size_t Align4(size_t v) { return (v + 3) & ~(size_t)3; }

// Each byte becomes one unit, with no UTF-8 decoding. Keys are matched in this form.
std::u16string Ascii(const char* text) {
  std::u16string out;
  while (*text) out.push_back((char16_t)*text++);
  return out;
}

// A block at [at, limit) of data; offsets count from the resource's start, to which padding aligns.
bool ParseNode(const uint8_t* data, size_t at, size_t limit, int depth, VersionNode* node, std::string* error) {
  if (depth > MAX_DEPTH) {
    *error = "version block: blocks nest too deep";
    return false;
  }
  // Callers never pass at beyond limit, so this subtraction cannot wrap.
  if (limit - at < NODE_HEADER_SIZE) {
    *error = "version block: a block is cut short";
    return false;
  }
  // The length covers the header, key, padding, value and children. It must cover at least the
  // header and stay within the parent.
  size_t length = LoadLe16(data + at);
  if (length < NODE_HEADER_SIZE || length > limit - at) {
    *error = "version block: a block's length runs past its parent";
    return false;
  }
  size_t end = at + length;
  node->valueLength = LoadLe16(data + at + 2);
  node->type = LoadLe16(data + at + 4);
  size_t p = at + NODE_HEADER_SIZE;
  node->key.clear();
  for (;;) {
    if (end - p < 2) {
      *error = "version block: a key has no end";
      return false;
    }
    char16_t c = (char16_t)LoadLe16(data + p);
    p += 2;
    if (c == 0) break;
    node->key.push_back(c);
  }
  p = Align4(p);
  // Type 1 marks text, whose valueLength counts UTF-16 units. For example, 5 units means 10 bytes.
  // Every other type counts bytes.
  size_t valueBytes = node->type == 1 ? (size_t)node->valueLength * 2 : node->valueLength;
  // Aligning can move p past end, which is why p is compared with end before end - p is taken.
  if (p > end || valueBytes > end - p) {
    *error = "version block: a value runs past its block";
    return false;
  }
  node->value.assign(data + p, data + p + valueBytes);
  p = Align4(p + valueBytes);
  node->children.clear();
  // Each child's end is found from its own length field and then aligned. A child that parsed has
  // a length of at least six, so p always advances and the loop ends.
  while (p < end) {
    VersionNode child;
    if (!ParseNode(data, p, end, depth + 1, &child, error)) return false;
    p = Align4(p + LoadLe16(data + p));
    node->children.push_back(std::move(child));
  }
  return true;
}

// The length is written last, once the children are in place. valueLength and type are copied from
// the node and not recomputed, so they must agree with value. No padding follows the last child.
bool WriteNode(const VersionNode& node, std::vector<uint8_t>* out) {
  size_t at = out->size();
  out->resize(at + NODE_HEADER_SIZE, 0);
  Put16(out, at + 2, node.valueLength);
  Put16(out, at + 4, node.type);
  AppendWithNul(node.key, out);
  out->resize(Align4(out->size()), 0);
  out->insert(out->end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    out->resize(Align4(out->size()), 0);
    if (!WriteNode(child, out)) return false;
  }
  size_t length = out->size() - at;
  if (length > MAX_NODE_LENGTH) return false;
  Put16(out, at, (uint32_t)length);
  return true;
}

}  // namespace

// The keys are joined with commas, as in "CompanyName, FileDescription, ...".
std::string BrandingKeyList() {
  std::string out;
  for (const char* key : BRANDING_KEYS) out += (out.empty() ? "" : ", ") + std::string(key);
  return out;
}

// Keys are matched exactly, including case.
bool IsBrandingKey(const std::string& key) {
  for (const char* k : BRANDING_KEYS) {
    if (key == k) return true;
  }
  return false;
}

bool Utf8ToUtf16(const std::string& utf8, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t code;
    if (!DecodeUtf8(utf8, &i, &code)) return false;
    if (code == 0) return false;  // the stored text ends at its first NUL
    // A code point above 0xFFFF becomes a surrogate pair. For example, U+1F600 minus 0x10000 is
    // 0xF600, which gives D83D and DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out->push_back((char16_t)(0xD800 + (code >> 10)));
      out->push_back((char16_t)(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back((char16_t)code);
    }
  }
  return true;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A lone surrogate is replaced by U+FFFD, which is written as the bytes EF BF BD.
      code = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (code < 0x80) {
      out.push_back((char)code);
    } else if (code < 0x800) {
      out.push_back((char)(0xC0 | code >> 6));
      out.push_back((char)(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back((char)(0xE0 | code >> 12));
      out.push_back((char)(0x80 | ((code >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (code & 0x3F)));
    } else {
      out.push_back((char)(0xF0 | code >> 18));
      out.push_back((char)(0x80 | ((code >> 12) & 0x3F)));
      out.push_back((char)(0x80 | ((code >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

bool ParseVersionBlock(const std::vector<uint8_t>& data, VersionNode* root, std::string* error) {
  // The root covers bytes [0, its length), and any bytes after it are ignored.
  if (!ParseNode(data.data(), 0, data.size(), 0, root, error)) return false;
  if (root->key != u"VS_VERSION_INFO") {
    *error = "version block: the root is not VS_VERSION_INFO";
    return false;
  }
  return true;
}

bool SerializeVersionBlock(const VersionNode& root, std::vector<uint8_t>* out) {
  out->clear();
  return WriteNode(root, out);
}

bool SetVersionString(VersionNode* root, const std::string& key, const std::string& utf8, std::string* error) {
  std::u16string text;
  if (!Utf8ToUtf16(utf8, &text)) {
    *error = "the value of " + key + " is not UTF-8 text (or holds a NUL)";
    return false;
  }
  // The stored text ends with its NUL, and its length counts it, as the system's readers expect.
  std::vector<uint8_t> value;
  AppendWithNul(text, &value);
  // valueLength counts units, including the NUL, and its bytes must still fit a 16-bit block
  // length. WriteNode later refuses any block that grows too long.
  if (text.size() + 1 > MAX_NODE_LENGTH / 2) {
    *error = "the value of " + key + " is too long for the version block";
    return false;
  }
  std::u16string wanted = Ascii(key.c_str());
  // Every table under every StringFileInfo is changed. The call fails only when no table exists
  // anywhere.
  bool anyTable = false;
  for (VersionNode& info : root->children) {
    if (info.key != u"StringFileInfo") continue;
    for (VersionNode& table : info.children) {
      anyTable = true;
      // Every entry of the key, so that no reader finds an old text under a duplicate.
      bool found = false;
      // The first pass only checks whether the key is present. A table that lacks it gets exactly
      // one new entry at its end, and the second pass then fills that entry along with any
      // duplicates.
      for (VersionNode& entry : table.children) found |= entry.key == wanted;
      if (!found) {
        table.children.emplace_back();
        table.children.back().key = wanted;
      }
      for (VersionNode& entry : table.children) {
        if (entry.key != wanted) continue;
        entry.type = 1;
        entry.valueLength = (uint16_t)(text.size() + 1);
        entry.value = value;
      }
    }
  }
  if (!anyTable) {
    *error = "the version block has no string table";
    return false;
  }
  return true;
}

bool SetFixedVersion(VersionNode* root, bool product, const uint16_t parts[4], std::string* error) {
  if (!HasFixedInfo(*root)) {
    *error = "the stub's version block has no fixed version information to hold the numbers";
    return false;
  }
  uint8_t* at = root->value.data() + (product ? FIXED_PRODUCT_VERSION : FIXED_FILE_VERSION);
  StoreLe32(at, (uint32_t)parts[0] << 16 | parts[1]);
  StoreLe32(at + 4, (uint32_t)parts[2] << 16 | parts[3]);
  return true;
}

bool GetFixedVersion(const VersionNode& root, bool product, std::string* text) {
  if (!HasFixedInfo(root)) return false;
  const uint8_t* at = root.value.data() + (product ? FIXED_PRODUCT_VERSION : FIXED_FILE_VERSION);
  uint32_t high = LoadLe32(at), low = LoadLe32(at + 4);
  *text = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
          std::to_string(low & 0xFFFF);
  return true;
}

bool GetVersionString(const VersionNode& root, const std::string& key, std::string* utf8) {
  std::u16string wanted = Ascii(key.c_str());
  for (const VersionNode& info : root.children) {
    if (info.key != u"StringFileInfo") continue;
    for (const VersionNode& table : info.children) {
      // The first matching entry in tree order wins. Its units are read up to a NUL or the end of
      // the value, and an odd trailing byte is ignored.
      for (const VersionNode& entry : table.children) {
        if (entry.key != wanted) continue;
        std::u16string text;
        for (size_t i = 0; i + 1 < entry.value.size(); i += 2) {
          char16_t c = (char16_t)LoadLe16(&entry.value[i]);
          if (c == 0) break;
          text.push_back(c);
        }
        *utf8 = Utf16ToUtf8(text);
        return true;
      }
    }
  }
  // No StringFileInfo table holds the key.
  return false;
}

}  // namespace sfxbuilder
