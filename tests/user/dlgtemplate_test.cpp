// The dialog template reader, on templates written out here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "user/dlgtemplate.h"

namespace {

using vl::user::parseDialogTemplate;
using vl::user::TemplateName;

// Appends fields to one byte vector, low byte first, and returns itself, so a chain of calls lists
// the fields in the order they lie in the template. It checks nothing, which lets the tests write
// counts that do not match what follows.
class Writer {
 public:
  // Keeps the low 16 bits only. A negative coordinate from rect() comes out in two's complement:
  // -5 becomes 0xFFFB, stored as FB FF.
  Writer& word(unsigned v) {
    b_.push_back(static_cast<BYTE>(v & 0xFF));
    b_.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    return *this;
  }
  Writer& dword(std::uint32_t v) { return word(v & 0xFFFF).word(v >> 16); }
  Writer& byte(unsigned v) {
    b_.push_back(static_cast<BYTE>(v));
    return *this;
  }
  // One word for each UTF-16 unit, then a zero word as the end. An empty string is therefore the
  // same two bytes as word(0), which the templates below write for an absent class or title.
  Writer& str(std::u16string_view s) {
    for (char16_t c : s) word(c);
    return word(0);
  }
  // 0xFFFF where a string could start says that a number follows instead of text.
  Writer& ordinal(WORD id) { return word(0xFFFF).word(id); }
  // Pads with zeros to a multiple of four, counted from the start of the template. Items begin on
  // such a boundary, so this is called before each item and never after the last.
  Writer& align4() {
    while (b_.size() % 4) b_.push_back(0);
    return *this;
  }
  Writer& rect(int x, int y, int cx, int cy) {
    return word(static_cast<unsigned>(x)).word(static_cast<unsigned>(y))
        .word(static_cast<unsigned>(cx)).word(static_cast<unsigned>(cy));
  }
  std::vector<BYTE>& bytes() { return b_; }

 private:
  std::vector<BYTE> b_;
};

constexpr DWORD kDsSetFont = 0x40;
constexpr DWORD kDsShellFont = 0x48;

// An extended template using every kind of field: a menu ordinal, a named window class, a
// Korean caption, an italic font, and three items (a named class with creation data of odd
// length, an icon static with an ordinal title, and an edit without text).
std::vector<BYTE> richExtended() {
  Writer w;
  // Signature, help id, extended style, style, item count. Later tests patch this template by
  // offset: the style is at 12, the count at 16 and the class name at 30, so changing the size of
  // an earlier field breaks them.
  w.word(1).word(0xFFFF).dword(77).dword(0x00040000).dword(0x90CF0000 | kDsSetFont).word(3);
  w.rect(-5, 10, 200, 100);
  w.ordinal(300);
  w.str(u"MyDialogClass");
  w.str(u"\uD55C\uAE00 caption");  // "한글 caption"
  // Point size, weight, italic, charset and face. The block may stand here only because the style
  // has kDsSetFont.
  w.word(9).word(700).byte(1).byte(129).str(u"Gulim");
  w.align4().dword(5).dword(0x200).dword(0x50010000).rect(1, 2, 3, 4).dword(0x12345678);
  // This item takes 24 + 16 + 20 + 2 + 3 = 65 bytes, so the next align4 adds three. A reader that
  // did not skip them would start the icon at the wrong byte.
  w.str(u"SysLink").str(u"link text").word(3).byte(0xAA).byte(0xBB).byte(0xCC);
  w.align4().dword(0).dword(0).dword(0x50000003).rect(7, 7, 18, 16).dword(0xFFFFFFFF);
  w.ordinal(0x0082).ordinal(128).word(0);
  w.align4().dword(0).dword(0).dword(0x50B01804).rect(7, 30, 161, 97).dword(1000);
  // An empty title, then a creation data count of zero. That count ends the template, so even its
  // last byte is needed.
  w.ordinal(0x0081).word(0).word(0);
  return w.bytes();
}

TEST(DialogTemplate, ReadsEveryFieldOfAnExtendedTemplate) {
  auto t = parseDialogTemplate(richExtended());
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->extended);
  EXPECT_EQ(t->helpId, 77u);
  EXPECT_EQ(t->exStyle, 0x00040000u);
  EXPECT_EQ(t->style, 0x90CF0040u);
  // Coordinates are signed: the bytes FB FF must not come back as 65531.
  EXPECT_EQ(t->x, -5);
  EXPECT_EQ(t->y, 10);
  EXPECT_EQ(t->cx, 200);
  EXPECT_EQ(t->cy, 100);
  ASSERT_TRUE(t->menu.isOrdinal());
  EXPECT_EQ(t->menu.ordinal, 300);
  ASSERT_TRUE(t->windowClass.isString());
  EXPECT_EQ(t->windowClass.textAnsi, "MyDialogClass");
  EXPECT_EQ(t->caption, u"\uD55C\uAE00 caption");
  EXPECT_EQ(t->captionAnsi, "\xC7\xD1\xB1\xDB caption");  // CP949
  ASSERT_TRUE(t->font.has_value());
  EXPECT_EQ(t->font->pointSize, 9);
  EXPECT_EQ(t->font->weight, 700);
  EXPECT_TRUE(t->font->italic);
  EXPECT_EQ(t->font->charset, 129);
  EXPECT_EQ(t->font->face, u"Gulim");
  EXPECT_EQ(t->font->faceAnsi, "Gulim");

  ASSERT_EQ(t->items.size(), 3u);
  const auto& link = t->items[0];
  EXPECT_EQ(link.helpId, 5u);
  EXPECT_EQ(link.exStyle, 0x200u);
  EXPECT_EQ(link.style, 0x50010000u);
  EXPECT_EQ(link.x, 1);
  EXPECT_EQ(link.cy, 4);
  EXPECT_EQ(link.id, 0x12345678u);
  EXPECT_EQ(link.className(), "SysLink");
  EXPECT_EQ(link.title.textAnsi, "link text");
  EXPECT_EQ(link.creationData, (std::vector<BYTE>{0xAA, 0xBB, 0xCC}));

  const auto& icon = t->items[1];
  // The stored id 0xFFFFFFFF, read as a signed number.
  EXPECT_EQ(icon.controlId(), -1);
  EXPECT_EQ(icon.className(), "STATIC");
  ASSERT_TRUE(icon.title.isOrdinal());
  EXPECT_EQ(icon.title.ordinal, 128);

  const auto& edit = t->items[2];
  EXPECT_EQ(edit.controlId(), 1000);
  EXPECT_EQ(edit.className(), "EDIT");
  EXPECT_TRUE(edit.title.isNone());
  EXPECT_EQ(edit.title.textAnsi, "");
  EXPECT_TRUE(edit.creationData.empty());
}

// The plain form puts the style before the extended style, has no help ids and gives items 16-bit
// ids. The style passed in also decides whether a font block is written, so one function yields
// both layouts.
std::vector<BYTE> plainTemplate(DWORD style) {
  Writer w;
  w.dword(style).dword(0x8).word(4).rect(0, 0, 100, 50);
  w.str(u"MENU1").word(0).str(u"Plain");
  if (style & kDsSetFont) w.word(8).str(u"MS Shell Dlg");
  const WORD atoms[] = {0x0083, 0x0084, 0x0085, 0x0099};
  const WORD ids[] = {10, 11, 12, 0xFFFF};
  for (int i = 0; i < 4; ++i) {
    w.align4().dword(0x50000000).dword(0).rect(1, 1, 10, 10).word(ids[i]);
    w.ordinal(atoms[i]).str(u"x").word(0);
  }
  return w.bytes();
}

TEST(DialogTemplate, ReadsPlainTemplates) {
  auto t = parseDialogTemplate(plainTemplate(0x80C80000 | kDsSetFont));
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->extended);
  EXPECT_EQ(t->style, 0x80C80040u);
  EXPECT_EQ(t->exStyle, 0x8u);
  ASSERT_TRUE(t->menu.isString());
  EXPECT_EQ(t->menu.textAnsi, "MENU1");
  EXPECT_TRUE(t->windowClass.isNone());
  EXPECT_EQ(t->captionAnsi, "Plain");
  ASSERT_TRUE(t->font.has_value());
  EXPECT_EQ(t->font->pointSize, 8);
  EXPECT_EQ(t->font->faceAnsi, "MS Shell Dlg");
  // A plain font block holds only size and face, so these three are the values the reader fills in
  // itself.
  EXPECT_EQ(t->font->weight, 0);
  EXPECT_FALSE(t->font->italic);
  EXPECT_EQ(t->font->charset, 1);
  ASSERT_EQ(t->items.size(), 4u);
  EXPECT_EQ(t->items[0].className(), "LISTBOX");
  EXPECT_EQ(t->items[1].className(), "SCROLLBAR");
  EXPECT_EQ(t->items[2].className(), "COMBOBOX");
  EXPECT_EQ(t->items[3].className(), "");  // not a predefined atom
  EXPECT_EQ(t->items[0].id, 10u);
  EXPECT_EQ(t->items[3].id, 0xFFFFu);  // a WORD id, zero-extended
  EXPECT_EQ(t->items[0].helpId, 0u);
  EXPECT_EQ(t->items[0].title.textAnsi, "x");
}

TEST(DialogTemplate, FontOnlyWithSetFont) {
  auto none = parseDialogTemplate(plainTemplate(0x80C80000));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->font.has_value());
  // The items are checked too: a reader that took a font block where none is would eat into the
  // first item and lose its place.
  EXPECT_EQ(none->items.size(), 4u);

  std::vector<BYTE> shell = richExtended();
  // 0x48 includes the 0x40 bit, so the font block is still announced and has to be read as before.
  shell[12] = static_cast<BYTE>(kDsShellFont);  // low byte of the style
  auto t = parseDialogTemplate(shell);
  ASSERT_TRUE(t.has_value());
  ASSERT_TRUE(t->font.has_value());
  EXPECT_EQ(t->font->faceAnsi, "Gulim");
}

TEST(DialogTemplate, PredefinedClassNames) {
  EXPECT_STREQ(vl::user::predefinedClassName(0x0080), "BUTTON");
  EXPECT_STREQ(vl::user::predefinedClassName(0x0081), "EDIT");
  EXPECT_STREQ(vl::user::predefinedClassName(0x0082), "STATIC");
  EXPECT_STREQ(vl::user::predefinedClassName(0x0083), "LISTBOX");
  EXPECT_STREQ(vl::user::predefinedClassName(0x0084), "SCROLLBAR");
  EXPECT_STREQ(vl::user::predefinedClassName(0x0085), "COMBOBOX");
  // The neighbours just outside 0x0080 to 0x0085. The answer here is null, while className()
  // turned the unknown atom 0x0099 into an empty string.
  EXPECT_EQ(vl::user::predefinedClassName(0x0086), nullptr);
  EXPECT_EQ(vl::user::predefinedClassName(0x007F), nullptr);
}

TEST(DialogTemplate, EveryTruncationIsRefused) {
  for (const std::vector<BYTE>& whole : {richExtended(), plainTemplate(0x80C80040)}) {
    ASSERT_TRUE(parseDialogTemplate(whole).has_value());
    // Stops one byte short of the whole. Each shorter length must fail, which holds because both
    // templates end in a field of the last item and not in padding.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      // A copy of exactly n bytes, so that a read past the end is caught by the sanitizers.
      const std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(parseDialogTemplate(cut).has_value()) << n << " of " << whole.size();
    }
  }
}

TEST(DialogTemplate, TrailingBytesAfterTheLastItemAreIgnored) {
  std::vector<BYTE> padded = richExtended();
  padded.insert(padded.end(), {0, 0, 0});
  auto t = parseDialogTemplate(padded);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->items.size(), 3u);
}

TEST(DialogTemplate, CorruptedTemplatesAreRefused) {
  const std::vector<BYTE> good = richExtended();
  // The item count (offset 16): one more than present, and the most a WORD holds.
  for (BYTE count : {BYTE{4}, BYTE{0xFF}}) {
    std::vector<BYTE> bad = good;
    // The count is stored low byte first: 4 and 0 make 4, FF and FF make 65535. With three items
    // present, the reader runs out of bytes at the fourth.
    bad[16] = count;
    bad[17] = count == 0xFF ? 0xFF : 0;
    EXPECT_FALSE(parseDialogTemplate(bad).has_value()) << int{count};
  }

  // The first item's creation data count, found after its title "link text".
  std::vector<BYTE> bad = good;
  const std::u16string title = u"link text";
  std::size_t at = 0;
  // Steps by two because this title starts at an even offset. It is found at 140; its 9 characters
  // take 18 bytes and its end 2 more, so the count is at 160. An offset of 0 afterwards means that
  // nothing matched.
  for (std::size_t i = 0; i + 2 * title.size() < bad.size(); i += 2) {
    bool match = true;
    for (std::size_t k = 0; k < title.size() && match; ++k)
      match = bad[i + 2 * k] == static_cast<BYTE>(title[k]) && bad[i + 2 * k + 1] == 0;
    if (match) {
      at = i + 2 * title.size() + 2;
      break;
    }
  }
  ASSERT_NE(at, 0u);
  ASSERT_EQ(bad[at], 3);
  bad[at] = 0xFF;
  bad[at + 1] = 0xFF;
  EXPECT_FALSE(parseDialogTemplate(bad).has_value());

  // A string that never ends: every byte from the window class name on is a character.
  std::vector<BYTE> endless = good;
  // The header and the menu ordinal fill the first 30 bytes and stay intact. After them each word
  // is 0x4141, so no zero word ends the class name before the data does.
  for (std::size_t i = 30; i < endless.size(); ++i) endless[i] = 'A';
  EXPECT_FALSE(parseDialogTemplate(endless).has_value());

  // Only the header of a template that claims 65535 items.
  Writer w;
  w.word(1).word(0xFFFF).dword(0).dword(0).dword(0).word(0xFFFF).rect(0, 0, 1, 1).word(0).word(0).word(0);
  EXPECT_FALSE(parseDialogTemplate(w.bytes()).has_value());
  // A copy of the same bytes with the count set to 0. It parses, which shows that the count alone
  // made the header fail; its style of 0 means that no font block is expected.
  auto zeroItems = w.bytes();
  zeroItems[16] = 0;
  zeroItems[17] = 0;
  auto empty = parseDialogTemplate(zeroItems);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->items.empty());
  EXPECT_TRUE(empty->caption.empty());
}

}  // namespace
