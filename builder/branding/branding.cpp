// Branding a Windows stub's resources: icon group 128, the version block's naming keys and versions.
#include "builder/branding/branding.h"

#include <algorithm>
#include <set>

#include "builder/branding/icon_set.h"
#include "builder/branding/pe_resources.h"
#include "builder/branding/version_block.h"
#include "builder/container_reader.h"
#include "lz/byte_order.h"

namespace sfxbuilder {
namespace {

// The icon group resource is a 6-byte header with the image count at offset 4, then one 14-byte
// entry per image whose last two bytes (offset 12) hold that image's RT_ICON id; BuildIconGroup
// writes the same layout.
constexpr size_t GROUP_HEADER_SIZE = 6;
constexpr size_t GROUP_ENTRY_SIZE = 14;

// Only a numeric type and a numeric name match; a named key never does, whatever its id field
// holds. The language is not compared, so every language's copy of the resource matches.
bool IsItem(const ResourceItem& item, uint16_t type, uint16_t id) {
  return !item.type.named && item.type.id == type && !item.name.named && item.name.id == id;
}

// The RT_ICON ids a group lists; entries past the group's end are not read.
std::vector<uint16_t> GroupIds(const std::vector<uint8_t>& group) {
  std::vector<uint16_t> ids;
  // A group shorter than its header lists no ids.
  if (group.size() < GROUP_HEADER_SIZE) return ids;
  size_t count = LoadLe16(&group[4]);
  // Stops at the declared count or at the first entry that would run past the data: a 34-byte
  // group claiming 3 entries yields two ids (6 + 2 × 14 = 34 fits, the third would end at 48).
  for (size_t i = 0; i < count && GROUP_HEADER_SIZE + (i + 1) * GROUP_ENTRY_SIZE <= group.size(); ++i) {
    const uint8_t* e = &group[GROUP_HEADER_SIZE + i * GROUP_ENTRY_SIZE];
    ids.push_back(LoadLe16(e + 12));
  }
  return ids;
}

// Drops icon group 128 in every language together with every RT_ICON its copies list, then adds
// the new images as RT_ICON ids 1 to n and a new group 128 listing them; on refusal items has
// already been pruned.
bool ReplaceIcon(std::vector<ResourceItem>* items, const std::vector<IconImage>& images, std::string* error) {
  std::set<uint16_t> old;
  for (const ResourceItem& item : *items) {
    if (IsItem(item, RT_GROUP_ICON_TYPE, BRAND_ICON_GROUP)) {
      for (uint16_t id : GroupIds(item.data)) old.insert(id);
    }
  }
  // Removal comes before the clash check, so images the old group listed, which may hold ids 1
  // upward, are gone before the check looks for them.
  items->erase(std::remove_if(items->begin(), items->end(),
                              [&](const ResourceItem& item) {
                                return IsItem(item, RT_GROUP_ICON_TYPE, BRAND_ICON_GROUP) ||
                                       (!item.type.named && item.type.id == RT_ICON_TYPE && !item.name.named &&
                                        old.count(item.name.id) != 0);
                              }),
               items->end());
  // The new images take ids 1 to images.size(); any RT_ICON left in that range would share an id
  // with a new image, so the call refuses: five PNG-made images and a surviving icon 3 fail here.
  for (const ResourceItem& item : *items) {
    if (!item.type.named && item.type.id == RT_ICON_TYPE && !item.name.named && item.name.id >= 1 &&
        item.name.id <= images.size()) {
      *error = "the stub's icon image " + std::to_string(item.name.id) + " belongs to another icon group";
      return false;
    }
  }
  for (size_t i = 0; i < images.size(); ++i) {
    ResourceItem icon;
    icon.type.id = RT_ICON_TYPE;
    // Ids run 1, 2, ...; the count is at most MAX_ICON_IMAGES from an .ico or five from a PNG, so
    // it fits 16 bits.
    icon.name.id = (uint16_t)(i + 1);
    icon.language = BRAND_LANGUAGE;
    icon.data = images[i].bytes;
    items->push_back(std::move(icon));
  }
  ResourceItem group;
  group.type.id = RT_GROUP_ICON_TYPE;
  group.name.id = BRAND_ICON_GROUP;
  group.language = BRAND_LANGUAGE;
  // firstId 1 makes the group's entries name exactly the ids given in the loop above.
  group.data = BuildIconGroup(images, 1);
  items->push_back(std::move(group));
  return true;
}

// Rewrites every numeric-typed RT_VERSION resource, whatever its name or language, and fails when
// there is none; each block is parsed, given its fixed versions and strings, and serialized back
// in place.
bool ReplaceStrings(std::vector<ResourceItem>* items, const BrandingRequest& request, std::string* error) {
  bool found = false;
  for (ResourceItem& item : *items) {
    if (item.type.named || item.type.id != RT_VERSION_TYPE) continue;
    found = true;
    VersionNode root;
    if (!ParseVersionBlock(item.data, &root, error)) return false;
    std::vector<std::pair<std::string, std::string>> strings;
    // A version number given alone also sets its text, so the properties never show two versions.
    auto textOf = [](const std::vector<uint16_t>& v) {
      return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
             std::to_string(v[3]);
    };
    // True when the caller gave this key explicitly, in which case the caller's text wins over the
    // one derived from the number.
    auto given = [&](const char* key) {
      for (const auto& pair : request.strings) {
        if (pair.first == key) return true;
      }
      return false;
    };
    if (!request.fileVersion.empty()) {
      // The bool picks the fixed version: false the file's, true the product's, as ReadBranding
      // reads them back.
      if (!SetFixedVersion(&root, false, request.fileVersion.data(), error)) return false;
      if (!given("FileVersion")) strings.emplace_back("FileVersion", textOf(request.fileVersion));
    }
    if (!request.productVersion.empty()) {
      if (!SetFixedVersion(&root, true, request.productVersion.data(), error)) return false;
      if (!given("ProductVersion")) strings.emplace_back("ProductVersion", textOf(request.productVersion));
    }
    // Derived texts go first, the caller's strings after them in the order given.
    strings.insert(strings.end(), request.strings.begin(), request.strings.end());
    for (const auto& pair : strings) {
      // The message SetVersionString left is extended with the list of accepted keys.
      if (!SetVersionString(&root, pair.first, pair.second, error)) {
        *error += "; the keys are " + BrandingKeyList();
        return false;
      }
    }
    // A failed serialization is reported as the block outgrowing its 65535-byte length.
    if (!SerializeVersionBlock(root, &item.data)) {
      *error = "the version strings are too long for the version block (65535 bytes in all); the keys are " +
               BrandingKeyList();
      return false;
    }
  }
  // Reached only when strings or version numbers were asked for, since BrandImage skips this call
  // otherwise.
  if (!found) {
    *error = "the stub has no version block to hold the strings";
    return false;
  }
  return true;
}

}  // namespace

// The key is everything before the first '=' and the value everything after, so "ProductName=a=b"
// gives the value "a=b" and an empty value is allowed; the UTF-16 conversion only checks that the
// value is UTF-8.
bool ParseVersionStringArgument(const std::string& argument, std::pair<std::string, std::string>* out,
                                std::string* error) {
  size_t equals = argument.find('=');
  std::string key = argument.substr(0, equals);
  if (equals == std::string::npos || !IsBrandingKey(key)) {
    *error = "--version-string takes KEY=VALUE with KEY one of " + BrandingKeyList() + "; got '" + argument + "'";
    return false;
  }
  out->first = key;
  out->second = argument.substr(equals + 1);
  std::u16string ignored;
  if (!Utf8ToUtf16(out->second, &ignored)) {
    *error = "the value of " + key + " is not UTF-8 text";
    return false;
  }
  return true;
}

// Reads dot-separated parts of 1 to 5 digits, each at most 65535, and pads to four with zeros:
// "4.9" gives 4, 9, 0, 0. An empty part ("1..2", "1."), a non-digit or a fifth part (the loop ends
// with four parts and no return) falls through to the message.
bool ParseVersionNumber(const std::string& text, const std::string& option, std::vector<uint16_t>* parts,
                        std::string* error) {
  parts->clear();
  size_t at = 0;
  while (parts->size() < 4) {
    size_t end = text.find('.', at);
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Digits only and at most five of them keep stoul from throwing, so the 65535 bound is checked
    // on a real number.
    bool digits = !part.empty() && part.size() <= 5 && part.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoul(part) > 65535) break;
    parts->push_back((uint16_t)std::stoul(part));
    if (end == std::string::npos) {
      while (parts->size() < 4) parts->push_back(0);
      return true;
    }
    at = end + 1;
  }
  *error = option + " takes one to four numbers of 0 to 65535 joined by dots, such as 1.2.3.4; got '" + text + "'";
  return false;
}

// Steps in order: refuse a stub that already ends in a container, read its layout and resources,
// swap the icon and the version data if asked, then rebuild the image through ReplaceResources,
// which also refuses signed images and appended bytes. Reader errors are wrapped with context; the
// replace helpers write their own.
bool BrandImage(const uint8_t* image, size_t size, const BrandingRequest& request, std::vector<uint8_t>* out,
                std::string* error) {
  std::string why;
  MemorySource source(image, size);
  LocatedContainer located;
  // LocateTrailer is not asked about an empty image.
  if (size > 0 && LocateTrailer(&source, &located) == SearchFault::None) {
    *error = "the stub already carries a container; brand the bare stub";
    return false;
  }
  PeLayout layout;
  std::vector<ResourceItem> items;
  if (!ReadPeLayout(image, size, &layout, &why) || !ReadResources(image, size, layout, &items, &why)) {
    *error = "the stub cannot be branded: " + why;
    return false;
  }
  if (!request.icon.empty()) {
    std::vector<IconImage> images;
    if (!ReadIconInput(request.icon.data(), request.icon.size(), &images, &why)) {
      *error = "the icon cannot be used: " + why;
      return false;
    }
    if (!ReplaceIcon(&items, images, error)) return false;
  }
  // The version block is touched only when a string or a version number is requested, so an
  // icon-only request works on a stub without one.
  bool versions = !request.fileVersion.empty() || !request.productVersion.empty();
  if ((!request.strings.empty() || versions) && !ReplaceStrings(&items, request, error)) return false;
  if (!ReplaceResources(image, size, items, out, &why)) {
    *error = "the stub cannot be branded: " + why;
    return false;
  }
  return true;
}

// Fills facts from the first icon group 128 and the first numeric RT_VERSION found; each id in the
// group is described from the RT_ICON holding it (the last match if several languages carry it) or
// reported missing; strings follow BRANDING_KEYS order and absent keys are left out.
bool ReadBranding(const uint8_t* image, size_t size, BrandingFacts* facts, std::string* error) {
  *facts = BrandingFacts();
  PeLayout layout;
  std::vector<ResourceItem> items;
  if (!ReadPeLayout(image, size, &layout, error) || !ReadResources(image, size, layout, &items, error)) return false;
  for (const ResourceItem& group : items) {
    if (!IsItem(group, RT_GROUP_ICON_TYPE, BRAND_ICON_GROUP)) continue;
    for (uint16_t id : GroupIds(group.data)) {
      std::string text = "image " + std::to_string(id) + " missing";
      for (const ResourceItem& icon : items) {
        if (IsItem(icon, RT_ICON_TYPE, id)) text = DescribeIconImage(icon.data);
      }
      facts->icons.push_back(text);
    }
    break;
  }
  for (const ResourceItem& item : items) {
    if (item.type.named || item.type.id != RT_VERSION_TYPE) continue;
    VersionNode root;
    if (!ParseVersionBlock(item.data, &root, error)) return false;
    GetFixedVersion(root, false, &facts->fileVersion);
    GetFixedVersion(root, true, &facts->productVersion);
    for (const char* key : BRANDING_KEYS) {
      std::string value;
      if (GetVersionString(root, key, &value)) facts->strings.emplace_back(key, value);
    }
    break;
  }
  return true;
}

}  // namespace sfxbuilder
