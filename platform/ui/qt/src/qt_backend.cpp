#include "ui_qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/codepage.h"
#include "display_text.h"
#include "edit_view.h"
#include "icons.h"
#include "keys.h"
#include "qt_backend_impl.h"
#include "runtime_dir.h"
#include "start_watch.h"
#include "user/inspect.h"
#include "user/loop.h"
#include "views.h"
#include "x11_topmost.h"
#include "xhyperlink/presentation.h"

namespace vl::ui::qt {
namespace {

using vl::user::Change;

// Changes of our own, beside the window system's.
constexpr unsigned kFocus = 1u << 30;
constexpr unsigned kActivate = 1u << 29;
constexpr unsigned kAll = 0xFFFFFFFFu;
// How often a text that keeps changing is shown: often enough to read as live.
constexpr std::chrono::milliseconds kTextRefresh{50};
// The longest the window system may keep Qt from its events before Qt gets a turn.
constexpr std::chrono::milliseconds kAnswerWithin{20};

// How long moves the desktop reports after this side placed a window are taken as the
// desktop settling it (frame extents arriving, the placement being carried out).
constexpr int kSettleMs = 500;

QApplication* g_ownApp = nullptr;
std::shared_ptr<QtBackend> g_backend;

QFont dialogFont(int pixelSize) {
  QFont f;
  // Korean glyphs only in the second family; the first gives Latin text its metrics.
  f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("NanumGothic")});
  f.setPixelSize(pixelSize);
  return f;
}

Qt::CursorShape cursorShape(const std::string& name) {
  if (name == "hand") return Qt::PointingHandCursor;
  if (name == "ibeam") return Qt::IBeamCursor;
  if (name == "wait") return Qt::WaitCursor;
  if (name == "appstarting") return Qt::BusyCursor;
  if (name == "cross") return Qt::CrossCursor;
  if (name == "uparrow") return Qt::UpArrowCursor;
  if (name == "sizeall") return Qt::SizeAllCursor;
  if (name == "sizenwse") return Qt::SizeFDiagCursor;
  if (name == "sizenesw") return Qt::SizeBDiagCursor;
  if (name == "sizewe") return Qt::SizeHorCursor;
  if (name == "sizens") return Qt::SizeVerCursor;
  if (name == "no") return Qt::ForbiddenCursor;
  if (name == "help") return Qt::WhatsThisCursor;
  return Qt::ArrowCursor;
}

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

HWND topLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) {
    HWND parent = GetParent(hwnd);
    if (!parent) break;
    hwnd = parent;
  }
  return hwnd;
}

std::vector<int> readable(std::span<const int> fds) {
  std::vector<pollfd> p;
  p.reserve(fds.size());
  for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
  std::vector<int> ready;
  if (p.empty()) return ready;
  int n;
  do n = ::poll(p.data(), p.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n > 0)
    for (const pollfd& e : p)
      if (e.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready.push_back(e.fd);
  return ready;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QtBackend::QtBackend() {
  deadlineTimer_ = new QTimer(this);
  deadlineTimer_->setSingleShot(true);
  deadlineTimer_->setTimerType(Qt::PreciseTimer);
  connect(deadlineTimer_, &QTimer::timeout, this, [this] { woken_ = true; });
  refreshTimer_ = new QTimer(this);
  refreshTimer_->setSingleShot(true);
  connect(refreshTimer_, &QTimer::timeout, this, [this] { woken_ = true; });
  topmost_ = TopmostKeeper::forQtDisplay();
}

QtBackend::~QtBackend() {
  dropAll();
  topmost_.reset();
}

void QtBackend::dropAll() {
  for (auto& [fd, n] : notifiers_) delete n;
  notifiers_.clear();
  std::vector<QPointer<QWidget>> tops;
  for (auto& [h, m] : mirrors_)
    if (m->kind == Kind::Top) tops.push_back(m->widget);
  byWidget_.clear();
  mirrors_.clear();
  for (auto& t : tops) delete t.data();
  dirty_.clear();
  input_.clear();
  pendingMove_.reset();
  selectionChanged_.clear();
}

QtBackend::Mirror* QtBackend::mirror(HWND hwnd) {
  auto it = mirrors_.find(hwnd);
  return it == mirrors_.end() ? nullptr : it->second.get();
}

QWidget* QtBackend::widgetFor(HWND hwnd) const {
  auto it = mirrors_.find(hwnd);
  return it == mirrors_.end() ? nullptr : it->second->widget.data();
}

HWND QtBackend::hwndOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    auto it = byWidget_.find(w);
    if (it != byWidget_.end()) return it->second;
    if (w->isWindow()) break;
  }
  return nullptr;
}

void QtBackend::markDirty(HWND hwnd, unsigned changes) {
  Mirror* m = mirror(hwnd);
  if (!m || !changes) return;
  if (!m->dirty) dirty_.push_back(hwnd);
  m->dirty |= changes;
}

// ---------------------------------------------------------------------------------------------
// The window system's reports.

void QtBackend::windowCreated(HWND hwnd) {
  const auto ws = vl::user::windowState(hwnd);
  if (!ws || ws->foreign || mirror(hwnd)) return;
  auto m = std::make_unique<Mirror>();
  m->hwnd = hwnd;
  if ((ws->style & WS_CHILD) && ws->parent) {
    Mirror* p = mirror(ws->parent);
    if (!p || !p->widget) return;
    QWidget* parent = p->widget;
    if (auto* edit = dynamic_cast<EditView*>(parent)) parent = edit->viewport();
    const QString cls = QString::fromLatin1(ws->className.c_str()).toLower();
    QWidget* w;
    if (cls == QLatin1String("edit")) {
      m->kind = Kind::Edit;
      w = new EditView(*this, hwnd, parent);
    } else if (cls == QLatin1String("button")) {
      m->kind = Kind::Button;
      w = new ButtonView(hwnd, parent);
    } else if (cls == QLatin1String("static")) {
      m->kind = Kind::Static;
      w = new StaticView(hwnd, parent);
    } else {
      m->kind = Kind::Plain;
      w = new PlainView(hwnd, parent);
      w->setMouseTracking(true);
    }
    w->setVisible(false);
    m->widget = w;
  } else {
    m->kind = Kind::Top;
    auto* top = new TopView(*this, hwnd);
    top->setFont(QApplication::font());
    m->widget = top;
  }
  byWidget_[m->widget.data()] = hwnd;
  if (m->kind == Kind::Edit) byWidget_[static_cast<EditView*>(m->widget.data())->viewport()] = hwnd;
  mirrors_[hwnd] = std::move(m);
  markDirty(hwnd, kAll);
}

void QtBackend::windowDestroyed(HWND hwnd) {
  auto it = mirrors_.find(hwnd);
  if (it == mirrors_.end()) return;
  std::unique_ptr<Mirror> m = std::move(it->second);
  mirrors_.erase(it);
  if (hover_ == hwnd) hover_ = nullptr;
  if (pendingMoveTarget_ == hwnd) pendingMove_.reset();
  for (auto i = byWidget_.begin(); i != byWidget_.end();) {
    if (i->second == hwnd) i = byWidget_.erase(i);
    else ++i;
  }
  if (m->kind == Kind::Top) topmostChanged_ = true;
  // Children went first, so this deletes nothing that another mirror still holds.
  delete m->widget.data();
}

void QtBackend::windowChanged(HWND hwnd, unsigned changes) { markDirty(hwnd, changes); }

void QtBackend::textChanged(HWND hwnd, const vl::user::TextChange& change) {
  Mirror* m = mirror(hwnd);
  if (m && m->kind == Kind::Edit && m->widget) static_cast<EditView*>(m->widget.data())->textChanged(change);
  markDirty(hwnd, Change::kChangeText);
  answerIfKeptWaiting();
}

void QtBackend::answerIfKeptWaiting() {
  // Safe inside a window procedure: Qt's handlers here only queue what the user does for the
  // next wait, and paint from the window system's state, which is whole between its calls.
  // Changes are not shown from here (nothing half-made is shown); the next wait shows them.
  if (answering_ || (lastTurn_.isValid() && lastTurn_.elapsed() < kAnswerWithin.count())) return;
  answering_ = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  lastTurn_.start();
  answering_ = false;
}

void QtBackend::focusChanged(HWND oldFocus, HWND newFocus) {
  markDirty(oldFocus, kFocus);
  markDirty(newFocus, kFocus);
}

void QtBackend::activeChanged(HWND, HWND newActive) { markDirty(newActive, kActivate); }

void QtBackend::cursorChanged(HCURSOR cursor) {
  Mirror* m = mirror(hover_);
  if (!m || !m->widget) return;
  QWidget* w = m->widget;
  if (m->kind == Kind::Edit) w = static_cast<EditView*>(w)->viewport();
  w->setCursor(cursorShape(vl::user::standardCursorName(cursor)));
}

void QtBackend::messageBoxOpened(HWND box, const vl::user::MessageBoxInfo&) {
  // The box is a window of the window system like any other; it only has to come up now,
  // in front of its owner, before its modal loop waits.
  markDirty(box, kActivate);
}

SIZE QtBackend::screenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return Backend::screenSize();
  const QSize s = screen->size();
  return SIZE{s.width(), s.height()};
}

// ---------------------------------------------------------------------------------------------
// Showing the window system's state.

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
        c = QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF), static_cast<int>((ref >> 16) & 0xFF));
      }
      s->setLook(c, GetPropA(h, xl::kPropUnderline) != nullptr);
      const auto* tip = static_cast<const char*>(GetPropA(h, xl::kPropToolTip));
      s->setToolTip(tip ? displayText(tip) : QString());
      if (HANDLE cursor = GetPropA(h, xl::kPropCursor))
        s->setCursor(cursorShape(vl::user::standardCursorName(static_cast<HCURSOR>(cursor))));
      else
        s->unsetCursor();
      break;
    }
    case Kind::Top:
    case Kind::Plain:
      break;
  }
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
    if (widget == m->widget || (m->kind == Kind::Edit && widget == static_cast<EditView*>(m->widget.data())->viewport())) {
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

// ---------------------------------------------------------------------------------------------
// Menus.

void QtBackend::fillMenu(QMenu& menu, HMENU source, UINT* chosen) {
  for (const vl::user::MenuItemState& item : vl::user::menuItems(source)) {
    if (item.flags & MF_SEPARATOR) {
      menu.addSeparator();
      continue;
    }
    if (item.flags & MF_POPUP) {
      QMenu* sub = menu.addMenu(displayText(item.text));
      fillMenu(*sub, item.popup, chosen);
      sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      continue;
    }
    QAction* a = menu.addAction(displayText(item.text));
    a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.flags & MF_CHECKED) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    if (item.flags & MF_DEFAULT) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
    const auto id = static_cast<UINT>(item.id);
    connect(a, &QAction::triggered, this, [this, chosen, id] {
      *chosen = id;
      woken_ = true;
    });
  }
}

UINT QtBackend::trackPopupMenu(HMENU source, UINT, POINT screenPt, HWND owner) {
  applyPending();
  QMenu menu;
  menu.setFont(widgetFor(topLevelOf(owner)) ? widgetFor(topLevelOf(owner))->font() : QApplication::font());
  UINT chosen = 0;
  fillMenu(menu, source, &chosen);
  if (menu.isEmpty()) return 0;
  bool open = true;
  connect(&menu, &QMenu::aboutToHide, this, [this, &open] {
    open = false;
    woken_ = true;
  });
  menu.popup(toGlobal(owner, screenPt));
  // The menu's own loop is the window system's loop: timers and the browser's pipe are
  // served while it is open, as they are under a Windows menu. A quit ends the menu and stays
  // posted for the loop outside (else the wait, which a posted quit always ends, would spin).
  ++menuDepth_;
  MSG quit;
  while (open && IsWindow(owner) && !PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
    vl::user::waitOnce();
    if (open) vl::user::dispatchPending();
  }
  --menuDepth_;
  if (menu.isVisible()) menu.hide();
  // The pick's triggered signal follows the menu's hiding in the same event.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return chosen;
}

// ---------------------------------------------------------------------------------------------
// The loop's one wait.

void QtBackend::syncNotifiers(std::span<const int> fds) {
  for (auto it = notifiers_.begin(); it != notifiers_.end();) {
    if (std::find(fds.begin(), fds.end(), it->first) == fds.end()) {
      delete it->second;
      it = notifiers_.erase(it);
    } else {
      ++it;
    }
  }
  for (int fd : fds) {
    auto it = notifiers_.find(fd);
    if (it == notifiers_.end()) {
      auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(n, &QSocketNotifier::activated, this, [this, n] {
        // Level-triggered: quiet until the next wait, when the window system has read.
        n->setEnabled(false);
        woken_ = true;
      });
      notifiers_[fd] = n;
    } else {
      it->second->setEnabled(true);
    }
  }
}

std::vector<int> QtBackend::wait(std::optional<vl::user::Millis> deadline, std::span<const int> fds) {
  applyPending();
  syncNotifiers(fds);
  woken_ = false;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastTurn_.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool delivered = deliverInput();
    std::vector<int> ready = readable(fds);
    if (delivered || !ready.empty() || woken_) return ready;
    if (deadline) {
      const auto left = (*deadline - clock().now()).count();
      if (left <= 0) return ready;
      deadlineTimer_->start(static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000)));
    }
    applyPending();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    lastTurn_.start();
    deadlineTimer_->stop();
  }
}

// ---------------------------------------------------------------------------------------------

void install(int& argc, char** argv, std::function<void(const std::string& reason)> cannotStart) {
  if (g_backend) return;
  if (!QApplication::instance()) {
    StartRuntimeDir runtime;
    StartWatch watch([&runtime, cannotStart = std::move(cannotStart)](const std::string& reason) {
      runtime.remove();  // the process ends in there
      if (cannotStart) cannotStart(reason);
    });
    g_ownApp = new QApplication(argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(dialogFont(11));
  g_backend = std::make_shared<QtBackend>();
  qApp->installEventFilter(g_backend.get());
  vl::user::setBackend(g_backend);
}

void uninstall() {
  if (!g_backend) return;
  vl::user::setBackend(nullptr);
  qApp->removeEventFilter(g_backend.get());
  g_backend->dropAll();
  g_backend.reset();
  delete g_ownApp;
  g_ownApp = nullptr;
}

bool installed() { return g_backend != nullptr; }

QWidget* widgetFor(HWND hwnd) { return g_backend ? g_backend->widgetFor(hwnd) : nullptr; }

void settle() {
  if (!g_backend) return;
  g_backend->applyPending(true);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  g_backend->applyPending(true);
}

}  // namespace vl::ui::qt
