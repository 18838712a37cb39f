// The Qt backend's life, its table of mirrors and the window system's reports, and installing it.
#include "ui_qt/qt_backend.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

#include "edit_view.h"
#include "icons.h"
#include "qt_backend_impl.h"
#include "runtime_dir.h"
#include "start_watch.h"
#include "user/inspect.h"
#include "views.h"
#include "x11_topmost.h"

namespace vl::ui::qt {
namespace {

using vl::user::Change;

// The longest the window system may keep Qt from its events before Qt gets a turn.
constexpr std::chrono::milliseconds kAnswerWithin{20};

// Set only when install() made the QApplication itself; one that already existed stays null here
// and is not deleted by uninstall().
QApplication* g_ownApp = nullptr;
std::shared_ptr<QtBackend> g_backend;

}  // namespace

// Takes pixels, not points, so the result does not vary with the screen's DPI setting.
QFont dialogFont(int pixelSize) {
  QFont f;
  // Korean glyphs only in the second family; the first gives Latin text its metrics.
  f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("NanumGothic")});
  f.setPixelSize(pixelSize);
  return f;
}

// ---------------------------------------------------------------------------------------------
// The mirrors.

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
  // Only top-level widgets are deleted by hand, as their controls are Qt children and go with
  // them. QPointer turns null if one of them is already gone.
  std::vector<QPointer<QWidget>> tops;
  for (auto& [h, m] : mirrors_)
    if (m->kind == Kind::Top) tops.push_back(m->widget);
  // The maps are emptied before any widget is deleted, so a lookup made by Qt during the deletion
  // finds no half-dead mirror.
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

// Climbs from an inner widget, such as an edit's scroll bar, to the nearest mirrored one. It stops
// at a window boundary, so a Qt popup is not taken for the window that it is parented to.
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
  // The handle enters the list when its bits go from none to some, and later changes just join the
  // bits. A text change followed by a move gives one entry carrying both.
  if (!m->dirty) dirty_.push_back(hwnd);
  m->dirty |= changes;
}

// ---------------------------------------------------------------------------------------------
// The window system's reports.

void QtBackend::windowCreated(HWND hwnd) {
  const auto ws = vl::user::windowState(hwnd);
  // A window that belongs elsewhere gets no widget, and a repeated report does not replace an
  // existing mirror.
  if (!ws || ws->foreign || mirror(hwnd)) return;
  auto m = std::make_unique<Mirror>();
  m->hwnd = hwnd;
  if ((ws->style & WS_CHILD) && ws->parent) {
    Mirror* p = mirror(ws->parent);
    // Without a parent widget there is nowhere to put the child, so it stays unmirrored, and so do
    // its own children.
    if (!p || !p->widget) return;
    QWidget* parent = p->widget;
    // An edit's children go into its viewport, which applyChild() takes as their origin.
    if (auto* edit = dynamic_cast<EditView*>(parent)) parent = edit->viewport();
    // Window class names ignore case, so "EDIT" and "Edit" must match alike.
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
      // Without tracking, Qt reports moves only while a button is held, and hovering would go
      // unseen.
      w->setMouseTracking(true);
    }
    // An explicit hide also keeps the child from appearing along with its parent before its own
    // state has been applied.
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
  // The widget has no position, text or visibility from the window yet; the next applyPending()
  // supplies them.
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
  // The edit view takes each change at once and in order; the dirty mark only decides when the
  // result is shown.
  if (m && m->kind == Kind::Edit && m->widget) static_cast<EditView*>(m->widget.data())->textChanged(change);
  markDirty(hwnd, Change::kChangeText);
  answerIfKeptWaiting();
}

void QtBackend::answerIfKeptWaiting() {
  // Safe inside a window procedure: Qt's handlers here only queue what the user does for the
  // next wait, and paint from the window system's state, which is whole between its calls.
  // Changes are not shown from here (nothing half-made is shown); the next wait shows them.
  if (answering_ || (lastTurn_.isValid() && lastTurn_.elapsed() < kAnswerWithin.count())) return;
  // Qt's handlers may change text again and come back here; the flag keeps that from nesting
  // another round of events.
  answering_ = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  lastTurn_.start();
  answering_ = false;
}

void QtBackend::focusChanged(HWND oldFocus, HWND newFocus) {
  // Both are marked, but applyChild() moves Qt's focus just to the one that holds it at that time.
  // Several focus changes between two waits thus end in a single move.
  markDirty(oldFocus, kFocus);
  markDirty(newFocus, kFocus);
}

// The window losing activation needs no mark, since activating the new one takes it away.
void QtBackend::activeChanged(HWND, HWND newActive) { markDirty(newActive, kActivate); }

void QtBackend::cursorChanged(HCURSOR cursor) {
  Mirror* m = mirror(hover_);
  if (!m || !m->widget) return;
  QWidget* w = m->widget;
  if (m->kind == Kind::Edit) w = static_cast<EditView*>(w)->viewport();
  w->setCursor(cursorShape(cursor));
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
// Installing.

void install(int& argc, char** argv, std::function<void(const std::string& reason)> cannotStart) {
  // A second call changes nothing.
  if (g_backend) return;
  if (!QApplication::instance()) {
    // Both live just for this block, while the QApplication is being constructed; nothing of them
    // remains once it is up.
    StartRuntimeDir runtime;
    StartWatch watch([&runtime, cannotStart = std::move(cannotStart)](const std::string& reason) {
      runtime.remove();  // the process ends in there
      if (cannotStart) cannotStart(reason);
    });
    g_ownApp = new QApplication(argc, argv);
  }
  // The window system decides when the program ends, not Qt on seeing its last window close.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(dialogFont(11));
  g_backend = std::make_shared<QtBackend>();
  // Set on the application, so events for every widget pass through the filter, including those
  // created later.
  qApp->installEventFilter(g_backend.get());
  vl::user::setBackend(g_backend);
}

void uninstall() {
  if (!g_backend) return;
  // Detached first, so no reports reach the backend while it is taken apart.
  vl::user::setBackend(nullptr);
  qApp->removeEventFilter(g_backend.get());
  // Done explicitly because another holder of the shared pointer could keep the backend alive, and
  // its widgets must go before the QApplication does.
  g_backend->dropAll();
  g_backend.reset();
  delete g_ownApp;
  g_ownApp = nullptr;
}

bool installed() { return g_backend != nullptr; }

QWidget* widgetFor(HWND hwnd) { return g_backend ? g_backend->widgetFor(hwnd) : nullptr; }

// Brings the screen fully up to date, ignoring the text refresh delay. The second pass shows what
// Qt's events changed in between.
void settle() {
  if (!g_backend) return;
  g_backend->applyPending(true);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  g_backend->applyPending(true);
}

}  // namespace vl::ui::qt
