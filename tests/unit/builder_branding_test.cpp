// Branding a Windows stub: the rewritten image (PE32 and PE32+), the icon inputs, the version
// strings and numbers, and the malformed images and icon files that must be refused.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "builder/branding/branding.h"
#include "builder/container_writer.h"
#include "tests/unit/branding_fixture.h"

namespace {

using namespace sfxbuilder;
using namespace branding_fixture;

// The optional header follows the 4-byte signature and the 20-byte file header: 0x40 + 24 = 0x58.
size_t OptionalHeader() { return PE_OFFSET + 24; }
// Data directories begin 96 bytes into a PE32 optional header and 112 into PE32+. Each is 8 bytes,
// the RVA followed by the size.
size_t Directories(bool pe32Plus) { return OptionalHeader() + (pe32Plus ? 112 : 96); }

// A 300x300 PNG clears the at-least-256 square rule. The strings carry accented Latin, CJK and an
// emoji that needs a UTF-16 surrogate pair.
BrandingRequest FullRequest() {
  BrandingRequest request;
  request.icon = Png(300, 300);
  request.strings = {{"CompanyName", "Exämple Wërks"}, {"ProductName", "製品 😀"}};
  return request;
}

// The parameter is true for a PE32+ stub and false for PE32.
class BrandKinds : public ::testing::TestWithParam<bool> {};

TEST_P(BrandKinds, RewritesTheResourceSectionAndEveryFieldThatFollowsIt) {
  bool pe32Plus = GetParam();
  Bytes stub = Image(pe32Plus);
  PeLayout before;
  std::string error;
  ASSERT_TRUE(ReadPeLayout(stub.data(), stub.size(), &before, &error)) << error;

  Bytes out;
  ASSERT_TRUE(BrandImage(stub.data(), stub.size(), FullRequest(), &out, &error)) << error;
  PeLayout after;
  ASSERT_TRUE(ReadPeLayout(out.data(), out.size(), &after, &error)) << error;
  EXPECT_EQ(after.pe32Plus, pe32Plus);
  EXPECT_EQ(out.size(), after.imageEnd) << "nothing but the image";

  // The indexes follow the fixture's section order: .text, .rsrc, .reloc.
  const PeSection& rsrc = after.sections[1];
  const PeSection& reloc = after.sections[2];
  EXPECT_EQ(rsrc.rawSize % FILE_ALIGNMENT, 0u);
  EXPECT_EQ(after.resourceSize, rsrc.virtualSize);
  EXPECT_GT(rsrc.virtualSize, before.sections[1].virtualSize) << "a 256x256 PNG and four bitmaps take room";
  // The relocations moved behind the grown section, intact, and their directory with them.
  EXPECT_EQ(reloc.rawPointer, rsrc.rawPointer + rsrc.rawSize);
  // Worked example: if the grown section is 0x1400 bytes at 0x2000, the relocations must start at
  // AlignUp(0x3400, 0x1000) = 0x4000.
  EXPECT_EQ(reloc.virtualAddress, AlignUp(rsrc.virtualAddress + rsrc.virtualSize, SECTION_ALIGNMENT));
  EXPECT_EQ(Get32(out, Directories(pe32Plus) + 8 * 5), reloc.virtualAddress);
  EXPECT_EQ(Bytes(out.begin() + reloc.rawPointer, out.begin() + reloc.rawPointer + 12),
            Bytes(stub.begin() + before.sections[2].rawPointer, stub.begin() + before.sections[2].rawPointer + 12));
  EXPECT_EQ(Get32(out, OptionalHeader() + 56), reloc.virtualAddress + SECTION_ALIGNMENT) << "SizeOfImage";
  // SizeOfInitializedData must grow by exactly as much as the raw size of .rsrc did.
  EXPECT_EQ(Get32(out, OptionalHeader() + 8) - Get32(stub, OptionalHeader() + 8),
            rsrc.rawSize - before.sections[1].rawSize)
      << "SizeOfInitializedData";
  // The stored checksum must equal a fresh computation over the output.
  EXPECT_EQ(Get32(out, OptionalHeader() + 64), ImageChecksum(out.data(), out.size(), OptionalHeader() + 64));
  // Everything before the resource section is the stub's own, headers aside.
  EXPECT_EQ(Bytes(out.begin() + HEADERS_SIZE, out.begin() + rsrc.rawPointer),
            Bytes(stub.begin() + HEADERS_SIZE, stub.begin() + rsrc.rawPointer));

  BrandingFacts facts;
  ASSERT_TRUE(ReadBranding(out.data(), out.size(), &facts, &error)) << error;
  // The 300x300 input yields four bitmaps and one 256x256 PNG, replacing the stub's single icon.
  EXPECT_EQ(facts.icons,
            (std::vector<std::string>{"16x16 32-bit", "24x24 32-bit", "32x32 32-bit", "48x48 32-bit", "256x256 PNG"}));
  // The eight brandable keys in table order: the two requested values, and the fixture's values
  // for the rest.
  std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Exämple Wërks"}, {"FileDescription", "d"},         {"FileVersion", "4, 9, 0, 0"},
      {"InternalName", "stub"},         {"LegalCopyright", "(C) makers"}, {"OriginalFilename", "stub.exe"},
      {"ProductName", "製品 😀"},        {"ProductVersion", "4, 9, 0, 0"}};
  EXPECT_EQ(facts.strings, strings);
  EXPECT_EQ(facts.fileVersion, "4.9.0.0");
  EXPECT_EQ(facts.productVersion, "4.9.0.0");

  // The keys nobody set, the string table and the versions are as they were.
  std::vector<ResourceItem> items;
  ASSERT_TRUE(ReadResources(out.data(), out.size(), after, &items, &error)) << error;
  VersionNode root;
  for (const ResourceItem& item : items) {
    if (item.type.id == RT_VERSION_TYPE) {
      ASSERT_TRUE(ParseVersionBlock(item.data, &root, &error)) << error;
    }
    // Type 6, the fixture's 256 zero bytes, must pass through unchanged.
    if (item.type.id == 6) {
      EXPECT_EQ(item.data, Bytes(256, 0));
    }
    if (item.type.id == RT_ICON_TYPE || item.type.id == RT_GROUP_ICON_TYPE) {
      // New icon resources take the stub's language, 0x411.
      EXPECT_EQ(item.language, 0x411);
    }
  }
  std::string text;
  EXPECT_TRUE(GetVersionString(root, "FileVersion", &text));
  EXPECT_EQ(text, "4, 9, 0, 0");
  VersionNode original;
  ASSERT_TRUE(ParseVersionBlock(VersionBlock(), &original, &error));
  // No version number was requested, so the fixed info bytes must match the fixture's.
  EXPECT_EQ(root.value, original.value) << "the fixed file info";
  // The path is root, then StringFileInfo, then the one table, which must still hold twelve
  // entries with none added or dropped.
  EXPECT_EQ(root.children[0].children[0].children.size(), 12u);
}

// A number given alone also sets its text; a text given explicitly wins over the number's.
TEST_P(BrandKinds, VersionNumbersSetTheFixedInfoAndTheTextsNotGiven) {
  Bytes stub = Image(GetParam());
  std::string error;
  BrandingRequest request;
  // Each parse fills a list of 16-bit parts; the option name is passed only to word the error.
  ASSERT_TRUE(ParseVersionNumber("1.2.3.4", "--file-version", &request.fileVersion, &error)) << error;
  ASSERT_TRUE(ParseVersionNumber("65535.6", "--product-version", &request.productVersion, &error)) << error;
  request.strings = {{"ProductVersion", "65535.6 beta"}};
  Bytes out;
  ASSERT_TRUE(BrandImage(stub.data(), stub.size(), request, &out, &error)) << error;
  BrandingFacts facts;
  ASSERT_TRUE(ReadBranding(out.data(), out.size(), &facts, &error)) << error;
  EXPECT_EQ(facts.fileVersion, "1.2.3.4");
  // 65535.6 has only two parts, and the missing ones read back as zeros. 65535 is the largest part
  // accepted, since 65536 is refused below.
  EXPECT_EQ(facts.productVersion, "65535.6.0.0");
  std::map<std::string, std::string> texts(facts.strings.begin(), facts.strings.end());
  EXPECT_EQ(texts["FileVersion"], "1.2.3.4");
  // The explicit ProductVersion text wins over the one the number would set. FileVersion was not
  // given, so it takes the number's text.
  EXPECT_EQ(texts["ProductVersion"], "65535.6 beta");

  // Refused here: empty, an empty part, five parts, a part over 16 bits, a non-digit, a sign and a
  // trailing dot. Each error must name the option.
  for (const char* bad : {"", "1..2", "1.2.3.4.5", "65536", "1.x", "-1", "1.2.3.4."}) {
    std::vector<uint16_t> parts;
    EXPECT_FALSE(ParseVersionNumber(bad, "--file-version", &parts, &error)) << bad;
    EXPECT_NE(error.find("--file-version takes one to four numbers"), std::string::npos) << error;
  }
}

TEST_P(BrandKinds, KeepsWhatIsNotAskedFor) {
  Bytes stub = Image(GetParam());
  std::string error;
  Bytes out;
  BrandingRequest onlyStrings;
  onlyStrings.strings = {{"InternalName", "x"}};
  ASSERT_TRUE(BrandImage(stub.data(), stub.size(), onlyStrings, &out, &error)) << error;
  BrandingFacts facts;
  ASSERT_TRUE(ReadBranding(out.data(), out.size(), &facts, &error)) << error;
  // No icon was requested, so only the stub's own group is reported.
  EXPECT_EQ(facts.icons, std::vector<std::string>{"256x256 PNG"}) << "the stub's own icon";

  // Branding the branded stub again with the same request changes nothing: the same bytes.
  Bytes twice;
  // Branding the branded output again must give byte-identical output.
  ASSERT_TRUE(BrandImage(out.data(), out.size(), onlyStrings, &twice, &error)) << error;
  EXPECT_EQ(twice, out);
}

// Names the two instances Pe32 and Pe32Plus in the test output.
INSTANTIATE_TEST_SUITE_P(Branding, BrandKinds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Pe32Plus" : "Pe32"; });

// One damage case: a label for failures, a change applied to a copy of a good input, and a text
// the resulting error must contain.
struct Damage {
  const char* name;
  std::function<void(Bytes*)> apply;
  const char* message;
};

// The offset of the resource section in the fixture and of its first type's directory.
size_t RsrcAt() { return HEADERS_SIZE + FILE_ALIGNMENT; }

TEST(BrandRefusal, MalformedImagesAreRefusedWithTheirFault) {
  // The DOS header is 64 bytes, so cutting to 40 removes the PE pointer at 60, and PE_OFFSET + 10
  // cuts the file header. For PE32+, the section table runs from 0x148 to 0x1C0, so 0x1A0 falls
  // inside it. A section count of 60 needs 2400 bytes of table, far past the 0x400 of headers.
  const Damage cases[] = {
      {"empty", [](Bytes* b) { b->clear(); }, "no MZ header"},
      {"cut in the DOS header", [](Bytes* b) { b->resize(40); }, "no MZ header"},
      {"cut in the PE header", [](Bytes* b) { b->resize(PE_OFFSET + 10); }, "PE header"},
      {"cut in the optional header", [](Bytes* b) { b->resize(PE_OFFSET + 60); }, "optional header is cut short"},
      {"cut in the section table", [](Bytes* b) { b->resize(0x1A0); }, "section table"},
      {"cut in the resource section", [](Bytes* b) { b->resize(RsrcAt() + 20); }, "past the end of the file"},
      {"PE header past the end", [](Bytes* b) { Put32(b, 60, 0x7FFFFFF0); }, "PE header"},
      {"neither PE32 nor PE32+", [](Bytes* b) { Put16(b, OptionalHeader(), 0x107); }, "neither PE32"},
      {"section table past the headers", [](Bytes* b) { Put16(b, PE_OFFSET + 6, 60); }, "section table"},
      {"zero file alignment", [](Bytes* b) { Put32(b, OptionalHeader() + 36, 0); }, "alignment"},
      {"a type's directory pointing back at the root", [](Bytes* b) { Put32(b, RsrcAt() + 16 + 4, 0x80000000u); },
       "loops"},
      {"a directory outside the section", [](Bytes* b) { Put32(b, RsrcAt() + 16 + 4, 0x80000000u | 0x7FFFFF00u); },
       "outside the resource section"},
      {"entry counts past the section", [](Bytes* b) { Put16(b, RsrcAt() + 14, 0xFFFF); }, "run past"},
      {"a data entry where a directory belongs",
       [](Bytes* b) { Put32(b, RsrcAt() + 16 + 4, Get32(*b, RsrcAt() + 16 + 4) & 0x7FFFFFFFu); }, "too shallow"},
      {"a name outside the section", [](Bytes* b) { Put32(b, RsrcAt() + 16, 0x80000000u | 0x7FFFFFF0u); },
       "name lies outside"},
      {"resource directory in no section", [](Bytes* b) { Put32(b, Directories(true) + 16, 0x900000); },
       "in no section"},
      {"signed", [](Bytes* b) { Put32(b, Directories(true) + 8 * 4 + 4, 0x100); }, "signed"},
      {"bytes after the image", [](Bytes* b) { b->insert(b->end(), 100, 0xAB); }, "after its last section"},
  };
  // PE32+ because several cases write at Directories(true). RsrcAt() + 14 is the root resource
  // directory's ID-entry count, and + 16 its first entry. That entry's offset word uses the top
  // bit for a subdirectory, so pointing it at offset 0 loops and clearing the bit is too shallow.
  Bytes stub = Image(true);
  for (const Damage& c : cases) {
    Bytes image = stub;
    c.apply(&image);
    Bytes out = {1, 2, 3};
    std::string error;
    BrandingRequest request;
    // A valid request, so each refusal can only come from the damaged image.
    request.strings = {{"ProductName", "x"}};
    EXPECT_FALSE(BrandImage(image.data(), image.size(), request, &out, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(BrandRefusal, DataPointersOutsideTheSectionAreRefused) {
  // The data entries follow the directories; find the version's by its size and aim it outside.
  Bytes stub = Image(false);
  uint32_t size = (uint32_t)VersionBlock().size();
  size_t entry = 0;
  // A data entry is 16 bytes, its data RVA followed by its size. The first 4-byte-aligned pair
  // with an RVA at or past .rsrc and the version block's size is taken as the version's entry.
  for (size_t at = RsrcAt(); at + 16 < stub.size(); at += 4) {
    if (Get32(stub, at) >= RSRC_RVA && Get32(stub, at + 4) == size) {
      entry = at;
      break;
    }
  }
  // Zero means the scan found nothing, as RsrcAt() itself is never 0.
  ASSERT_NE(entry, 0u);
  // Three RVAs: below the section, past its end, and so near the top of the 32-bit range that RVA
  // plus size would wrap.
  for (uint32_t rva : {0x10u, RSRC_RVA + 0x100000u, 0xFFFFFFF0u}) {
    Bytes image = stub;
    Put32(&image, entry, rva);
    Bytes out;
    std::string error;
    BrandingRequest request;
    request.strings = {{"ProductName", "x"}};
    EXPECT_FALSE(BrandImage(image.data(), image.size(), request, &out, &error)) << rva;
    EXPECT_NE(error.find("data lies outside the resource section"), std::string::npos) << error;
  }
}

TEST(BrandRefusal, AStubCarryingAContainerIsRefused) {
  Bytes stub = Image(true);
  StubInput input;
  input.name = "stub.exe";
  input.bytes = stub.data();
  input.size = stub.size();
  PackOptions options;
  options.windowsTarget = true;
  MemorySink sink;
  std::string error;
  // BuildContainer appends a container to the stub, with the result landing in sink.bytes.
  // Branding that result must be refused.
  ASSERT_TRUE(BuildContainer(input, {{"p.exe", 3, 0}}, {{1, 2, 3}}, options, &sink, &error)) << error;
  Bytes out;
  EXPECT_FALSE(BrandImage(sink.bytes.data(), sink.bytes.size(), FullRequest(), &out, &error));
  EXPECT_NE(error.find("already carries a container"), std::string::npos) << error;
}

TEST(BrandRefusal, VersionStringsTheBlockCannotHoldAreRefusedNamingTheKeys) {
  Bytes stub = Image(true);
  Bytes out;
  std::string error;
  BrandingRequest request;
  // Two 20000-character values, together too large for the version block; the error must also name
  // the keys it accepts.
  request.strings = {{"CompanyName", std::string(20000, 'x')}, {"ProductName", std::string(20000, 'y')}};
  EXPECT_FALSE(BrandImage(stub.data(), stub.size(), request, &out, &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
  EXPECT_NE(error.find(BrandingKeyList()), std::string::npos) << error;

  std::pair<std::string, std::string> pair;
  // Refused here: keys that are not brandable, a key in the wrong case, no '=', an empty key, and
  // a value ending in an incomplete UTF-8 sequence.
  const char* refused[] = {"Comments=x", "SpecialBuild=5", "companyname=x", "CompanyName", "=x", "ProductName=\xC3"};
  for (const char* argument : refused) {
    EXPECT_FALSE(ParseVersionStringArgument(argument, &pair, &error)) << argument;
  }
  // error holds the message of the last refusal in the loop, the incomplete UTF-8 one.
  EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
  ASSERT_FALSE(ParseVersionStringArgument("SpecialBuild=5", &pair, &error));
  // A key outside the list is answered with the eight accepted keys.
  EXPECT_NE(error.find("CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, OriginalFilename, "
                       "ProductName, ProductVersion"),
            std::string::npos);
  ASSERT_TRUE(ParseVersionStringArgument("FileVersion=1.2 (beta)", &pair, &error)) << error;
  // Only the first '=' splits, so the value keeps the rest.
  ASSERT_TRUE(ParseVersionStringArgument("LegalCopyright=a=b", &pair, &error));
  EXPECT_EQ(pair.second, "a=b");
  ASSERT_TRUE(ParseVersionStringArgument("ProductName=", &pair, &error)) << "an empty value is a value";
}

// The items are given out of order and come back sorted. Named types come before numbered ones,
// numbered types ascend (3 before 16), then names ascend (1 before 2), then languages (0x409
// before 0x411).
TEST(ResourceTree, NamesAndNumbersSurviveTheRoundTripInTheLoadersOrder) {
  std::vector<ResourceItem> items = {Item(16, 1, 0x411, {1}), Item(3, 2, 0x409, {2, 2}), Item(3, 2, 0x411, {3}),
                                     Item(3, 1, 0x411, {4})};
  ResourceItem named = Item(0, 0, 0, {5, 5, 5});
  named.type.named = true;
  named.type.name = u"PNGDATA";
  named.name.named = true;
  named.name.name = u"logo";
  // Code page 1200 is stored in the data entry and must read back unchanged.
  named.codePage = 1200;
  items.push_back(named);
  Bytes section = BuildResourceSection(items, RSRC_RVA);
  Bytes image = Image(false, items);
  PeLayout layout;
  std::vector<ResourceItem> read;
  std::string error;
  ASSERT_TRUE(ReadPeLayout(image.data(), image.size(), &layout, &error)) << error;
  ASSERT_TRUE(ReadResources(image.data(), image.size(), layout, &read, &error)) << error;
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0].type.name, u"PNGDATA") << "names come before numbers";
  EXPECT_EQ(read[0].name.name, u"logo");
  EXPECT_EQ(read[0].codePage, 1200u);
  // read[1] is type 3, name 1, whose data is {4}.
  EXPECT_EQ(read[1].data, Bytes{4});
  EXPECT_EQ(read[2].language, 0x409);
  EXPECT_EQ(read[3].language, 0x411);
  EXPECT_EQ(read[4].type.id, 16);
}

// An .ico of one 16x16 4-bit bitmap at offset 22, its fields open to damage.
Bytes OneImageIco() {
  // The bitmap is a 40-byte header, a 16-colour palette of 4 bytes each, 16 pixel rows of 8 bytes
  // at 4 bits a pixel, and 16 mask rows of 16 bits padded to 4 bytes. That gives 40 + 64 + 128 +
  // 64 = 296 bytes, after a 22-byte directory.
  size_t dib = 40 + 64 + 8 * 16 + 4 * 16;
  Bytes b(22 + dib, 0);
  // The icon directory: type 1 at 2 and the image count at 4. The 16-byte entry follows from 6:
  // width, height, colour count, planes at 10, bit count at 12, size at 14 and offset at 18.
  Put16(&b, 2, 1);
  Put16(&b, 4, 1);
  b[6] = b[7] = 16;
  b[8] = 16;
  Put16(&b, 10, 1);
  Put16(&b, 12, 4);
  Put32(&b, 14, (uint32_t)dib);
  Put32(&b, 18, 22);
  // The bitmap header's height is 32, twice the 16 rows, because the pixel rows and the mask share
  // it.
  Put32(&b, 22, 40);
  Put32(&b, 26, 16);
  Put32(&b, 30, 32);
  Put16(&b, 34, 1);
  Put16(&b, 36, 4);
  return b;
}

TEST(IconFile, DirectoriesThatLieAboutTheirImagesAreRefused) {
  std::vector<IconImage> images;
  std::string error;
  Bytes good = OneImageIco();
  ASSERT_TRUE(ReadIcoFile(good.data(), good.size(), &images, &error)) << error;
  // The image's bytes are everything after the 22-byte directory: 296.
  EXPECT_EQ(images[0].bytes.size(), good.size() - 22);
  // A count of 30 needs 6 + 30 * 16 = 486 bytes, more than the file's 318. An offset of 10 lands
  // inside the 22-byte directory. The short-size case trims the file too, so only the bitmap's own
  // need of 296 bytes catches it.
  const Damage cases[] = {
      {"no images", [](Bytes* b) { Put16(b, 4, 0); }, "lists 0 images"},
      {"more images than the file has room for", [](Bytes* b) { Put16(b, 4, 30); }, "directory is cut short"},
      {"more images than the directory holds", [](Bytes* b) { Put16(b, 4, 3); }, "outside the file"},
      {"a cursor file", [](Bytes* b) { Put16(b, 2, 2); }, "icon directory"},
      {"size past the end", [](Bytes* b) { Put32(b, 14, Get32(*b, 14) + 1); }, "outside the file"},
      {"huge size", [](Bytes* b) { Put32(b, 14, 0xFFFFFFFF); }, "outside the file"},
      {"offset inside the directory", [](Bytes* b) { Put32(b, 18, 10); }, "outside the file"},
      {"offset past the end", [](Bytes* b) { Put32(b, 18, 0x7FFFFFFF); }, "outside the file"},
      {"a smaller size than the bitmap needs",
       [](Bytes* b) {
         Put32(b, 14, Get32(*b, 14) - 4);
         b->resize(b->size() - 4);
       },
       "fewer bytes than its bitmap needs"},
      {"a width the bitmap does not have", [](Bytes* b) { (*b)[6] = 32; }, "does not match the bitmap"},
      {"a bitmap of no known depth", [](Bytes* b) { Put16(b, 36, 5); }, "neither a PNG nor a bitmap"},
      {"a PNG of another size",
       [](Bytes* b) {
         Bytes png = Png(64, 64);
         b->resize(22);
         Put32(b, 14, (uint32_t)png.size());
         b->insert(b->end(), png.begin(), png.end());
       },
       "does not match the PNG"},
  };
  for (const Damage& c : cases) {
    Bytes ico = good;
    c.apply(&ico);
    // ReadIconInput, which takes either an .ico or a PNG, is used for the damaged copies, and its
    // error must name the fault.
    EXPECT_FALSE(ReadIconInput(ico.data(), ico.size(), &images, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// Takes a copy, so the caller's bytes stay whole.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// The MAX_PNG_SIDE + 1 by 1 case is also not square, yet the error must be about the side limit,
// so that check comes first.
TEST(IconFile, PngInputsOtherThanALargeSquareAreRefused) {
  std::vector<IconImage> images;
  std::string error;
  const struct {
    Bytes png;
    const char* message;
  } cases[] = {
      {Png(255, 255), "at least 256x256"},
      {Png(256, 300), "a square"},
      {Cut(Png(256, 256), 60), "cannot be decoded"},
      {Png(MAX_PNG_SIDE + 1, 1), "is larger than 2048 pixels a side"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadIconInput(c.png.data(), c.png.size(), &images, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(IconFile, APngBecomesTrueColourImagesWithMasksWhereItIsTransparent) {
  // Left half opaque red, right half transparent.
  std::vector<uint8_t> pixels(256 * 256 * 4, 0);
  for (size_t y = 0; y < 256; ++y) {
    for (size_t x = 0; x < 128; ++x) {
      // Pixels are RGBA: 0xE0 red with full alpha.
      uint8_t* p = &pixels[4 * (y * 256 + x)];
      p[0] = 0xE0;
      p[3] = 0xFF;
    }
  }
  Bytes png = EncodePng(pixels, 256, 256);
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ReadIconInput(png.data(), png.size(), &images, &error)) << error;
  ASSERT_EQ(images.size(), 5u);
  // Header, 4 bytes a pixel, mask rows padded to 32 bits.
  const size_t sizes[] = {40 + 1024 + 64, 40 + 2304 + 96, 40 + 4096 + 128, 40 + 9216 + 384};
  const int sides[] = {16, 24, 32, 48};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(images[i].bytes.size(), sizes[i]);
    EXPECT_EQ(images[i].width, sides[i]);
    EXPECT_EQ(images[i].colourCount, 0);
    EXPECT_EQ(images[i].bitCount, 32);
  }
  EXPECT_EQ(images[4].width, 0) << "256 is written as 0";
  EXPECT_EQ(images[4].bitCount, 32);
  std::vector<uint8_t> decoded;
  int width = 0, height = 0;
  // Decoding the stored PNG must give back the input pixels exactly.
  ASSERT_TRUE(DecodePng(images[4].bytes.data(), images[4].bytes.size(), 256, &decoded, &width, &height));
  EXPECT_EQ(decoded, pixels) << "a 256x256 input is kept pixel for pixel";

  // The 48x48 bitmap: blue, green, red, alpha; the bottom row's mask (stored first) shows the
  // right half transparent, and the transparent pixels keep alpha 0.
  const Bytes& dib = images[3].bytes;
  // The first pixel stored is the bottom left one, opaque red written as 0, 0, 0xE0, 0xFF.
  EXPECT_EQ(Bytes(dib.begin() + 40, dib.begin() + 44), (Bytes{0, 0, 0xE0, 0xFF}));
  EXPECT_EQ(dib[40 + 4 * 47 + 3], 0) << "a transparent pixel";
  size_t mask = 40 + 48 * 48 * 4;
  // Each 48-bit mask row is 8 bytes. Its first three bytes cover the 24 opaque pixels with 0, and
  // the next three cover the 24 transparent ones with 0xFF.
  EXPECT_EQ(Bytes(dib.begin() + mask, dib.begin() + mask + 6), (Bytes{0, 0, 0, 0xFF, 0xFF, 0xFF}));
}

TEST(IconFile, OtherImageFilesAreNamedWithWhatIsAccepted) {
  std::vector<IconImage> images;
  std::string error;
  const struct {
    std::string bytes;
    const char* found;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "an SVG drawing"},
      {"\xFF\xD8\xFF\xE0JFIF", "a JPEG image"},
      {"GIF89a", "a GIF image"},
      {"BM6\0\0\0", "a BMP bitmap"},
      {"hello", "it begins with the bytes 68 65 6C 6C"},
  };
  // Known formats are named, and an unknown one is shown by its first four bytes in hex. Every
  // error also lists what is accepted.
  for (const auto& c : cases) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_FALSE(ReadIconInput(data, c.bytes.size(), &images, &error)) << c.found;
    EXPECT_NE(error.find(c.found), std::string::npos) << error;
    EXPECT_NE(error.find("accepted are an .ico file"), std::string::npos) << error;
  }
}

TEST(VersionText, Utf8ConvertsToUtf16AndBackAndBadTextIsRefused) {
  std::u16string text;
  ASSERT_TRUE(Utf8ToUtf16("A\xC3\xA4\xE8\xA3\xBD\xF0\x9F\x98\x80", &text));
  // The four-byte sequence becomes the surrogate pair 0xD83D 0xDE00, and converting back must
  // restore the exact bytes.
  EXPECT_EQ(text, (std::u16string{u'A', 0xE4, 0x88FD, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(text), "A\xC3\xA4\xE8\xA3\xBD\xF0\x9F\x98\x80");
  const char* bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE8\xA3", "\x80"};
  // Each bad input is a byte sequence UTF-8 does not allow, and each must be refused.
  for (const char* b : bad) EXPECT_FALSE(Utf8ToUtf16(b, &text)) << b;
  EXPECT_FALSE(Utf8ToUtf16(std::string("a\0b", 3), &text)) << "a NUL would end the stored text";
}

}  // namespace

namespace {

// The offset of the first block whose key is key, in a serialized version block.
size_t BlockWithKey(const Bytes& block, const std::u16string& key) {
  // Each block starts with three 16-bit fields (length, value length and type), then its UTF-16
  // key. The scan tries every even offset and matches only ASCII keys, whose high bytes are zero.
  for (size_t at = 0; at + 6 + 2 * key.size() <= block.size(); at += 2) {
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i)
      same = block[at + 6 + 2 * i] == (uint8_t)key[i] && block[at + 7 + 2 * i] == 0;
    if (same) return at;
  }
  ADD_FAILURE() << "the fixture's version block has no block with that key";
  // 0 is the root's offset, so a missing key leaves the damage aimed at the root.
  return 0;
}

TEST(VersionBlock, MalformedBlocksAreRefused) {
  // Put16 at a block's offset rewrites its length, and at offset + 2 its value length; 0x500 units
  // of text reach far past the table.
  const Damage cases[] = {
      {"cut in the root's header", [](Bytes* b) { b->resize(4); }, "cut short"},
      {"root longer than the data", [](Bytes* b) { b->resize(b->size() - 8); }, "runs past its parent"},
      {"a child longer than its parent", [](Bytes* b) { Put16(b, BlockWithKey(*b, u"041104b0"), 0xF000); },
       "runs past its parent"},
      {"a block shorter than its header", [](Bytes* b) { Put16(b, BlockWithKey(*b, u"041104b0"), 2); }, "runs past"},
      // A string table whose own text length swallows its entries would hide every key set in it.
      {"a table's text length covering its entries",
       [](Bytes* b) { Put16(b, BlockWithKey(*b, u"041104b0") + 2, 0x500); }, "value runs past its block"},
      {"a key without its NUL",
       [](Bytes* b) {
         size_t at = BlockWithKey(*b, u"Translation");
         // Every even byte from the Translation key onward becomes 'x', so no zero unit is left to
         // end that key.
         for (size_t i = at + 6; i < b->size(); i += 2) (*b)[i] = 'x';
       },
       "a key has no end"},
      {"another root", [](Bytes* b) { (*b)[6] = 'X'; }, "not VS_VERSION_INFO"},
  };
  // Each case damages a fresh copy of the fixture's block.
  for (const Damage& c : cases) {
    Bytes block = VersionBlock();
    c.apply(&block);
    VersionNode root;
    std::string error;
    EXPECT_FALSE(ParseVersionBlock(block, &root, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(VersionBlock, AKeyListedTwiceGetsTheNewTextInBothPlaces) {
  VersionNode root;
  std::string error;
  ASSERT_TRUE(ParseVersionBlock(VersionBlock(), &root, &error)) << error;
  // The root's first child is StringFileInfo, whose first child is the one string table.
  VersionNode& table = root.children[0].children[0];
  // A second ProductName entry goes ahead of the fixture's own.
  table.children.insert(table.children.begin(), Text(u"ProductName", u"old"));
  ASSERT_TRUE(SetVersionString(&root, "ProductName", "new", &error)) << error;
  Bytes block;
  ASSERT_TRUE(SerializeVersionBlock(root, &block));
  VersionNode read;
  ASSERT_TRUE(ParseVersionBlock(block, &read, &error)) << error;
  std::string text;
  ASSERT_TRUE(GetVersionString(read, "ProductName", &text));
  EXPECT_EQ(text, "new");
  size_t count = 0;
  for (const VersionNode& entry : read.children[0].children[0].children) {
    if (entry.key == u"ProductName") {
      // Only the value bytes are compared, so the key given to Text does not matter.
      EXPECT_EQ(entry.value, Text(u"x", u"new").value);
      ++count;
    }
  }
  // Both entries remain, and both carry the new text.
  EXPECT_EQ(count, 2u);
}

}  // namespace
