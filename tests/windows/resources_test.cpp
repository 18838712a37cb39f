// The program's resources as Windows finds them in the module (the test links the same compiled
// script as velloc.exe): the two dialog templates byte by byte, the string, the icon group, the
// manifest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cstring.h"
#include "base/wintypes.h"
#include "resource.h"

namespace {

// Reads a DLGTEMPLATEEX and its items.
class TemplateReader {
 public:
  explicit TemplateReader(const BYTE* data) : p_(data) {}
  WORD word() {
    const WORD w = static_cast<WORD>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return w;
  }
  DWORD dword() {
    const DWORD lo = word();
    return lo | (static_cast<DWORD>(word()) << 16);
  }
  // A string, or an ordinal given as 0xFFFF then the number ("#n").
  std::string text() {
    std::string s;
    WORD c = word();
    if (c == 0xFFFF) return "#" + std::to_string(word());
    for (; c != 0; c = word()) s.push_back(static_cast<char>(c));
    return s;
  }
  void align() {
    while (reinterpret_cast<UINT_PTR>(p_) & 3) ++p_;
  }
  const BYTE* at() const { return p_; }

 private:
  const BYTE* p_;
};

struct Item {
  DWORD exStyle, style;
  short x, y, cx, cy;
  DWORD id;
  std::string cls, title;
};

struct Dialog {
  DWORD exStyle, style;
  WORD count;
  short x, y, cx, cy;
  std::string menu, cls, title;
  WORD points, weight;
  BYTE italic, charset;
  std::string face;
  std::vector<Item> items;
};

Dialog readDialog(WORD id) {
  HMODULE module = ::GetModuleHandleA(nullptr);
  HRSRC res = ::FindResourceA(module, MAKEINTRESOURCEA(id), RT_DIALOG);
  EXPECT_NE(res, nullptr);
  const BYTE* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, res)));
  TemplateReader r(data);
  Dialog d{};
  EXPECT_EQ(r.word(), 1);       // dlgVer
  EXPECT_EQ(r.word(), 0xFFFF);  // signature: an extended template
  EXPECT_EQ(r.dword(), 0u);     // helpID
  d.exStyle = r.dword();
  d.style = r.dword();
  d.count = r.word();
  d.x = static_cast<short>(r.word());
  d.y = static_cast<short>(r.word());
  d.cx = static_cast<short>(r.word());
  d.cy = static_cast<short>(r.word());
  d.menu = r.text();
  d.cls = r.text();
  d.title = r.text();
  d.points = r.word();
  d.weight = r.word();
  const WORD italicCharset = r.word();
  d.italic = LOBYTE(italicCharset);
  d.charset = HIBYTE(italicCharset);
  d.face = r.text();
  for (WORD i = 0; i < d.count; ++i) {
    r.align();
    Item it{};
    EXPECT_EQ(r.dword(), 0u);  // helpID
    it.exStyle = r.dword();
    it.style = r.dword();
    it.x = static_cast<short>(r.word());
    it.y = static_cast<short>(r.word());
    it.cx = static_cast<short>(r.word());
    it.cy = static_cast<short>(r.word());
    it.id = r.dword();
    it.cls = r.text();
    it.title = r.text();
    EXPECT_EQ(r.word(), 0);  // no creation data
    d.items.push_back(it);
  }
  return d;
}

TEST(WindowsResources, TheTrackerDialogsTemplate) {
  const Dialog d = readDialog(IDD_VELLOC_DIALOG);
  EXPECT_EQ(d.style, 0x90CF0042u);
  EXPECT_EQ(d.exStyle, 0x00040000u);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.cx, 174);
  EXPECT_EQ(d.cy, 111);
  EXPECT_EQ(d.menu, "");
  EXPECT_EQ(d.cls, "");
  EXPECT_EQ(d.title, "Velloc - BeforeNavigate");
  EXPECT_EQ(d.points, 8);
  EXPECT_EQ(d.weight, 0);
  EXPECT_EQ(d.italic, 0);
  EXPECT_EQ(d.charset, 1);
  EXPECT_EQ(d.face, "MS Sans Serif");
  ASSERT_EQ(d.items.size(), 2u);
  // The button is never shown: no WS_VISIBLE.
  EXPECT_EQ(d.items[0].id, 1u);
  EXPECT_EQ(d.items[0].cls, "#128");
  EXPECT_EQ(d.items[0].style, 0x40010001u);
  EXPECT_EQ(d.items[0].title, "Load a web browser");
  EXPECT_EQ(d.items[1].id, 1000u);
  EXPECT_EQ(d.items[1].cls, "#129");
  EXPECT_EQ(d.items[1].style, 0x50B01804u);
  EXPECT_EQ(d.items[1].title, "");
  EXPECT_EQ(d.items[1].x, 7);
  EXPECT_EQ(d.items[1].cx, 161);
  EXPECT_EQ(d.items[1].cy, 97);
}

TEST(WindowsResources, TheAboutBoxsTemplate) {
  const Dialog d = readDialog(IDD_ABOUTBOX);
  EXPECT_EQ(d.style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.cx, 239);
  EXPECT_EQ(d.cy, 93);
  EXPECT_EQ(d.title, "About...");
  EXPECT_EQ(d.points, 10);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.charset, 0);
  EXPECT_EQ(d.face, "Tahoma");
  ASSERT_EQ(d.items.size(), 7u);
  const DWORD ids[] = {IDOK, IDCANCEL, 1004, 0xFFFFFFFF, 1005, 1006, 1007};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(d.items[i].id, ids[i]) << i;
  EXPECT_EQ(d.items[3].style & SS_TYPEMASK, static_cast<DWORD>(SS_ICON));
  EXPECT_EQ(d.items[3].title, "#128");
  EXPECT_EQ(d.items[5].title, "version. ");
  for (size_t i : {4u, 6u}) EXPECT_EQ(d.items[i].style & SS_NOTIFY, 0u) << "the link takes SS_NOTIFY itself";
}

TEST(WindowsResources, TheAboutEntrysText) {
  char text[32] = {};
  EXPECT_EQ(::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text), 9);
  EXPECT_STREQ(text, "&About...");
  CString s;
  EXPECT_TRUE(s.LoadString(IDS_ABOUTBOX));
  EXPECT_STREQ(s, "&About...");
  EXPECT_FALSE(s.LoadString(4242));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(WindowsResources, TwelveIconImagesInTheirOrder) {
  HMODULE module = ::GetModuleHandleA(nullptr);
  HRSRC res = ::FindResourceA(module, MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON);
  ASSERT_NE(res, nullptr);
  const BYTE* dir = static_cast<const BYTE*>(::LockResource(::LoadResource(module, res)));
  ASSERT_EQ(dir[4] | (dir[5] << 8), 12);
  const int sizes[] = {48, 32, 24, 16};
  const int depths[] = {4, 8, 32};
  for (int i = 0; i < 12; ++i) {
    const BYTE* e = dir + 6 + i * 14;
    EXPECT_EQ(e[0], sizes[i % 4]) << i;
    EXPECT_EQ(e[6] | (e[7] << 8), depths[i / 4]) << i;
  }
  EXPECT_NE(::LoadIconA(module, MAKEINTRESOURCEA(IDR_MAINFRAME)), nullptr);
  // The program's icons come from its module's handle only.
  EXPECT_EQ(::LoadIconA(nullptr, MAKEINTRESOURCEA(IDR_MAINFRAME)), nullptr);
}

TEST(WindowsResources, AManifestThatAsksForNothing) {
  HMODULE module = ::GetModuleHandleA(nullptr);
  HRSRC res = ::FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_NE(res, nullptr);
  const std::string text(static_cast<const char*>(::LockResource(::LoadResource(module, res))),
                         ::SizeofResource(module, res));
  EXPECT_NE(text.find("manifestVersion=\"1.0\""), std::string::npos);
  EXPECT_EQ(text.find("dependency"), std::string::npos);
  EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);
}

}  // namespace
