// The module resource loader on .res images installed by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cstring.h"
#include "kernel/resources.h"
#include "kernel/winbase.h"
#include "res_support.h"

namespace {

using vl::kernel::ResName;
using vl::test::Bytes;
using vl::test::ResSpec;

// Installs small hand-made resource images as the module's resources and calls the Win32-style
// functions on them, then tests the parsers and the icon chooser directly on byte vectors. The
// fixture's install builds an image with buildRes and replaces whatever was there, and its
// teardown puts the normal state back. Lookups go from a find call to a handle, and from the
// handle to bytes and size. The icon tests build their DIBs, PNG headers and group directories
// with local helpers, then damage single bytes to see the parsers refuse them.
std::vector<BYTE> text(std::string_view s) { return {s.begin(), s.end()}; }

std::string bytesOf(HRSRC h) {
  HGLOBAL g = LoadResource(nullptr, h);
  if (g == nullptr) return "<none>";
  const char* p = static_cast<const char*>(LockResource(g));
  return std::string(p, SizeofResource(nullptr, h));
}

class InstalledResources : public ::testing::Test {
 protected:
  void install(const std::vector<ResSpec>& specs) {
    vl::kernel::setModuleResourcesForTesting(vl::test::buildRes(specs));
  }
  // The installed image is state shared by the whole process, so leaving it in place would leak
  // into the next test.
  void TearDown() override { vl::kernel::resetModuleResourcesForTesting(); }
};

TEST_F(InstalledResources, FindResourcePicksTheLanguageAKoreanSystemWould) {
  const ResName data = ResName::ordinal(RT_RCDATA);
  install({
      {data, ResName::ordinal(5), 0x0409, text("en")},
      {data, ResName::ordinal(5), 0x0412, text("ko")},
      {data, ResName::ordinal(6), 0x0409, text("en")},
      {data, ResName::ordinal(6), 0x0000, text("neutral")},
      {data, ResName::ordinal(7), 0x0411, text("ja")},
      {data, ResName::ordinal(7), 0x0407, text("de")},
      {data, ResName::ordinal(8), 0x0409, text("en")},
      {ResName::string(u"CUSTOM"), ResName::string(u"SPLASH"), 0x0409, text("splash")},
  });
  struct Case {
    const char* name;
    const char* type;
    const char* expected;
  };
  // Item 7 has no Korean, neutral or English entry, and German is expected although it is listed
  // second: its id 0x0407 is below 0x0411. "#5" and "#10" are ordinals spelled in decimal,
  // RT_RCDATA being 10. String names match whatever their case.
  const Case cases[] = {
      {MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(RT_RCDATA), "ko"},
      {MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(RT_RCDATA), "neutral"},
      {MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(RT_RCDATA), "de"},
      {MAKEINTRESOURCEA(8), MAKEINTRESOURCEA(RT_RCDATA), "en"},
      {"#5", "#10", "ko"},
      {"splash", "Custom", "splash"},
      {"SPLASH", "CUSTOM", "splash"},
  };
  for (const Case& c : cases) {
    HRSRC h = FindResourceA(nullptr, c.name, c.type);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(bytesOf(h), c.expected);
  }
  // The RT_ constants may be given as they are, and the module by its instance handle.
  EXPECT_EQ(bytesOf(FindResourceA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(5), RT_RCDATA)), "ko");

  // The Ex call takes the type before the name, the reverse of FindResourceA. A given language is
  // matched exactly, while language 0 falls back to the same preference order as the plain call.
  EXPECT_EQ(bytesOf(FindResourceExA(nullptr, RT_RCDATA, MAKEINTRESOURCEA(5), 0x0409)), "en");
  EXPECT_EQ(bytesOf(FindResourceExA(nullptr, RT_RCDATA, MAKEINTRESOURCEA(5), 0x0000)), "ko");
}

TEST_F(InstalledResources, FindResourceFailuresSayWhatIsMissing) {
  install({{ResName::ordinal(RT_RCDATA), ResName::ordinal(5), 0x0409, text("en")}});
  struct Case {
    HMODULE module;
    const char* name;
    int type;
    WORD language;
    DWORD error;
  };
  // The error names the first level that has no match: type, then name, then language. 65541 is
  // 0x10005, which would wrongly find resource 5 if it were cut to 16 bits.
  const Case cases[] = {
      {nullptr, MAKEINTRESOURCEA(5), RT_DIALOG, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {nullptr, MAKEINTRESOURCEA(6), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, MAKEINTRESOURCEA(5), RT_RCDATA, 0x0412, ERROR_RESOURCE_LANG_NOT_FOUND},
      {nullptr, "#", RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "#5x", RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "#65541", RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {reinterpret_cast<HMODULE>(0x1234), MAKEINTRESOURCEA(5), RT_RCDATA, 0, ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Clearing the error first keeps a code left by the previous row from passing for this one.
    SetLastError(0);
    EXPECT_EQ(FindResourceExA(c.module, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
}

TEST_F(InstalledResources, LoadResourceGivesTheBytesAndRefusesStaleHandles) {
  install({{ResName::ordinal(RT_RCDATA), ResName::ordinal(1), 0, text("abc")},
           {ResName::ordinal(RT_RCDATA), ResName::ordinal(2), 0, {}}});
  HRSRC h = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, h), 3u);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(nullptr, h)), "abc", 3), 0);

  HRSRC empty = FindResourceA(nullptr, MAKEINTRESOURCEA(2), RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  // A resource of no bytes still loads to a non-null handle, so null is kept for failure and only
  // the size tells that it is empty.
  EXPECT_NE(LoadResource(nullptr, empty), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, empty), 0u);

  // Another set of resources: the old handle points at nothing of it.
  install({{ResName::ordinal(RT_RCDATA), ResName::ordinal(1), 0, text("xyz")}});
  // Type and name are the same as before, so this shows that a handle belongs to one installed
  // image and is not looked up again by name.
  EXPECT_EQ(LoadResource(nullptr, h), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, h), 0u);
  // A made-up handle must be recognised as foreign before anything is read through it.
  EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(0x10)), nullptr);
}

TEST_F(InstalledResources, NoResourcesWhenTheImageIsEmptyOrDamaged) {
  vl::kernel::setModuleResourcesForTesting({});
  EXPECT_TRUE(vl::kernel::moduleResources().entries().empty());
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);

  std::vector<BYTE> image = vl::test::buildRes({{ResName::ordinal(RT_RCDATA), ResName::ordinal(1), 0, text("abcd")}});
  // Four data bytes need no padding at the end, so this removes data while the size field still
  // says 4.
  image.resize(image.size() - 2);  // the data runs past the end
  vl::kernel::setModuleResourcesForTesting(image);
  EXPECT_FALSE(vl::kernel::moduleResources().valid());
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);
}

// Strings 16..31 live in block 2: "가나다" at 17, an empty string at 18, "Hello" at 19.
std::vector<ResSpec> stringTables() {
  return {{ResName::ordinal(RT_STRING), ResName::ordinal(2), 0x0409,
           vl::test::stringBlock({u"", u"\uAC00\uB098\uB2E4", u"", u"Hello"})}};
}

TEST_F(InstalledResources, LoadStringConvertsAndCutsWholeCharacters) {
  install(stringTables());
  struct Case {
    UINT id;
    int buffer;
    int result;
    const char* text;
  };
  // Results count bytes in code page 949, where each of these syllables takes two, and the buffer
  // size includes the terminator: 7 is the smallest buffer that holds all six bytes. The id is not
  // cut to 16 bits either: 0x10013 has 19 in its low word and still finds nothing.
  const Case cases[] = {
      {17, 64, 6, "\xB0\xA1\xB3\xAA\xB4\xD9"},
      {17, 7, 6, "\xB0\xA1\xB3\xAA\xB4\xD9"},
      {17, 6, 4, "\xB0\xA1\xB3\xAA"},  // five bytes fit; the third character would be split
      {17, 2, 0, ""},
      {19, 64, 5, "Hello"},
      {19, 3, 2, "He"},
      {19, 1, 0, ""},
      {18, 64, 0, ""},  // empty: as good as missing
      {16, 64, 0, ""},
      {15, 64, 0, ""},  // block 1 does not exist
      {0x10013, 64, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " buffer " << c.buffer);
    char buffer[64];
    // The filler proves that the terminator was written by the call, also in the rows that return
    // 0.
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(LoadStringA(nullptr, c.id, buffer, c.buffer), c.result);
    EXPECT_STREQ(buffer, c.text);
  }
  char untouched = 'X';
  // With a size of 0 there is no room even for the terminator, so the buffer must stay as it was.
  EXPECT_EQ(LoadStringA(nullptr, 19, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'X');
  EXPECT_EQ(LoadStringA(nullptr, 19, nullptr, 10), 0);
}

TEST_F(InstalledResources, CStringLoadString) {
  install(stringTables());
  CString s("old");
  EXPECT_TRUE(s.LoadString(17));
  EXPECT_STREQ(s, "\xB0\xA1\xB3\xAA\xB4\xD9");
  EXPECT_TRUE(s.LoadString(19));
  EXPECT_STREQ(s, "Hello");
  // An empty string counts as a failed load, and the earlier "Hello" must not survive it.
  EXPECT_FALSE(s.LoadString(18));
  EXPECT_TRUE(s.IsEmpty());
  // Text is put back so that the clearing by a missing id can be seen.
  s = "old";
  EXPECT_FALSE(s.LoadString(101));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringBlock, TruncatedBlocksGiveNothingPastTheDamage) {
  std::vector<BYTE> block = vl::test::stringBlock({u"ab", u"cde"});
  EXPECT_EQ(vl::kernel::stringFromBlock(block, 1), u"cde");
  // Index 15 is a real slot with length 0 and gives an empty string; 16 is outside the block and
  // gives no value at all.
  EXPECT_EQ(vl::kernel::stringFromBlock(block, 15), u"");
  EXPECT_EQ(vl::kernel::stringFromBlock(block, 16), std::nullopt);
  // The cut keeps both length words and all of "ab", but only 4 of the 6 bytes of "cde".
  const std::vector<BYTE> cut(block.begin(), block.begin() + 2 + 4 + 2 + 4);  // "cde" loses a char
  EXPECT_EQ(vl::kernel::stringFromBlock(cut, 0), u"ab");
  EXPECT_EQ(vl::kernel::stringFromBlock(cut, 1), std::nullopt);
  // A slot is reached by stepping over the lengths before it, so nothing behind the damaged string
  // can be found.
  EXPECT_EQ(vl::kernel::stringFromBlock(cut, 2), std::nullopt);
  // The length claims 65535 characters where one follows.
  const BYTE huge[] = {0xFF, 0xFF, 'a', 0};
  EXPECT_EQ(vl::kernel::stringFromBlock(huge, 0), std::nullopt);
  EXPECT_EQ(vl::kernel::stringFromBlock({}, 0), std::nullopt);
}

// ---- icons --------------------------------------------------------------------------------

// An icon DIB: BITMAPINFOHEADER, palette, colour rows and mask rows, given top row first.
std::vector<BYTE> iconDib(int size, int bits, const std::vector<std::uint32_t>& palette,
                          const std::vector<std::vector<BYTE>>& colourRows,
                          const std::vector<std::vector<BYTE>>& maskRows) {
  Bytes b;
  // The height field is doubled because the colour rows and the mask rows are stacked in one
  // bitmap.
  b.dword(40).dword(static_cast<std::uint32_t>(size)).dword(static_cast<std::uint32_t>(2 * size));
  b.word(1).word(static_cast<unsigned>(bits)).dword(0).dword(0).dword(0).dword(0).dword(0).dword(0);
  for (std::uint32_t c : palette) b.dword(c);
  auto rows = [&](const std::vector<std::vector<BYTE>>& r) {
    // DIB rows are stored bottom row first, each padded to four bytes. Header and palette are
    // multiples of four, so aligning the whole buffer aligns the row.
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
      b.raw(*it);
      b.align4();
    }
  };
  rows(colourRows);
  rows(maskRows);
  return b.bytes();
}

std::vector<std::uint32_t> palette16() {
  // The header leaves the colour count at 0, which for 4 bits means a full palette of 16 entries.
  std::vector<std::uint32_t> p(16, 0);
  p[1] = 0x00FF0000;  // red
  p[2] = 0x000000FF;  // blue
  return p;
}

// 2x2, 4 bits: red, blue / blue, red; the bottom-right pixel masked out.
std::vector<BYTE> small4Bit() {
  // The high half of a byte is the left pixel, so 0x12 is entry 1 then entry 2. In the mask the
  // top bit is the leftmost pixel, so 0x40 hides the second.
  return iconDib(2, 4, palette16(), {{0x12}, {0x21}}, {{0x00}, {0x40}});
}

// Only the signature and the IHDR chunk, with a zero CRC and no pixel data: enough to describe an
// image, not to decode one. PNG numbers are big-endian, unlike the fields Bytes writes.
std::vector<BYTE> pngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<BYTE>(v >> shift));
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // 8-bit RGBA, then a CRC
  return png;
}

TEST(IconDib, DecodesPaletteImagesWithTheirMask) {
  auto bitmap = vl::kernel::decodeIconDib(small4Bit());
  ASSERT_TRUE(bitmap.has_value());
  ASSERT_EQ(bitmap->width, 2);
  ASSERT_EQ(bitmap->height, 2);
  // Pixels come out as 0xAARRGGBB with the top row first, and a masked pixel is 0 as a whole.
  EXPECT_EQ(bitmap->pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0}));
}

TEST(IconDib, ThirtyTwoBitImagesUseAlphaUnlessItIsAllZero) {
  // Bytes are in the order blue, green, red, alpha, so 10 20 30 80 reads as 0x80302010.
  const std::vector<BYTE> row0 = {0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0x00};
  const std::vector<BYTE> row1 = {0x01, 0x02, 0x03, 0xFF, 0x04, 0x05, 0x06, 0x40};
  // The mask 0xC0 hides both pixels of each row, yet the expected values keep their own alpha: the
  // mask is ignored once some alpha is non-zero.
  auto alpha = vl::kernel::decodeIconDib(iconDib(2, 32, {}, {row0, row1}, {{0xC0}, {0xC0}}));
  ASSERT_TRUE(alpha.has_value());
  EXPECT_EQ(alpha->pixels, (std::vector<std::uint32_t>{0x80302010, 0x00605040, 0xFF030201, 0x40060504}));

  const std::vector<BYTE> opaque0 = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  // With alpha zero throughout, the mask decides: 0x80 hides the top left pixel and the other
  // three become fully opaque.
  auto masked = vl::kernel::decodeIconDib(iconDib(2, 32, {}, {opaque0, opaque0}, {{0x80}, {0x00}}));
  ASSERT_TRUE(masked.has_value());
  EXPECT_EQ(masked->pixels, (std::vector<std::uint32_t>{0, 0xFF605040, 0xFF302010, 0xFF605040}));
}

TEST(IconDib, RefusesWhatIsNotAWholeIconBitmap) {
  std::vector<BYTE> truncated = small4Bit();
  // The lost byte is only padding of the last mask row, and even that makes the image incomplete.
  truncated.pop_back();
  EXPECT_FALSE(vl::kernel::decodeIconDib(truncated).has_value());
  EXPECT_FALSE(vl::kernel::describeIconImage(truncated).has_value());

  std::vector<BYTE> compressed = small4Bit();
  compressed[16] = 2;  // BI_RLE4
  EXPECT_FALSE(vl::kernel::decodeIconDib(compressed).has_value());

  std::vector<BYTE> oddHeight = small4Bit();
  // A height of 3 cannot be split evenly between colour and mask.
  oddHeight[8] = 3;
  EXPECT_FALSE(vl::kernel::describeIconImage(oddHeight).has_value());

  std::vector<BYTE> hugeWidth = small4Bit();
  // The width becomes 2^30 + 2, and at 4 bits a pixel that is 2^32 + 8 bits a row. In 32-bit
  // arithmetic this would wrap to 8, the true row size of the small image, and pass the length
  // check.
  hugeWidth[7] = 0x40;  // 1 << 30 pixels wide
  EXPECT_FALSE(vl::kernel::describeIconImage(hugeWidth).has_value());

  EXPECT_FALSE(vl::kernel::decodeIconDib(pngHeader(16, 16)).has_value());
  auto png = vl::kernel::describeIconImage(pngHeader(256, 256));
  ASSERT_TRUE(png.has_value());
  EXPECT_TRUE(png->png);
  EXPECT_EQ(png->width, 256);
  // Four channels of 8 bits each.
  EXPECT_EQ(png->bitCount, 32);
  std::vector<BYTE> cutPng = pngHeader(16, 16);
  // Twenty bytes end after the width, before the height.
  cutPng.resize(20);
  EXPECT_FALSE(vl::kernel::describeIconImage(cutPng).has_value());
}

// A 6-byte header, then 14 bytes per image. Each entry claims 2x2 pixels and 0 bytes of data
// whatever the image really is, so tests can tell the directory's values from those read out of
// the image.
std::vector<BYTE> groupOf(const std::vector<std::pair<WORD, WORD>>& idAndBits) {
  Bytes b;
  b.word(0).word(1).word(static_cast<unsigned>(idAndBits.size()));
  for (auto [id, bits] : idAndBits) b.byte(2).byte(2).byte(0).byte(0).word(1).word(bits).dword(0).word(id);
  return b.bytes();
}

TEST_F(InstalledResources, LoadIconGroupSkipsMissingAndUnreadableImages) {
  const ResName icon = ResName::ordinal(RT_ICON);
  const ResName group = ResName::ordinal(RT_GROUP_ICON);
  install({
      {icon, ResName::ordinal(1), 0, small4Bit()},
      {icon, ResName::ordinal(3), 0, text("not an image")},
      {icon, ResName::ordinal(4), 0, pngHeader(256, 256)},
      {group, ResName::ordinal(128), 0, groupOf({{1, 4}, {2, 4}, {3, 4}, {4, 32}})},
      {group, ResName::ordinal(129), 0, groupOf({{2, 4}, {3, 4}})},
      {group, ResName::string(u"MAIN"), 0, groupOf({{1, 4}})},
  });
  // Image 2 is not installed and image 3 is plain text, which leaves 1 and 4 in directory order.
  auto images = vl::kernel::loadIconGroup(128);
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].id, 1);
  EXPECT_EQ((*images)[0].width, 2);
  EXPECT_EQ((*images)[0].bitCount, 4);
  EXPECT_EQ((*images)[0].data.size(), small4Bit().size());
  EXPECT_EQ((*images)[1].id, 4);
  EXPECT_TRUE((*images)[1].png);
  // The group says 2 pixels, so 256 can only come from the PNG header.
  EXPECT_EQ((*images)[1].width, 256);

  // Group 129 exists but has no usable image, which gives the same result as group 130, which does
  // not exist.
  EXPECT_FALSE(vl::kernel::loadIconGroup(129).has_value());
  EXPECT_FALSE(vl::kernel::loadIconGroup(130).has_value());
  EXPECT_TRUE(vl::kernel::loadIconGroup(ResName::string(u"main")).has_value());
}

TEST(IconGroup, MalformedDirectoriesAreRefused) {
  std::vector<BYTE> good = groupOf({{1, 4}, {2, 8}});
  auto parsed = vl::kernel::parseIconGroup(good);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[1].id, 2);
  EXPECT_EQ((*parsed)[1].bitCount, 8);

  std::vector<BYTE> cursor = good;
  cursor[2] = 2;  // a cursor group
  EXPECT_FALSE(vl::kernel::parseIconGroup(cursor).has_value());
  std::vector<BYTE> overCount = good;
  // The header now promises three entries where the bytes hold two.
  overCount[4] = 3;
  EXPECT_FALSE(vl::kernel::parseIconGroup(overCount).has_value());
  // Five bytes are one short of the header itself.
  EXPECT_FALSE(vl::kernel::parseIconGroup(std::vector<BYTE>(good.begin(), good.begin() + 5)).has_value());
}

TEST(ChooseIconImage, ClosestSizeThenBestDepthForTheDisplay) {
  auto image = [](int size, int bits) { return vl::kernel::IconImage{size, size, bits, false, 0, {}}; };
  const std::vector<vl::kernel::IconImage> images = {
      image(48, 4), image(32, 4), image(32, 8), image(32, 32), image(16, 4), image(16, 32)};
  struct Case {
    int size;
    int displayBits;
    std::size_t expected;
  };
  // Size distance is compared first, and a tie goes to the larger image. Among equal sizes the
  // deepest one not above the display wins: 32 at 16 bits takes the 8-bit image, index 2. A 1-bit
  // display is below them all and gets the shallowest, index 1.
  const Case cases[] = {
      {32, 32, 3}, {32, 16, 2}, {32, 8, 2}, {32, 4, 1}, {32, 1, 1},
      {16, 32, 5}, {16, 8, 4},
      {48, 32, 0},  // only a 16-colour 48: the size wins over the depth
      {24, 32, 3},  // 32 and 16 are as far; the larger scales down better
      {40, 32, 0},  // 48 and 32 are as far
      {64, 32, 0}, {1, 32, 5},
  };
  for (const Case& c : cases) {
    auto chosen = vl::kernel::chooseIconImage(images, c.size, c.size, c.displayBits);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, c.expected) << c.size << "px at " << c.displayBits << " bits";
  }
  EXPECT_FALSE(vl::kernel::chooseIconImage({}, 32, 32).has_value());
}

}  // namespace
