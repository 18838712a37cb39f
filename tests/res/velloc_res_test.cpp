// The compiled velloc.res: every resource the program reads, checked against the values the
// program's dialogs, menus and About box are built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/cstring.h"
#include "kernel/resfile.h"
#include "kernel/resources.h"
#include "kernel/winbase.h"
#include "kernel/winver.h"
#include "res_support.h"
#include "resource.h"
#include "user/dlgtemplate.h"

namespace {

using vl::kernel::ResName;
using vl::kernel::ResourceEntry;
using vl::test::Bytes;

// Checks the compiled resource file against values written out by hand, so that a change in the
// resource script or its compiler shows up as a failed comparison. The fixture reads and parses
// the file once, and find and data hand its entries to the tests. Some tests compare raw bytes
// with templates built by Bytes; others pass the same bytes through the parsers. The string, icon
// and version tests also go through the running module, which works because the executable embeds
// the very same file, as one test confirms.
constexpr DWORD kWsVisible = 0x10000000;
constexpr WORD kLangNeutral = 0x0000;
constexpr WORD kLangEnUs = 0x0409;

class CompiledResources : public ::testing::Test {
 protected:
  // Runs once for the suite; the tests share the parsed entries and only read them.
  static void SetUpTestSuite() {
    file_ = new std::vector<BYTE>(vl::test::readFile(VELLOC_RES_FILE));
    auto parsed = vl::kernel::parseResFile(*file_);
    ASSERT_TRUE(parsed.has_value()) << VELLOC_RES_FILE;
    entries_ = new std::vector<ResourceEntry>(std::move(*parsed));
  }
  static void TearDownTestSuite() {
    delete entries_;
    delete file_;
  }

  // Matches ordinal types and names only, ignores the language and returns the first hit. That is
  // enough here because no expected type and name pair occurs twice.
  static const ResourceEntry* find(WORD type, WORD name) {
    for (const ResourceEntry& e : *entries_)
      if (!e.type.isString && e.type.id == type && !e.name.isString && e.name.id == name) return &e;
    return nullptr;
  }
  // A missing resource gives an empty vector, so the caller's comparison fails instead of a null
  // entry being read.
  static std::vector<BYTE> data(WORD type, WORD name) {
    const ResourceEntry* e = find(type, name);
    if (e == nullptr) return {};
    return {e->data.begin(), e->data.end()};
  }

  static std::vector<BYTE>* file_;
  static std::vector<ResourceEntry>* entries_;
};
std::vector<BYTE>* CompiledResources::file_ = nullptr;
std::vector<ResourceEntry>* CompiledResources::entries_ = nullptr;

TEST_F(CompiledResources, HoldExactlyTheProgramsResourcesInTheirLanguages) {
  struct Expected {
    WORD type;
    WORD name;
    WORD language;
  };
  // Strings are stored in blocks of 16 and not under their own ids, so the block number is the id
  // divided by 16, plus 1.
  std::vector<Expected> expected = {
      {RT_GROUP_ICON, IDR_MAINFRAME, kLangNeutral},
      {RT_DIALOG, IDD_ABOUTBOX, kLangNeutral},
      {RT_DIALOG, IDD_VELLOC_DIALOG, kLangNeutral},
      {RT_STRING, IDS_ABOUTBOX / 16 + 1, kLangEnUs},
      {RT_VERSION, 1, kLangEnUs},
      {RT_MANIFEST, 1, kLangEnUs},
  };
  for (WORD icon = 1; icon <= 12; ++icon) expected.push_back({RT_ICON, icon, kLangNeutral});
  // The equal count is what rules out extras: all 6 + 12 = 18 expected pairs differ and each is
  // found below, so no entry is left over.
  ASSERT_EQ(entries_->size(), expected.size());
  for (const Expected& x : expected) {
    SCOPED_TRACE(testing::Message() << "type " << x.type << " name " << x.name);
    const ResourceEntry* e = find(x.type, x.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->language, x.language);
  }
}

TEST_F(CompiledResources, EmbeddedSectionIsTheCompiledFile) {
  const auto image = vl::kernel::moduleResources().image();
  ASSERT_FALSE(image.empty());
  // The form with both end iterators also compares the lengths, so an embedded copy with trailing
  // bytes would fail.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file_->begin(), file_->end()));
  EXPECT_EQ(vl::kernel::moduleResources().entries().size(), entries_->size());
}

// The extended template of the tracker dialog, written out field by field.
std::vector<BYTE> expectedTrackerDialog() {
  Bytes b;
  // Version 1 and the 0xFFFF mark tell the extended template from the old one. Help id, extended
  // style, style and the item count follow.
  b.word(1).word(0xFFFF).dword(0).dword(0x00040000).dword(0x90CF0042).word(2);
  b.word(0).word(0).word(174).word(111);
  // The two zero words mean no menu and the default dialog class.
  b.word(0).word(0).str(u"Velloc - BeforeNavigate");
  // Point size, weight, italic, character set and face name; they are present because the style
  // contains DS_SETFONT, 0x40.
  b.word(8).word(0).byte(0).byte(1).str(u"MS Sans Serif");
  // Each item starts on a DWORD boundary, and the style comes after the help id and extended
  // style, an order that differs from the old template.
  b.align4().dword(0).dword(0).dword(0x40010001).word(103).word(7).word(71).word(28).dword(1);
  // Class ordinal 0x0080 stands for a button and 0x0081 below for an edit control. The last word
  // is the size of the creation data, here none.
  b.ordinal(0x0080).str(u"Load a web browser").word(0);
  b.align4().dword(0).dword(0).dword(0x50B01804).word(7).word(7).word(161).word(97).dword(1000);
  b.ordinal(0x0081).str(u"").word(0);
  return b.bytes();
}

TEST_F(CompiledResources, TrackerDialogTemplateIsExact) {
  // The byte comparison comes first, so a failure further down points at the parser and not at the
  // compiled data.
  EXPECT_EQ(data(RT_DIALOG, IDD_VELLOC_DIALOG), expectedTrackerDialog());

  auto t = vl::user::parseDialogTemplate(data(RT_DIALOG, IDD_VELLOC_DIALOG));
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->extended);
  EXPECT_EQ(t->style, 0x90CF0042u);
  EXPECT_EQ(t->exStyle, 0x00040000u);
  EXPECT_EQ(t->captionAnsi, "Velloc - BeforeNavigate");
  EXPECT_TRUE(t->menu.isNone());
  EXPECT_TRUE(t->windowClass.isNone());
  ASSERT_TRUE(t->font.has_value());
  EXPECT_EQ(t->font->faceAnsi, "MS Sans Serif");
  EXPECT_EQ(t->font->pointSize, 8);
  EXPECT_EQ(t->font->weight, 0);
  EXPECT_FALSE(t->font->italic);
  EXPECT_EQ(t->font->charset, 1);
  ASSERT_EQ(t->items.size(), 2u);
  const vl::user::DialogItemTemplate& button = t->items[0];
  EXPECT_EQ(button.controlId(), 1);
  EXPECT_EQ(button.className(), "BUTTON");
  EXPECT_EQ(button.title.textAnsi, "Load a web browser");
  // The resource compiler adds WS_VISIBLE to every control unless told not to.
  EXPECT_EQ(button.style & kWsVisible, 0u);
  const vl::user::DialogItemTemplate& edit = t->items[1];
  EXPECT_EQ(edit.controlId(), IDC_EDIT_LOG);
  EXPECT_EQ(edit.className(), "EDIT");
  EXPECT_EQ(edit.style, 0x50B01804u);
  EXPECT_EQ(edit.title.textAnsi, "");
}

std::vector<BYTE> expectedAboutBox() {
  struct Item {
    DWORD style;
    short x, y, cx, cy;
    DWORD id;
    WORD atom;
    std::u16string text;  // empty: the icon ordinal
  };
  // The rows are in template order, which is also the tab order of the dialog. The fourth is the
  // icon, and its id 0xFFFFFFFF is the usual -1 of a static control that no code addresses.
  const Item items[] = {
      {0x50010001, 176, 7, 56, 16, 1, 0x0080, u"&OK"},
      {0x50010000, 176, 26, 56, 16, 2, 0x0080, u"Cancel"},
      {0x50020000, 39, 7, 126, 10, 1004, 0x0082, u"Velloc (BeforeNavigate)"},
      {0x50000003, 7, 7, 18, 16, 0xFFFFFFFF, 0x0082, u""},
      {0x50020000, 39, 45, 126, 11, 1005, 0x0082, u"e-mail address"},
      {0x50020000, 39, 26, 126, 10, 1006, 0x0082, u"version. "},
      {0x50020000, 39, 65, 126, 14, 1007, 0x0082, u"blog address"},
  };
  Bytes b;
  b.word(1).word(0xFFFF).dword(0).dword(0).dword(0x80C800C0).word(7);
  b.word(0).word(0).word(239).word(93);
  b.word(0).word(0).str(u"About...");
  b.word(10).word(400).byte(0).byte(0).str(u"Tahoma");
  for (const Item& i : items) {
    // Alignment goes before the item and not after it, so the template ends without padding after
    // the last one.
    b.align4().dword(0).dword(0).dword(i.style);
    b.word(static_cast<unsigned>(i.x)).word(static_cast<unsigned>(i.y));
    b.word(static_cast<unsigned>(i.cx)).word(static_cast<unsigned>(i.cy)).dword(i.id);
    b.ordinal(i.atom);
    // The icon's title is an ordinal, 0xFFFF and then the id, where the other controls have text.
    if (i.text.empty())
      b.ordinal(IDR_MAINFRAME);
    else
      b.str(i.text);
    b.word(0);
  }
  return b.bytes();
}

TEST_F(CompiledResources, AboutBoxTemplateIsExact) {
  EXPECT_EQ(data(RT_DIALOG, IDD_ABOUTBOX), expectedAboutBox());

  auto t = vl::user::parseDialogTemplate(data(RT_DIALOG, IDD_ABOUTBOX));
  ASSERT_TRUE(t.has_value());
  // WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME, DS_SETFONT.
  EXPECT_EQ(t->style, 0x80000000u | 0x00C00000u | 0x00080000u | 0x80u | 0x40u);
  EXPECT_EQ(t->exStyle, 0u);
  EXPECT_EQ(t->captionAnsi, "About...");
  ASSERT_TRUE(t->font.has_value());
  EXPECT_EQ(t->font->faceAnsi, "Tahoma");
  EXPECT_EQ(t->font->pointSize, 10);
  EXPECT_EQ(t->font->weight, 400);
  EXPECT_EQ(t->font->charset, 0);
  ASSERT_EQ(t->items.size(), 7u);
  const vl::user::DialogItemTemplate& icon = t->items[3];
  // The stored 0xFFFFFFFF is read back as a signed id.
  EXPECT_EQ(icon.controlId(), -1);
  EXPECT_EQ(icon.className(), "STATIC");
  ASSERT_TRUE(icon.title.isOrdinal());
  EXPECT_EQ(icon.title.ordinal, IDR_MAINFRAME);
  // In the same order as the items, so the loop compares them by index.
  const int ids[] = {1, 2, IDC_STATIC_TITLE, -1, IDC_LINK_EMAIL, IDC_STATIC_VERSION, IDC_LINK_BLOG};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(t->items[i].controlId(), ids[i]) << i;
    // All seven controls are visible from the start, unlike the button of the tracker dialog.
    EXPECT_NE(t->items[i].style & kWsVisible, 0u) << i;
    EXPECT_TRUE(t->items[i].creationData.empty()) << i;
  }
}

TEST_F(CompiledResources, AboutMenuStringIsInTheEnglishTable) {
  auto block = data(RT_STRING, IDS_ABOUTBOX / 16 + 1);
  // The remainder by 16 is the slot within the block.
  EXPECT_EQ(vl::kernel::stringFromBlock(block, IDS_ABOUTBOX % 16), u"&About...");
  for (unsigned i = 0; i < 16; ++i) {
    if (i != IDS_ABOUTBOX % 16) {
      // An empty string and not a missing value, which also proves that the block is complete up
      // to its last slot.
      EXPECT_EQ(vl::kernel::stringFromBlock(block, i), u"") << i;
    }
  }

  CString text;
  EXPECT_TRUE(text.LoadString(IDS_ABOUTBOX));
  EXPECT_STREQ(text, "&About...");
  char buffer[32];
  // Nine is the number of characters without the terminator: the ampersand, five letters and three
  // dots.
  EXPECT_EQ(LoadStringA(nullptr, IDS_ABOUTBOX, buffer, sizeof buffer), 9);
  EXPECT_STREQ(buffer, "&About...");
}

TEST_F(CompiledResources, IconGroupListsTwelveImagesInOrder) {
  auto group = vl::kernel::parseIconGroup(data(RT_GROUP_ICON, IDR_MAINFRAME));
  ASSERT_TRUE(group.has_value());
  ASSERT_EQ(group->size(), 12u);
  // The images run through the four sizes for one depth before the next depth starts: index 5 is
  // sizes[1] and depths[1], so 32 pixels at 8 bits.
  const int sizes[] = {48, 32, 24, 16};
  const int depths[] = {4, 8, 32};
  // The .ico's images, in its order, are the RT_ICON resources the group points at.
  const std::vector<BYTE> ico = vl::test::readFile(VELLOC_ICO_FILE);
  // The .ico starts with a 6-byte header and has 16 bytes per image, and this check keeps the
  // directory reads below inside the file.
  ASSERT_GE(ico.size(), 6u + 12u * 16u);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const vl::kernel::IconGroupEntry& e = (*group)[i];
    const int size = sizes[i % 4];
    const int depth = depths[i / 4];
    EXPECT_EQ(e.width, size);
    EXPECT_EQ(e.height, size);
    // The field is a single byte and cannot hold 256, so 8-bit and deeper images store 0.
    EXPECT_EQ(e.colorCount, depth == 4 ? 16 : 0);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bitCount, depth);
    const std::vector<BYTE> image = data(RT_ICON, e.id);
    // The directory's own byte count must agree with the resource it points at.
    EXPECT_EQ(e.bytesInRes, image.size());
    auto info = vl::kernel::describeIconImage(image);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, size);
    EXPECT_EQ(info->height, size);
    EXPECT_EQ(info->bitCount, depth);
    EXPECT_FALSE(info->png);

    const std::size_t dir = 6 + i * 16;
    // Length is at byte 8 of the directory entry and offset at byte 12. The group resource has an
    // image id in place of this offset, which is why the pixels have to be compared through both.
    const std::uint32_t length = ico[dir + 8] | ico[dir + 9] << 8 | ico[dir + 10] << 16 | ico[dir + 11] << 24;
    const std::uint32_t offset = ico[dir + 12] | ico[dir + 13] << 8 | ico[dir + 14] << 16 | ico[dir + 15] << 24;
    // Checked before the iterators are formed, since an offset past the end would make them
    // invalid.
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), ico.begin() + offset, ico.begin() + offset + length));
  }
}

TEST_F(CompiledResources, IconImagesDecodeWithTheSameOutline) {
  auto images = vl::kernel::loadIconGroup(IDR_MAINFRAME);
  ASSERT_TRUE(images.has_value());
  ASSERT_EQ(images->size(), 12u);
  for (std::size_t size_index = 0; size_index < 4; ++size_index) {
    // The last four of the twelve images are the 32-bit ones, in the order of the sizes, so 8 + 1
    // is the 32-pixel image.
    const vl::kernel::IconImage& truecolour = (*images)[8 + size_index];
    auto reference = vl::kernel::decodeIconDib(truecolour.data);
    ASSERT_TRUE(reference.has_value());
    const int n = reference->width;
    // The corners are outside the sheet and the compass; the sheet's middle is paper.
    EXPECT_EQ(reference->pixels[0] >> 24, 0u);
    EXPECT_EQ(reference->pixels[static_cast<std::size_t>(n * n - 1)] >> 24, 0u);
    for (std::size_t depth_index = 0; depth_index < 3; ++depth_index) {
      SCOPED_TRACE(testing::Message() << "size " << n << " depth " << depth_index);
      // The same size sits four places further on for each depth: for size 1 these are images 1, 5
      // and 9.
      auto bitmap = vl::kernel::decodeIconDib((*images)[depth_index * 4 + size_index].data);
      ASSERT_TRUE(bitmap.has_value());
      ASSERT_EQ(bitmap->width, n);
      ASSERT_EQ(bitmap->height, n);
      int differing = 0;
      for (std::size_t p = 0; p < bitmap->pixels.size(); ++p) {
        // Images of low depth are either opaque or clear at a pixel, while 32-bit ones may have
        // soft edges. Cutting alpha at half makes the two comparable.
        const bool opaque = (bitmap->pixels[p] >> 24) >= 0x80;
        const bool referenceOpaque = (reference->pixels[p] >> 24) >= 0x80;
        if (opaque != referenceOpaque) ++differing;
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST_F(CompiledResources, LargeAndSmallIconsPickTheirSizeInTrueColour) {
  auto images = vl::kernel::loadIconGroup(IDR_MAINFRAME);
  ASSERT_TRUE(images.has_value());
  // No display depth is passed, so this also pins down the default, which must let the 32-bit
  // image win over the 4-bit and 8-bit ones of the same size.
  auto big = vl::kernel::chooseIconImage(*images, 32, 32);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ((*images)[*big].width, 32);
  EXPECT_EQ((*images)[*big].bitCount, 32);
  auto small = vl::kernel::chooseIconImage(*images, 16, 16);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ((*images)[*small].width, 16);
  EXPECT_EQ((*images)[*small].bitCount, 32);
}

TEST_F(CompiledResources, VersionBlockFixedPart) {
  const std::vector<BYTE> version = data(RT_VERSION, 1);
  // VS_VERSIONINFO: wLength, wValueLength 52, wType 0, the key, padding, the fixed part.
  ASSERT_GE(version.size(), 40u + 52u);
  EXPECT_EQ(version[2] | version[3] << 8, 52);
  VS_FIXEDFILEINFO fixed;
  // Copied out because a byte vector promises no alignment for the structure.
  std::memcpy(&fixed, version.data() + 40, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwStrucVersion, 0x00010000u);
  // The high word is the major number and the low word the minor, so this is 0.1, in line with the
  // string "0, 1, 0, 0".
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00000001u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00000000u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, 4u);
  EXPECT_EQ(fixed.dwFileType, 1u);
  EXPECT_EQ(fixed.dwFileSubtype, 0u);
  EXPECT_EQ(fixed.dwFileDateMS, 0u);
  EXPECT_EQ(fixed.dwFileDateLS, 0u);
}

// Read the way the About box reads it: through the version services, from this executable.
TEST_F(CompiledResources, VersionStringsAndTranslationThroughTheVersionServices) {
  char path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  DWORD translation = 0;
  std::memcpy(&translation, value, 4);
  // Two words, language first and code page second: language 0 and code page 0x04B0, which is
  // 1200, Unicode. Read as one little-endian DWORD, the code page lands in the upper half.
  EXPECT_EQ(translation, 0x04B00000u);

  // A null value means that only the presence of some text is checked, not its wording.
  const std::pair<const char*, const char*> strings[] = {
      {"FileVersion", "0, 1, 0, 0"}, {"ProductVersion", "0, 1, 0, 0"}, {"CompanyName", nullptr},
      {"FileDescription", nullptr},  {"InternalName", nullptr},         {"LegalCopyright", nullptr},
      {"OriginalFilename", nullptr}, {"ProductName", nullptr},
  };
  for (const auto& [key, expected] : strings) {
    SCOPED_TRACE(key);
    // The table is named by the translation above in hexadecimal, language and then code page:
    // 0000 and 04b0.
    const std::string query = std::string("\\StringFileInfo\\000004b0\\") + key;
    value = nullptr;
    length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), &value, &length));
    // The length includes the terminator, so 1 would be an empty string.
    ASSERT_GT(length, 1u);
    if (expected != nullptr) {
      EXPECT_STREQ(static_cast<const char*>(value), expected);
    }
  }
}

TEST_F(CompiledResources, ManifestDeclaresNothing) {
  const std::vector<BYTE> manifest = data(RT_MANIFEST, 1);
  const std::string text(manifest.begin(), manifest.end());
  // The comparison covers the line ends too: a plain newline after each line, the last one
  // included.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
            "</assembly>\n");
}

}  // namespace
