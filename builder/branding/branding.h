// Branding a Windows stub: the user's icon and the version strings that name the product, written
// into the stub's resources before the container is appended; a pure function, bytes in, bytes out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace sfxbuilder {

constexpr uint16_t BRAND_ICON_GROUP = 128;
constexpr uint16_t BRAND_LANGUAGE = 0x0411;

struct BrandingRequest {
  std::vector<uint8_t> icon;  // an .ico or PNG file's bytes; empty: the stub's icon stays
  std::vector<std::pair<std::string, std::string>> strings;  // key and UTF-8 value, in the order given
  // The numbers of the file's and the product's version, four parts each; empty: the stub's stay.
  // Given without the matching text (FileVersion, ProductVersion), the text says the same.
  std::vector<uint16_t> fileVersion, productVersion;
  bool Empty() const { return icon.empty() && strings.empty() && fileVersion.empty() && productVersion.empty(); }
};

// "KEY=VALUE" for one of the keys; a message listing them otherwise.
bool ParseVersionStringArgument(const std::string& argument, std::pair<std::string, std::string>* out,
                                std::string* error);
// "1.2.3.4": one to four numbers of 0 to 65535, the missing ones 0; option names it in the message.
bool ParseVersionNumber(const std::string& text, const std::string& option, std::vector<uint16_t>* parts,
                        std::string* error);

// The stub with icon group 128 (images 1 to n) and the version strings replaced. Refuses a stub that
// already carries a container or a signature, and any image it cannot rewrite whole.
bool BrandImage(const uint8_t* image, size_t size, const BrandingRequest& request, std::vector<uint8_t>* out,
                std::string* error);

// What list shows of a Windows image: its icon's images, the version numbers and the strings
// (absent ones left out).
struct BrandingFacts {
  std::vector<std::string> icons;           // e.g. "32x32 4-bit"
  std::string fileVersion, productVersion;  // "4.9.0.0"; empty without fixed info
  std::vector<std::pair<std::string, std::string>> strings;
};
bool ReadBranding(const uint8_t* image, size_t size, BrandingFacts* facts, std::string* error);

}  // namespace sfxbuilder
