#include "edit_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "display_text.h"
#include "qt_backend_impl.h"
#include "user/inspect.h"

namespace vl::ui::qt {
namespace {

constexpr QChar kPasswordChar(0x25CF);

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int clampToInt(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

}  // namespace

EditView::EditView(QtBackend& backend, HWND hwnd, QWidget* parent)
    : QAbstractScrollArea(parent), backend_(backend), hwnd_(hwnd) {
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  updateMetrics();
}

std::string_view EditView::text() const { return vl::user::windowTextView(hwnd_); }

void EditView::ensureIndex() {
  const std::string_view t = text();
  if (!stale_ && lines_.textSize() == t.size()) return;
  lines_.reset(t);
  stale_ = false;
  invalidateLayout();
}

void EditView::setEditStyle(DWORD style, DWORD exStyle) {
  setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  if (exStyle & WS_EX_CLIENTEDGE) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  } else if (style & WS_BORDER) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
  const bool wrap = (style & ES_MULTILINE) && !(style & WS_HSCROLL) && !(style & ES_AUTOHSCROLL);
  const bool password = (style & ES_PASSWORD) != 0;
  if (wrap == wrap_ && password == password_) return;
  wrap_ = wrap;
  password_ = password;
  widest_ = 0;
  invalidateLayout();
  updateScrollBars();
  viewport()->update();
}

void EditView::setFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  restartBlink();
  viewport()->update();
}

void EditView::textChanged(const vl::user::TextChange& change) {
  const std::string_view t = text();
  // The window system's selection has followed the change already; an addition at the front
  // keeps a selection a selection, so it tells whether there was one.
  const auto sel = vl::user::editSelection(hwnd_);
  const bool selecting = dragging_ || (sel && sel->anchor != sel->caret);
  const bool atTop = top_ == 0 && !selecting;
  const std::size_t topBefore = top_;
  if (!stale_ && change.offset == 0 && change.removed == 0) {
    const std::size_t before = lines_.lineCount();
    if (lines_.prepended(t, change.inserted)) {
      const std::size_t added = lines_.lineCount() - before;
      if (atTop) {
        invalidateLayout();
        repaintDue_ = true;
      } else {
        // The same text stays in view: the lines laid out are the same, further down.
        top_ += added;
        for (Shown& s : shown_) {
          s.line += added;
          s.start += change.inserted;
          s.end += change.inserted;
        }
        // The old first line may have joined the addition's last one.
        if (topBefore == 0) {
          invalidateLayout();
          repaintDue_ = true;
        }
      }
      if (dragging_) {
        anchor_ += static_cast<DWORD>(change.inserted);
        caret_ += static_cast<DWORD>(change.inserted);
      } else if (sel) {
        anchor_ = sel->anchor;
        caret_ = sel->caret;
      }
      return;
    }
  }
  // A new text (all of it inserted) starts at its top; any other change keeps the place, as
  // far as the text goes.
  if (change.offset == 0 && change.inserted == t.size()) {
    top_ = 0;
    widest_ = 0;
    syncingBars_ = true;
    horizontalScrollBar()->setValue(0);
    syncingBars_ = false;
  }
  stale_ = true;
  dragging_ = false;
  dragScroll_.stop();
  invalidateLayout();
  repaintDue_ = true;
  if (sel) {
    anchor_ = sel->anchor;
    caret_ = sel->caret;
  }
}

void EditView::showText() {
  updateScrollBars();
  if (repaintDue_) viewport()->update();
  repaintDue_ = false;
  textShownAt.start();
}

void EditView::showSelection(bool caretIntoView) {
  const DWORD anchorBefore = anchor_, caretBefore = caret_;
  if (!dragging_) {
    if (auto sel = vl::user::editSelection(hwnd_)) {
      anchor_ = sel->anchor;
      caret_ = sel->caret;
    }
  }
  if (caretIntoView) scrollToCaret(caretBefore);
  if (anchor_ == anchorBefore && caret_ == caretBefore && !caretIntoView) return;
  restartBlink();
  viewport()->update();
}

std::size_t EditView::visibleLineCount() const { return static_cast<std::size_t>(rowsInView()); }

std::size_t EditView::lineCount() {
  ensureIndex();
  return lines_.lineCount();
}

QString EditView::lineText(std::size_t line) {
  ensureIndex();
  if (line >= lines_.lineCount()) return {};
  const std::string_view t = text();
  const std::size_t start = lines_.lineStart(line);
  return displayLine(t.substr(start, lines_.lineEnd(t, line) - start));
}

QString EditView::displayLine(std::string_view bytes) const {
  if (password_) return QString(positionCount(bytes), kPasswordChar);
  return displayText(bytes);
}

std::unique_ptr<QTextLayout> EditView::layOut(const QString& line, int* rows) const {
  auto layout = std::make_unique<QTextLayout>(line, font(), viewport());
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  const qreal width = std::max(1, viewport()->width() - 2 * margin());
  int n = 0;
  layout->beginLayout();
  for (;;) {
    QTextLine l = layout->createLine();
    if (!l.isValid()) break;
    l.setLineWidth(width);
    // One baseline for every line, whichever of the fonts its characters come from.
    l.setPosition(QPointF(0, n * lineHeight_ + ascent_ - l.ascent()));
    ++n;
  }
  layout->endLayout();
  *rows = std::max(1, n);
  return layout;
}

void EditView::ensureLayout() {
  ensureIndex();
  if (layoutValid_) return;
  shown_.clear();
  const std::string_view t = text();
  const int height = viewport()->height();
  const int widestBefore = widest_;
  int y = 0;
  for (std::size_t line = top_; line < lines_.lineCount() && y < height; ++line) {
    Shown s;
    s.line = line;
    s.start = lines_.lineStart(line);
    s.end = lines_.lineEnd(t, line);
    s.y = y;
    s.layout = layOut(displayLine(t.substr(s.start, s.end - s.start)), &s.rows);
    if (!wrap_ && s.layout->lineCount() > 0)
      widest_ = std::max(widest_, static_cast<int>(std::ceil(s.layout->lineAt(0).naturalTextWidth())));
    y += s.rows * lineHeight_;
    shown_.push_back(std::move(s));
  }
  layoutValid_ = true;
  // A wider line came into view: the horizontal range grows, once this paint is done.
  if (widest_ > widestBefore) QTimer::singleShot(0, this, [this] { updateScrollBars(); });
}

int EditView::rowsInView() const { return std::max(1, viewport()->height() / std::max(1, lineHeight_)); }

std::size_t EditView::maxTop() {
  ensureIndex();
  const std::size_t lines = lines_.lineCount(), rows = static_cast<std::size_t>(rowsInView());
  if (wrap_) return lines > 0 ? lines - 1 : 0;
  return lines > rows ? lines - rows : 0;
}

void EditView::updateScrollBars() {
  const std::size_t most = maxTop();
  if (top_ > most) {
    top_ = most;
    invalidateLayout();
    viewport()->update();
  }
  syncingBars_ = true;
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, clampToInt(most));
  v->setPageStep(rowsInView());
  v->setSingleStep(1);
  v->setValue(clampToInt(top_));
  QScrollBar* h = horizontalScrollBar();
  const int width = viewport()->width();
  h->setRange(0, wrap_ ? 0 : std::max(0, widest_ + 2 * margin() - width));
  h->setPageStep(std::max(1, width));
  h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
  syncingBars_ = false;
}

void EditView::setTop(std::size_t top) {
  top = std::min(top, maxTop());
  if (top == top_) return;
  top_ = top;
  invalidateLayout();
  syncingBars_ = true;
  verticalScrollBar()->setValue(clampToInt(top_));
  syncingBars_ = false;
  viewport()->update();
}

void EditView::scrollContentsBy(int dx, int dy) {
  // The bars brought up to date from here move nothing: the place is already this view's.
  if (syncingBars_) {
    if (dx) viewport()->update();
    return;
  }
  if (dy) {
    top_ = static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
    invalidateLayout();
  }
  viewport()->update();
}

bool EditView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    invalidateLayout();
    updateScrollBars();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void EditView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  switch (event->type()) {
    case QEvent::FontChange:
      updateMetrics();
      break;
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
      viewport()->update();
      break;
    default:
      break;
  }
}

void EditView::updateMetrics() {
  // One line height and baseline for the whole family list (Latin, then the Korean font),
  // so that lines with and without Korean line up.
  int height = 0, ascent = 0;
  const QStringList families = font().families().isEmpty() ? QStringList{font().family()} : font().families();
  for (const QString& family : families) {
    QFont f = font();
    f.setFamilies({family});
    const QFontMetrics fm(f);
    ascent = std::max(ascent, fm.ascent());
    height = std::max(height, fm.lineSpacing());
  }
  lineHeight_ = std::max(1, height);
  ascent_ = ascent;
  widest_ = 0;
  invalidateLayout();
  updateScrollBars();
  viewport()->update();
}

void EditView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  ensureLayout();
  const QPalette& pal = palette();
  const QPalette::ColorGroup group =
      !isEnabled() ? QPalette::Disabled : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
  p.setPen(pal.color(group, QPalette::Text));
  QTextCharFormat selected;
  selected.setBackground(pal.brush(group, QPalette::Highlight));
  selected.setForeground(pal.brush(group, QPalette::HighlightedText));
  const std::size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  const qreal x0 = margin() - horizontalScrollBar()->value();
  const std::string_view t = text();
  const QRect area = event->rect();
  for (const Shown& s : shown_) {
    const int bottom = s.y + s.rows * lineHeight_;
    if (s.y > area.bottom()) break;
    if (bottom < area.top()) continue;
    QList<QTextLayout::FormatRange> ranges;
    if (a < b) {
      const std::string_view bytes = t.substr(s.start, s.end - s.start);
      const std::size_t from = std::max(a, s.start), to = std::min(b, s.end);
      if (from < to) {
        const int u = positionOfByte(bytes, from - s.start);
        ranges.append({u, positionOfByte(bytes, to - s.start) - u, selected});
      }
    }
    s.layout->draw(&p, QPointF(x0, s.y), ranges);
    // A selected line break shows as a space's width of selection after the line.
    if (a <= s.end && b > s.end && s.line + 1 < lines_.lineCount()) {
      const QTextLine last = s.layout->lineAt(s.layout->lineCount() - 1);
      p.fillRect(QRectF(x0 + last.naturalTextWidth(), bottom - lineHeight_, fontMetrics().horizontalAdvance(QLatin1Char(' ')),
                        lineHeight_),
                 selected.background());
    }
  }
  if (focused_ && caretOn_ && a == b) {
    const QRect r = caretRect();
    if (r.isValid()) p.fillRect(r, pal.color(group, QPalette::Text));
  }
}

QRect EditView::caretRect() {
  ensureLayout();
  if (shown_.empty()) return {};
  const std::size_t line = lines_.lineOf(caret_);
  for (const Shown& s : shown_) {
    if (s.line != line) continue;
    const std::string_view bytes = text().substr(s.start, s.end - s.start);
    const int unit = positionOfByte(bytes, std::min<std::size_t>(caret_, s.end) - s.start);
    QTextLine l = s.layout->lineForTextPosition(unit);
    if (!l.isValid()) l = s.layout->lineAt(0);
    const qreal x = margin() - horizontalScrollBar()->value() + l.cursorToX(unit);
    return QRect(static_cast<int>(std::floor(x)), s.y + l.lineNumber() * lineHeight_, 1, lineHeight_);
  }
  return {};
}

std::size_t EditView::byteAt(QPoint pos) {
  ensureLayout();
  if (shown_.empty()) return 0;
  const Shown* s = &shown_.front();
  for (const Shown& x : shown_)
    if (pos.y() >= x.y) s = &x;
  const int row = std::clamp((pos.y() - s->y) / lineHeight_, 0, s->rows - 1);
  const QTextLine l = s->layout->lineAt(row);
  const int unit = l.xToCursor(pos.x() - margin() + horizontalScrollBar()->value());
  const std::string_view bytes = text().substr(s->start, s->end - s->start);
  return s->start + byteOfPosition(bytes, unit);
}

void EditView::scrollToCaret(std::size_t caretBefore) {
  ensureIndex();
  const std::size_t rows = static_cast<std::size_t>(rowsInView());
  const std::size_t line = lines_.lineOf(caret_), before = lines_.lineOf(caretBefore);
  std::size_t top = top_;
  if (line < top || line >= top + rows) {
    // A caret that was in view keeps its row on the screen (Page Down moves the view by a
    // page); else the view moves just far enough.
    if (before >= top_ && before < top_ + rows)
      top = line >= before ? top_ + (line - before) : top_ - std::min(top_, before - line);
    if (line < top) top = line;
    else if (line >= top + rows) top = line - rows + 1;
  }
  setTop(top);
  if (wrap_) return;
  updateScrollBars();
  const QRect r = caretRect();
  if (!r.isValid()) return;
  QScrollBar* h = horizontalScrollBar();
  const int width = viewport()->width();
  if (r.left() < margin()) h->setValue(h->value() - (margin() - r.left()) - width / 4);
  else if (r.right() > width - margin()) h->setValue(h->value() + (r.right() - (width - margin())) + width / 4);
}

void EditView::selectionMade() {
  caretOn_ = true;
  restartBlink();
  backend_.editSelectionChanged(this);
  viewport()->update();
}

void EditView::restartBlink() {
  caretOn_ = true;
  const int flash = QApplication::cursorFlashTime();
  if (focused_ && flash > 0) blink_.start(flash / 2, this);
  else blink_.stop();
}

void EditView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const auto at = static_cast<DWORD>(byteAt(event->position().toPoint()));
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
  caret_ = at;
  dragging_ = true;
  dragAt_ = event->position().toPoint();
  selectionMade();
}

void EditView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  dragAt_ = event->position().toPoint();
  const QRect inside = viewport()->rect();
  if (!inside.contains(dragAt_)) {
    if (!dragScroll_.isActive()) dragScroll_.start(50, this);
  } else {
    dragScroll_.stop();
  }
  caret_ = static_cast<DWORD>(byteAt(dragAt_));
  selectionMade();
}

void EditView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  dragScroll_.stop();
  publishPrimary();
  selectionMade();
}

void EditView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The run of characters between blanks: a URL, a header's value, a word.
  const std::size_t at = byteAt(event->position().toPoint());
  const std::string_view t = text();
  const std::size_t line = lines_.lineOf(at);
  const std::size_t first = lines_.lineStart(line), last = lines_.lineEnd(t, line);
  std::size_t from = std::min(at, last), to = from;
  while (from > first && !isBlank(t[from - 1])) --from;
  while (to < last && !isBlank(t[to])) ++to;
  anchor_ = static_cast<DWORD>(from);
  caret_ = static_cast<DWORD>(to);
  dragging_ = false;
  publishPrimary();
  selectionMade();
}

void EditView::publishPrimary() {
  // The X primary selection, as a selection made with the mouse gives it on Linux desktops.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (password_ || !hasSelection() || !clipboard->supportsSelection()) return;
  const std::size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  const std::string_view t = text();
  if (b > t.size()) return;
  clipboard->setText(displayText(t.substr(a, b - a)), QClipboard::Selection);
}

void EditView::contextMenuEvent(QContextMenuEvent* event) {
  backend_.editContextMenu(this, event->globalPos());
  event->accept();
}

void EditView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    caretOn_ = !caretOn_;
    if (!hasSelection()) viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
    return;
  }
  if (event->timerId() == dragScroll_.timerId()) {
    if (!dragging_) {
      dragScroll_.stop();
      return;
    }
    // The pointer held past an edge while selecting: the view follows it, a line at a time.
    if (dragAt_.y() < 0 && top_ > 0) setTop(top_ - 1);
    else if (dragAt_.y() >= viewport()->height()) setTop(top_ + 1);
    if (!wrap_) {
      QScrollBar* h = horizontalScrollBar();
      if (dragAt_.x() < 0) h->setValue(h->value() - h->singleStep());
      else if (dragAt_.x() >= viewport()->width()) h->setValue(h->value() + h->singleStep());
    }
    caret_ = static_cast<DWORD>(byteAt(dragAt_));
    selectionMade();
    return;
  }
  QAbstractScrollArea::timerEvent(event);
}

}  // namespace vl::ui::qt
