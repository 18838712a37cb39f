// Shared helpers of the window system's tests: a headless session per test, a window class
// that logs the messages it receives, and a builder of dialog template bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/headless.h"
#include "user/inspect.h"
#include "user/loop.h"
#include "user/input.h"
#include "user/winuser.h"

namespace vl::user::testing {

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Messages received by windows of the "Logger" class, in order.
inline std::vector<Logged>& messageLog() {
  static std::vector<Logged> log;
  return log;
}

inline LRESULT CALLBACK loggerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  messageLog().push_back(Logged{hwnd, msg, wParam, lParam});
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The logged messages of one window (or all with nullptr), keeping only those in `keep`
// when it is not empty.
inline std::vector<UINT> messagesOf(HWND hwnd, const std::vector<UINT>& keep = {}) {
  std::vector<UINT> out;
  for (const Logged& l : messageLog()) {
    if (hwnd && l.hwnd != hwnd) continue;
    if (!keep.empty() && std::find(keep.begin(), keep.end(), l.msg) == keep.end()) continue;
    out.push_back(l.msg);
  }
  return out;
}

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messageLog().clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = loggerProc;
    wc.lpszClassName = "Logger";
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(RegisterClassA(&wc), 0);
  }

  HWND topLevel(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT r = {100, 100, 500, 400}, DWORD ex = 0,
                HWND owner = nullptr) {
    return CreateWindowExA(ex, "Logger", "top", style, r.left, r.top, r.right - r.left, r.bottom - r.top, owner,
                           nullptr, nullptr, nullptr);
  }
  HWND child(HWND parent, int id, RECT r = {10, 10, 110, 40}, DWORD style = WS_CHILD | WS_VISIBLE,
             const char* cls = "Logger", const char* text = "") {
    return CreateWindowExA(0, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
  }

  vl::ui::HeadlessSession session;
};

// Bytes of an extended dialog template (DLGTEMPLATEEX), built as a resource compiler lays
// them out.
class TemplateBuilder {
 public:
  TemplateBuilder(DWORD style, short x, short y, short cx, short cy, const std::string& caption,
                  const std::string& face = "MS Sans Serif", WORD pointSize = 8, DWORD exStyle = 0) {
    word(1);
    word(0xFFFF);
    dword(0);
    dword(exStyle);
    dword(style);
    countAt_ = bytes_.size();
    word(0);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(0);  // menu
    word(0);  // class
    str(caption);
    if (style & DS_SETFONT) {
      word(pointSize);
      word(400);
      bytes_.push_back(0);
      bytes_.push_back(1);
      str(face);
    }
  }

  TemplateBuilder& item(WORD classAtom, const std::string& text, DWORD id, DWORD style, short x, short y,
                        short cx, short cy, DWORD exStyle = 0) {
    align();
    dword(0);
    dword(exStyle);
    dword(style);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    dword(id);
    word(0xFFFF);
    word(classAtom);
    str(text);
    word(0);
    bump();
    return *this;
  }

  // A control whose title is a resource ordinal (an SS_ICON static's icon).
  TemplateBuilder& ordinalItem(WORD classAtom, WORD ordinal, DWORD id, DWORD style, short x, short y, short cx,
                               short cy) {
    align();
    dword(0);
    dword(0);
    dword(style);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    dword(id);
    word(0xFFFF);
    word(classAtom);
    word(0xFFFF);
    word(ordinal);
    word(0);
    bump();
    return *this;
  }

  const std::vector<BYTE>& bytes() const { return bytes_; }
  LPCDLGTEMPLATEA pointer() const { return reinterpret_cast<LPCDLGTEMPLATEA>(bytes_.data()); }

 private:
  void word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w & 0xFF));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void dword(DWORD d) {
    word(static_cast<WORD>(d & 0xFFFF));
    word(static_cast<WORD>(d >> 16));
  }
  void str(const std::string& s) {
    for (char c : s) word(static_cast<BYTE>(c));
    word(0);
  }
  void align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  void bump() {
    WORD n = static_cast<WORD>(bytes_[countAt_] | (bytes_[countAt_ + 1] << 8));
    ++n;
    bytes_[countAt_] = static_cast<BYTE>(n & 0xFF);
    bytes_[countAt_ + 1] = static_cast<BYTE>(n >> 8);
  }

  std::vector<BYTE> bytes_;
  size_t countAt_ = 0;
};

inline constexpr WORD kButton = 0x80;
inline constexpr WORD kEdit = 0x81;
inline constexpr WORD kStatic = 0x82;

inline std::string windowText(HWND h) {
  int n = GetWindowTextLengthA(h);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  int got = GetWindowTextA(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(got));
  return s;
}

}  // namespace vl::user::testing
