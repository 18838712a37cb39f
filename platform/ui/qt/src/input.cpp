// The user's input: Qt's key, mouse and desktop events queued for the window system, points carried over.
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "base/codepage.h"
#include "edit_view.h"
#include "keys.h"
#include "qt_backend_impl.h"
#include "user/inspect.h"
#include "views.h"

namespace vl::ui::qt {
namespace {

// How long moves the desktop reports after this side placed a window are taken as the
// desktop settling it (frame extents arriving, the placement being carried out).
constexpr int kSettleMs = 500;

}  // namespace

HWND topLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
    HWND parent = GetParent(hwnd);
    if (!parent) break;
    hwnd = parent;
  }
  return hwnd;
}

// ---------------------------------------------------------------------------------------------
// Coordinates: the window system's screen and Qt's can differ by the desktop's frames, so
// points are carried over through the top-level window's client area.

QPoint QtBackend::toGlobal(HWND reference, POINT pt) const {
  const HWND top = topLevelOf(reference);
  QWidget* w = widgetFor(top);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  if (!w) return QPoint(pt.x, pt.y);
  return w->mapToGlobal(QPoint(0, 0)) + QPoint(pt.x - origin.x, pt.y - origin.y);
}

POINT QtBackend::fromGlobal(HWND reference, QPoint global) const {
  const HWND top = topLevelOf(reference);
  QWidget* w = widgetFor(top);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  if (!w) return POINT{global.x(), global.y()};
  const QPoint local = global - w->mapToGlobal(QPoint(0, 0));
  return POINT{origin.x + local.x(), origin.y + local.y()};
}

bool QtBackend::mouseTarget(QWidget* widget, QPoint pos, HWND* target, POINT* client) const {
  const HWND h = hwndOf(widget);
  if (!h) return false;
  *target = h;
  const QPoint global = widget->mapToGlobal(pos);
  POINT screen = fromGlobal(h, global);
  ScreenToClient(h, &screen);
  *client = screen;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The user's input.

void QtBackend::queue(std::function<void()> action) {
  input_.push_back(std::move(action));
  pendingMove_.reset();
}

bool QtBackend::deliverInput() {
  deliverEditSelections();
  if (input_.empty()) return false;
  std::vector<std::function<void()>> actions;
  actions.swap(input_);
  pendingMove_.reset();
  for (auto& a : actions) a();
  return true;
}

void QtBackend::desktopClose(HWND hwnd) {
  queue([hwnd] {
    if (IsWindow(hwnd)) vl::user::input::closeBox(hwnd);
  });
}

void QtBackend::desktopGeometry(HWND hwnd) {
  Mirror* m = mirror(hwnd);
  if (!m || m->kind != Kind::Top || !m->widget) return;
  auto* v = static_cast<TopView*>(m->widget.data());
  if (!v->isVisible() || (v->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
    return;
  const QPoint pos = v->pos();
  const QSize size = v->size();
  if (pos == v->appliedPos && size == v->appliedSize) return;
  if (v->appliedAt.isValid() && v->appliedAt.elapsed() < kSettleMs) {
    // Still settling; look again once it has, so that where the desktop finally put the
    // window is not lost.
    QPointer<TopView> guard(v);
    QTimer::singleShot(kSettleMs, this, [this, guard, hwnd] {
      if (guard) desktopGeometry(hwnd);
    });
    return;
  }
  queue([hwnd, pos, size] {
    RECT wr{}, cr{};
    if (!GetWindowRect(hwnd, &wr) || !GetClientRect(hwnd, &cr)) return;
    const int extraW = (wr.right - wr.left) - cr.right, extraH = (wr.bottom - wr.top) - cr.bottom;
    const RECT r{pos.x(), pos.y(), pos.x() + size.width() + extraW, pos.y() + size.height() + extraH};
    if (r.left != wr.left || r.top != wr.top || r.right != wr.right || r.bottom != wr.bottom)
      vl::user::input::desktopSetRect(hwnd, r, false);
  });
  v->appliedPos = pos;
  v->appliedSize = size;
}

void QtBackend::desktopActivated(HWND hwnd) {
  QElapsedTimer t;
  t.start();
  // The desktop confirming an older request while a newer one is on its way is no news.
  if (activeRequested_ && activeRequested_ != hwnd && t.msecsSinceReference() - activeRequestedAt_ < kSettleMs) return;
  queue([hwnd] {
    if (!IsWindow(hwnd) || vl::user::activeWindow() == hwnd) return;
    // A window disabled under a modal box hands the activation to the box.
    HWND target = IsWindowEnabled(hwnd) ? hwnd : GetLastActivePopup(hwnd);
    if (target && target != vl::user::activeWindow()) vl::user::input::desktopActivate(target);
  });
}

void QtBackend::desktopShowState(HWND hwnd, Qt::WindowStates states) {
  queue([hwnd, states] {
    if (!IsWindow(hwnd)) return;
    if (states & Qt::WindowMinimized) {
      if (!IsIconic(hwnd)) vl::user::input::desktopShowState(hwnd, SW_MINIMIZE);
    } else if (states & Qt::WindowMaximized) {
      if (!IsZoomed(hwnd)) vl::user::input::desktopShowState(hwnd, SW_MAXIMIZE);
    } else if (IsIconic(hwnd) || IsZoomed(hwnd)) {
      vl::user::input::desktopShowState(hwnd, SW_RESTORE);
    }
  });
}

bool QtBackend::handleKey(QEvent* event) {
  auto* ke = static_cast<QKeyEvent*>(event);
  const UINT vk = virtualKey(ke->key(), ke->modifiers());
  if (event->type() == QEvent::KeyPress) {
    if (vk) {
      if (std::find(keysDown_.begin(), keysDown_.end(), vk) == keysDown_.end()) keysDown_.push_back(vk);
      queue([vk] { vl::user::input::keyDown(vk); });
    } else if (!ke->text().isEmpty()) {
      const std::string ansi = vl::base::utf16ToAnsi(std::u16string_view(
          reinterpret_cast<const char16_t*>(ke->text().utf16()), static_cast<size_t>(ke->text().size())));
      if (!ansi.empty() && static_cast<unsigned char>(ansi[0]) >= 0x20)
        queue([ansi] { vl::user::input::typeText(ansi); });
    }
  } else if (!ke->isAutoRepeat() && vk) {
    keysDown_.erase(std::remove(keysDown_.begin(), keysDown_.end(), vk), keysDown_.end());
    queue([vk] { vl::user::input::keyUp(vk); });
  }
  return true;
}

bool QtBackend::handleMouse(QWidget* widget, QEvent* event) {
  const HWND h = hwndOf(widget);
  if (!h) return false;
  Mirror* m = mirror(h);
  if (!m || !m->widget) return false;
  // The edit's scroll bars are its frame, which Qt runs itself.
  for (QWidget* w = widget; w && w != m->widget; w = w->parentWidget())
    if (qobject_cast<QScrollBar*>(w)) return false;
  if (event->type() == QEvent::Leave) {
    if (widget == m->widget ||
        (m->kind == Kind::Edit && widget == static_cast<EditView*>(m->widget.data())->viewport())) {
      queue([h] {
        if (IsWindow(h)) vl::user::input::mouseLeave(h);
      });
      if (hover_ == h) hover_ = nullptr;
    }
    return false;
  }
  auto* me = static_cast<QMouseEvent*>(event);
  const HWND top = topLevelOf(h);
  if (!IsWindowEnabled(top)) {
    // The owner of a modal box: a click brings the box forward, and nothing else happens.
    if (event->type() == QEvent::MouseButtonPress) {
      queue([top] {
        HWND popup = GetLastActivePopup(top);
        if (popup && popup != top && IsWindow(popup)) vl::user::input::desktopActivate(popup);
      });
    }
    return true;
  }
  HWND target = nullptr;
  POINT client{};
  if (!mouseTarget(widget, me->position().toPoint(), &target, &client)) return false;
  const bool qtHandles = m->kind == Kind::Edit;
  vl::user::input::Button button = vl::user::input::Button::Left;
  if (me->button() == Qt::RightButton) button = vl::user::input::Button::Right;
  else if (me->button() == Qt::MiddleButton) button = vl::user::input::Button::Middle;
  switch (event->type()) {
    case QEvent::MouseMove: {
      hover_ = target;
      auto move = [target, client] {
        if (IsWindow(target)) vl::user::input::mouseMove(target, client);
      };
      if (pendingMove_ && pendingMoveTarget_ == target && *pendingMove_ + 1 == input_.size()) {
        input_[*pendingMove_] = move;
      } else {
        queue(move);
        pendingMove_ = input_.size() - 1;
        pendingMoveTarget_ = target;
      }
      return !qtHandles;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      queue([target, client, button] {
        if (IsWindow(target)) vl::user::input::mouseButton(target, client, button, true);
      });
      return !qtHandles;
    case QEvent::MouseButtonRelease: {
      queue([target, client, button] {
        if (IsWindow(target)) vl::user::input::mouseButton(target, client, button, false);
      });
      // The desktop's own window menu cannot carry the program's entries, so a right click on
      // the window's empty area (or a plain label) opens the window system's system menu.
      const bool emptyArea =
          m->kind == Kind::Top || m->kind == Kind::Plain ||
          (m->kind == Kind::Static && !(GetWindowLongA(target, GWL_STYLE) & SS_NOTIFY));
      if (button == vl::user::input::Button::Right && emptyArea && (GetWindowLongA(top, GWL_STYLE) & WS_SYSMENU)) {
        POINT screen = client;
        ClientToScreen(target, &screen);
        queue([top, screen] {
          if (IsWindow(top) && IsWindowEnabled(top))
            PostMessageA(top, WM_SYSCOMMAND, SC_MOUSEMENU, MAKELPARAM(screen.x, screen.y));
        });
      }
      return !qtHandles;
    }
    default:
      return false;
  }
}

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (!w || !hwndOf(w) || menuDepth_ > 0) return false;
      if (event->type() == QEvent::ShortcutOverride) {
        // Every key is the window system's; no Qt shortcut takes one.
        event->accept();
        return true;
      }
      return handleKey(event);
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Leave: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (!w) return false;
      return handleMouse(w, event);
    }
    case QEvent::WindowDeactivate: {
      // Keys held when the window lost the keyboard are let go, or the window system would
      // see Alt held for ever.
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->isWindow() && hwndOf(w) && !keysDown_.empty()) {
        for (UINT vk : keysDown_) queue([vk] { vl::user::input::keyUp(vk); });
        keysDown_.clear();
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace vl::ui::qt
