// The version resource (VS_VERSIONINFO) as a tree of blocks: read, change the text of a string
// table's keys, write back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace sfxbuilder {

// The keys a user may set: the ones that name the product and its maker, and the two version texts.
extern const char* const BRANDING_KEYS[8];
std::string BrandingKeyList();  // "CompanyName, FileDescription, ..."
bool IsBrandingKey(const std::string& key);

struct VersionNode {
  uint16_t type = 0;         // 1: the value is text, 0: binary
  uint16_t valueLength = 0;  // as stored: characters for text, bytes for binary
  std::u16string key;
  std::vector<uint8_t> value;  // the value's bytes as stored
  std::vector<VersionNode> children;
};

bool ParseVersionBlock(const std::vector<uint8_t>& data, VersionNode* root, std::string* error);
// False when a block grows past the 65535 bytes its length field holds.
bool SerializeVersionBlock(const VersionNode& root, std::vector<uint8_t>* out);

// Sets key to value (UTF-8) in every string table of the block, adding it where it is missing.
bool SetVersionString(VersionNode* root, const std::string& key, const std::string& utf8, std::string* error);
// The text of key in the first string table that has it; false when none does.
bool GetVersionString(const VersionNode& root, const std::string& key, std::string* utf8);

// The fixed-info numbers (VS_FIXEDFILEINFO) of the file's or the product's version.
bool SetFixedVersion(VersionNode* root, bool product, const uint16_t parts[4], std::string* error);
// "4.9.0.0"; false when the block has no fixed info.
bool GetFixedVersion(const VersionNode& root, bool product, std::string* text);

bool Utf8ToUtf16(const std::string& utf8, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace sfxbuilder
