// Showing the window system's state: each mirror's changes applied to its widget (EDIT: edit_mirror.cpp).
#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "display_text.h"
#include "edit_view.h"
#include "icons.h"
#include "qt_backend_impl.h"
#include "user/inspect.h"
#include "views.h"
#include "x11_topmost.h"
#include "xhyperlink/presentation.h"

namespace vl::ui::qt {
namespace {

using vl::user::Change;

// How often a text that keeps changing is shown: often enough to read as live.
constexpr std::chrono::milliseconds kTextRefresh{50};

Qt::WindowFlags topFlags(const vl::user::WindowState& ws) {
  const DWORD s = ws.style, ex = ws.exStyle;
  Qt::WindowFlags f;
  if (ex & WS_EX_TOOLWINDOW) f = Qt::Tool;
  else if (ws.owner && !(ex & WS_EX_APPWINDOW)) f = Qt::Dialog;
  else f = Qt::Window;
  f |= Qt::CustomizeWindowHint;
  if ((s & WS_CAPTION) == WS_CAPTION) {
    f |= Qt::WindowTitleHint;
    if (s & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (s & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
    if (s & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
  } else if (!(s & (WS_THICKFRAME | WS_DLGFRAME | WS_BORDER))) {
    f |= Qt::FramelessWindowHint;
  }
  if (ws.topmost) f |= Qt::WindowStaysOnTopHint;
  return f;
}

}  // namespace

void QtBackend::applyPending(bool all) {
  if (dirty_.empty()) {
    if (topmostChanged_) keepTopmost();
    return;
  }
  std::vector<HWND> list;
  list.swap(dirty_);
  // Controls before their windows, so that a window is shown complete.
  for (int pass = 0; pass < 2; ++pass) {
    for (HWND h : list) {
      Mirror* m = mirror(h);
      if (!m || !m->dirty || !m->widget) continue;
      if ((m->kind == Kind::Top) != (pass == 1)) continue;
      if (!all && m->kind == Kind::Edit && m->dirty == Change::kChangeText) {
        // Each showing of a grown log repaints the whole view and sends it to the display,
        // which the browser's windows share; a record every millisecond must not cost that.
        const auto& shown = static_cast<EditView*>(m->widget.data())->textShownAt;
        const qint64 due = shown.isValid() ? kTextRefresh.count() - shown.elapsed() : 0;
        if (due > 0) {
          dirty_.push_back(h);
          if (!refreshTimer_->isActive()) refreshTimer_->start(static_cast<int>(due));
          continue;
        }
      }
      const unsigned changes = m->dirty;
      m->dirty = 0;
      apply(*m, changes);
    }
  }
  if (topmostChanged_) keepTopmost();
}

void QtBackend::keepTopmost() {
  topmostChanged_ = false;
  if (!topmost_) return;
  std::vector<std::uint32_t> shown;
  const auto tops = vl::user::topLevelWindows();  // top first
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    const auto ws = vl::user::windowState(*it);
    QWidget* w = widgetFor(*it);
    if (ws && ws->topmost && w && w->isVisible()) shown.push_back(static_cast<std::uint32_t>(w->winId()));
  }
  topmost_->keep(std::move(shown));
}

void QtBackend::apply(Mirror& m, unsigned changes) {
  if (m.kind == Kind::Top) applyTop(m, changes);
  else applyChild(m, changes);
}

void QtBackend::applyFont(HWND top, QWidget* widget) {
  RECT units{0, 0, 4, 8};
  if (!MapDialogRect(top, &units) || units.bottom <= 0) return;
  // A line of the dialog's font is its base height; its em is about five sixths of that.
  const int pixels = std::max(8, static_cast<int>(std::lround(units.bottom * 0.83)));
  widget->setFont(dialogFont(pixels));
}

void QtBackend::applyTop(Mirror& m, unsigned changes) {
  auto* view = static_cast<TopView*>(m.widget.data());
  const auto ws = vl::user::windowState(m.hwnd);
  if (!ws) return;
  view->applying = true;
  if (changes & (Change::kChangeStyle | Change::kChangeZOrder | Change::kChangeVisible | Change::kChangeShowState))
    topmostChanged_ = true;
  if (changes & (Change::kChangeStyle | Change::kChangeZOrder | Change::kChangeParent)) {
    const Qt::WindowFlags flags = topFlags(*ws);
    if (view->windowFlags() != flags) {
      const bool wasVisible = view->isVisible();
      view->setWindowFlags(flags);
      if (wasVisible) view->show();
    }
    if (ws->owner) {
      if (QWidget* owner = widgetFor(ws->owner)) {
        view->winId();
        owner->winId();
        if (view->windowHandle() && owner->windowHandle())
          view->windowHandle()->setTransientParent(owner->windowHandle());
      }
    }
    if (ws->isDialog && changes == kAll) applyFont(m.hwnd, view);
  }
  if (changes & Change::kChangeText) view->setWindowTitle(displayText(ws->text));
  if (changes & Change::kChangeIcon) {
    QIcon icon = qtIcon(ws->iconBig ? ws->iconBig : ws->iconSmall);
    if (ws->iconSmall && ws->iconSmall != ws->iconBig) {
      const QIcon small = qtIcon(ws->iconSmall);
      for (const QSize& s : small.availableSizes()) icon.addPixmap(small.pixmap(s));
    }
    view->setWindowIcon(icon);
  }
  if ((changes & (Change::kChangeRect | Change::kChangeStyle | Change::kChangeShowState)) &&
      ws->showState == vl::user::ShowState::Normal) {
    const QPoint pos(ws->windowRect.left, ws->windowRect.top);
    const QSize size(std::max(1, static_cast<int>(ws->clientRect.right)),
                     std::max(1, static_cast<int>(ws->clientRect.bottom)));
    if (ws->style & WS_THICKFRAME) {
      view->setMinimumSize(1, 1);
      view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      if (view->size() != size) view->resize(size);
    } else if (view->minimumSize() != size || view->maximumSize() != size) {
      view->setFixedSize(size);
    }
    if (view->pos() != pos) view->move(pos);
    view->appliedPos = pos;
    view->appliedSize = size;
    view->appliedAt.start();
  }
  if (changes & (Change::kChangeVisible | Change::kChangeStyle | Change::kChangeShowState)) {
    if (ws->visible) {
      Qt::WindowStates want = Qt::WindowNoState;
      if (ws->showState == vl::user::ShowState::Minimized) want = Qt::WindowMinimized;
      if (ws->showState == vl::user::ShowState::Maximized) want = Qt::WindowMaximized;
      if ((view->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != want) view->setWindowState(want);
      if (!view->isVisible()) {
        view->show();
        if (ws->hwnd == vl::user::activeWindow()) changes |= kActivate;
      }
    } else if (view->isVisible()) {
      view->hide();
    }
  }
  if ((changes & Change::kChangeZOrder) && view->isVisible()) {
    const auto tops = vl::user::topLevelWindows();
    if (!tops.empty() && tops.front() == m.hwnd) view->raise();
  }
  if ((changes & kActivate) && view->isVisible() && vl::user::activeWindow() == m.hwnd) {
    view->raise();
    view->activateWindow();
    activeRequested_ = m.hwnd;
    QElapsedTimer t;
    t.start();
    activeRequestedAt_ = t.msecsSinceReference();
  }
  view->applying = false;
}

void QtBackend::applyChild(Mirror& m, unsigned changes) {
  QWidget* w = m.widget;
  const HWND h = m.hwnd;
  const DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
  if (changes & (Change::kChangeRect | Change::kChangeParent | Change::kChangeStyle)) {
    RECT wr{};
    GetWindowRect(h, &wr);
    const HWND parent = GetParent(h);
    POINT origin{0, 0};
    Mirror* pm = mirror(parent);
    if (pm && pm->kind == Kind::Top) {
      ClientToScreen(parent, &origin);
    } else {
      RECT pr{};
      GetWindowRect(parent, &pr);
      origin = POINT{pr.left, pr.top};
      if (pm && pm->kind == Kind::Edit) {
        // Inside an edit, Qt's viewport is the client area.
        origin = POINT{0, 0};
        ClientToScreen(parent, &origin);
      }
    }
    w->setGeometry(wr.left - origin.x, wr.top - origin.y, std::max(0, static_cast<int>(wr.right - wr.left)),
                   std::max(0, static_cast<int>(wr.bottom - wr.top)));
  }
  if (changes & (Change::kChangeVisible | Change::kChangeStyle)) w->setVisible((style & WS_VISIBLE) != 0);
  if (changes & (Change::kChangeEnabled | Change::kChangeStyle)) w->setEnabled(!(style & WS_DISABLED));
  const bool focused = GetFocus() == h;
  if ((changes & kFocus) && focused && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);

  switch (m.kind) {
    case Kind::Edit:
      applyEdit(*static_cast<EditView*>(w), style, changes, focused);
      break;
    case Kind::Button: {
      const auto ws = vl::user::windowState(h);
      if (!ws) break;
      auto* b = static_cast<ButtonView*>(w);
      const UINT state = (ws->checked & 3u) | (ws->pushed ? BST_PUSHED : 0u);
      b->sync(style, displayText(ws->text), state, ws->defaultButton, focused);
      break;
    }
    case Kind::Static: {
      const auto ws = vl::user::windowState(h);
      if (!ws) break;
      auto* s = static_cast<StaticView*>(w);
      QIcon icon;
      if ((style & SS_TYPEMASK) == SS_ICON) icon = qtIcon(ws->controlIcon);
      s->sync(style, displayText(ws->text), icon);
      // The hyperlink's look, as window properties.
      namespace xl = vl::xhyperlink;
      const auto color = reinterpret_cast<std::uintptr_t>(GetPropA(h, xl::kPropTextColor));
      QColor c;
      if (color & xl::kColorPresent) {
        const std::uint32_t ref = xl::decodeColor(color);
        c = QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
                   static_cast<int>((ref >> 16) & 0xFF));
      }
      s->setLook(c, GetPropA(h, xl::kPropUnderline) != nullptr);
      const auto* tip = static_cast<const char*>(GetPropA(h, xl::kPropToolTip));
      s->setToolTip(tip ? displayText(tip) : QString());
      if (HANDLE cursor = GetPropA(h, xl::kPropCursor))
        s->setCursor(cursorShape(static_cast<HCURSOR>(cursor)));
      else
        s->unsetCursor();
      break;
    }
    case Kind::Top:
    case Kind::Plain:
      break;
  }
}

}  // namespace vl::ui::qt
