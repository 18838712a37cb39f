// The EDIT control's text as the log uses it: what the backend is told of each change, the
// selection kept on its text while text arrives in front, and the keys that page through it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "user_fixture.h"

namespace vl::user::testing {
namespace {

// The headless backend, keeping every text change it is told of.
class TextRecorder : public vl::ui::HeadlessBackend {
 public:
  struct Seen {
    HWND hwnd;
    TextChange change;
  };
  void textChanged(HWND hwnd, const TextChange& change) override {
    seen.push_back(Seen{hwnd, change});
    HeadlessBackend::textChanged(hwnd, change);
  }
  void windowChanged(HWND hwnd, unsigned changes) override {
    if (changes & kChangeCaret) ++caretShown;
    HeadlessBackend::windowChanged(hwnd, changes);
  }
  std::vector<Seen> seen;
  int caretShown = 0;
};

class EditTextTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    recorder = std::make_shared<TextRecorder>();
    vl::user::setBackend(recorder);
    parent = topLevel();
    // 100 pixels high, 16 a line of the system font: a page is 6 lines.
    edit = child(parent, 1000, {0, 0, 200, 100}, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, "Edit", "");
    recorder->seen.clear();
  }
  std::pair<DWORD, DWORD> anchorAndCaret() {
    const auto s = editSelection(edit);
    return s ? std::make_pair(s->anchor, s->caret) : std::make_pair(DWORD{99999}, DWORD{99999});
  }

  std::shared_ptr<TextRecorder> recorder;
  HWND parent = nullptr;
  HWND edit = nullptr;
};

TEST_F(EditTextTest, TheBackendLearnsWhatEachTextChangeChanged) {
  struct Step {
    const char* name;
    std::string text;
    bool reported;
    TextChange change;
  };
  // Records in front, past the room the text keeps in front of itself (a 4 KB one at first).
  std::string log;
  std::vector<Step> steps = {{"first record", "r0\r\n", true, {0, 0, 4}}};
  log = "r0\r\n";
  for (int i = 1; i <= 60; ++i) {
    const std::string record = "record " + std::to_string(i) + std::string(100, '.') + "\r\n";
    log = record + log;
    steps.push_back({"a record in front", log, true, {0, 0, record.size()}});
  }
  const size_t before = log.size();
  steps.push_back({"the same text", log, false, {}});
  steps.push_back({"shorter: a new text", log.substr(3), true, {0, before, before - 3}});
  steps.push_back({"added at the end: a new text", log.substr(3) + "x", true, {0, before - 3, before - 2}});
  steps.push_back({"nothing", "", true, {0, before - 2, 0}});
  steps.push_back({"from nothing", "abc", true, {0, 0, 3}});
  for (const Step& s : steps) {
    recorder->seen.clear();
    SetWindowTextA(edit, s.text.c_str());
    EXPECT_EQ(windowText(edit), s.text) << s.name;
    EXPECT_EQ(windowTextView(edit), s.text) << s.name;
    if (!s.reported) {
      EXPECT_TRUE(recorder->seen.empty()) << s.name;
      continue;
    }
    ASSERT_EQ(recorder->seen.size(), 1u) << s.name;
    EXPECT_EQ(recorder->seen[0].hwnd, edit);
    EXPECT_EQ(recorder->seen[0].change.offset, s.change.offset) << s.name;
    EXPECT_EQ(recorder->seen[0].change.removed, s.change.removed) << s.name;
    EXPECT_EQ(recorder->seen[0].change.inserted, s.change.inserted) << s.name;
  }
  // A replacement of the selection is reported where it happened.
  SendMessageA(edit, EM_SETSEL, 1, 2);
  recorder->seen.clear();
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("XYZ"));
  EXPECT_EQ(windowText(edit), "aXYZc");
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].change.offset, 1u);
  EXPECT_EQ(recorder->seen[0].change.removed, 1u);
  EXPECT_EQ(recorder->seen[0].change.inserted, 3u);
}

TEST_F(EditTextTest, TextAddedInFrontKeepsTheSelectionOnItsText) {
  const std::string old = "0123456789";
  struct Case {
    DWORD anchor, caret;
    std::string now;
    DWORD wantAnchor, wantCaret;
  } cases[] = {
      {2, 5, "abc" + old, 5, 8},  // a selection moves with its text
      {5, 2, "abc" + old, 8, 5},  // which end is the caret stays
      {4, 4, "abc" + old, 7, 7},  // so does a caret inside the text
      {0, 0, "abc" + old, 0, 0},  // a caret at the very start stays there
      {0, 10, "abc" + old, 3, 13},
      {2, 5, old + "abc", 0, 0},  // anything else is a new text: the caret at its start
      {2, 5, old, 2, 5},          // the same text again changes nothing
  };
  for (const Case& c : cases) {
    SetWindowTextA(edit, "");
    SetWindowTextA(edit, old.c_str());
    SendMessageA(edit, EM_SETSEL, c.anchor, c.caret);
    SetWindowTextA(edit, c.now.c_str());
    EXPECT_EQ(anchorAndCaret(), std::make_pair(c.wantAnchor, c.wantCaret)) << c.anchor << "," << c.caret << " " << c.now;
  }
}

TEST_F(EditTextTest, PageKeysMoveTheCaretByTheLinesTheEditShows) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  SetWindowTextA(edit, text.c_str());
  SetFocus(edit);
  auto caretLine = [&] { return SendMessageA(edit, EM_LINEFROMCHAR, anchorAndCaret().second, 0); };
  auto press = [&](UINT vk, bool shift = false, bool ctrl = false) {
    input::pressKey(vk, shift, ctrl);
    dispatchPending();
  };
  press(VK_RIGHT);
  press(VK_RIGHT);  // column 2
  recorder->caretShown = 0;
  press(VK_NEXT);
  EXPECT_EQ(caretLine(), 6);
  EXPECT_EQ(anchorAndCaret().second, static_cast<DWORD>(text.find("line 6") + 2));  // the column is kept
  EXPECT_GT(recorder->caretShown, 0);  // keys bring the caret into view
  press(VK_NEXT);
  press(VK_PRIOR);
  EXPECT_EQ(caretLine(), 6);
  press(VK_NEXT, true);  // with Shift: a selection of a page
  EXPECT_EQ(anchorAndCaret().first, static_cast<DWORD>(text.find("line 6") + 2));
  EXPECT_EQ(caretLine(), 12);
  press(VK_NEXT);
  press(VK_NEXT);  // past the last line: the end of the text
  EXPECT_EQ(anchorAndCaret().second, static_cast<DWORD>(text.size()));
  press(VK_PRIOR);
  press(VK_PRIOR);
  press(VK_PRIOR);
  press(VK_PRIOR);  // past the first line: its start
  EXPECT_EQ(anchorAndCaret(), std::make_pair(DWORD{0}, DWORD{0}));
  // A selection set by a message is not brought into view; the caret's own message is.
  recorder->caretShown = 0;
  SendMessageA(edit, EM_SETSEL, 40, 40);
  EXPECT_EQ(recorder->caretShown, 0);
  SendMessageA(edit, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(recorder->caretShown, 1);
}

TEST_F(EditTextTest, CharactersAreWholeWhereverTheCaretIsPut) {
  // Lead bytes before the point decide where a character starts: an even run of them is
  // pairs, an odd one ends with the first byte of a pair.
  const std::string text = "a\xB0\xA1\xB0\xA1" "b\xC7" "c";
  SetWindowTextA(edit, text.c_str());
  struct Case {
    DWORD at, want;
  } cases[] = {{1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {7, 6}, {8, 8}, {100, 8}};
  for (const Case& c : cases) {
    SendMessageA(edit, EM_SETSEL, c.at, c.at);
    EXPECT_EQ(anchorAndCaret().second, c.want) << c.at;
  }
}

}  // namespace
}  // namespace vl::user::testing
