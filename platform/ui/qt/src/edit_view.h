// EDIT: a view of the window system's text that lays out and paints only the lines in view.
// The window system holds the text (its one copy, CP949 bytes) and the selection; this keeps
// an index of line starts (text_lines.h), the lines it shows laid out, and where the reader is.
// Nothing of the text is converted except the lines on screen.
//
// The reader's place: at the top and without a selection, text added at the front (the log's
// newest record) shows at the top; scrolled away from the top, or with a selection, the same
// text stays in view while text arrives above it.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QTextLayout>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "text_lines.h"
#include "user/backend.h"
#include "user/winuser.h"

namespace vl::ui::qt {

class QtBackend;

class EditView : public QAbstractScrollArea {
 public:
  EditView(QtBackend& backend, HWND hwnd, QWidget* parent);
  HWND hwnd() const { return hwnd_; }

  // The window system's styles: scroll bars, frame, wrapping (a multi-line edit with neither
  // WS_HSCROLL nor ES_AUTOHSCROLL), password characters.
  void setEditStyle(DWORD style, DWORD exStyle);
  // Whether the window system's focus is here (the caret shows).
  void setFocused(bool focused);

  // The window system's text has just changed (called as it changes, inside the window
  // system's call): the index, the place and the selection follow at once, so that whatever
  // Qt paints meanwhile is right; the screen is brought up to date by showText().
  void textChanged(const vl::user::TextChange& change);
  // Shows the text as it is now: scroll bars, and a repaint when the lines in view changed.
  void showText();
  // Shows the window system's selection; with `caretIntoView`, scrolls so the caret is seen
  // (a key moved it), keeping its place on the screen when it was in view before.
  void showSelection(bool caretIntoView);

  // The selection as this view has it, in bytes, for the window system.
  DWORD anchor() const { return anchor_; }
  DWORD caret() const { return caret_; }
  bool hasSelection() const { return anchor_ != caret_; }
  // When the text was last shown, for showing a text that keeps changing at a steady pace.
  QElapsedTimer textShownAt;

  // What is on screen, for tests: the first line in view, the height of a line and how many
  // fit, the lines and what one of them shows.
  std::size_t firstVisibleLine() const { return top_; }
  int lineHeight() const { return lineHeight_; }
  std::size_t visibleLineCount() const;
  std::size_t lineCount();
  QString lineText(std::size_t line);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // A line in view, laid out.
  struct Shown {
    std::size_t line = 0;
    std::size_t start = 0, end = 0;  // its bytes, without the line break
    int y = 0;                        // its top in the viewport
    int rows = 1;                     // more than one when wrapped
    std::unique_ptr<QTextLayout> layout;
  };

  std::string_view text() const;
  // The index, made again when the text changed in a way it could not follow.
  void ensureIndex();
  QString displayLine(std::string_view bytes) const;
  std::unique_ptr<QTextLayout> layOut(const QString& line, int* rows) const;
  void ensureLayout();
  void invalidateLayout() { layoutValid_ = false; }
  int rowsInView() const;
  std::size_t maxTop();
  void updateScrollBars();
  void setTop(std::size_t top);
  // The byte offset of the character under a viewport point (clamped to the lines in view).
  std::size_t byteAt(QPoint pos);
  // The viewport rectangle of the caret, when its line is in view.
  QRect caretRect();
  void scrollToCaret(std::size_t caretBefore);
  void selectionMade();
  void publishPrimary();
  void restartBlink();
  void updateMetrics();
  int margin() const { return 3; }

  QtBackend& backend_;
  HWND hwnd_;
  TextLines lines_;
  bool stale_ = true;
  bool password_ = false;
  bool wrap_ = false;
  bool focused_ = false;
  std::size_t top_ = 0;  // the first line in view
  DWORD anchor_ = 0, caret_ = 0;
  bool dragging_ = false;
  QPoint dragAt_;
  QBasicTimer dragScroll_;
  QBasicTimer blink_;
  bool caretOn_ = true;
  bool repaintDue_ = true;  // the lines in view changed since they were last shown
  bool syncingBars_ = false;
  int lineHeight_ = 1;
  int ascent_ = 1;
  int widest_ = 0;  // the widest line laid out so far, for the horizontal scroll bar
  std::vector<Shown> shown_;
  bool layoutValid_ = false;
};

}  // namespace vl::ui::qt
