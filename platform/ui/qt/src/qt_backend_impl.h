// The Qt backend itself. Window system to Qt: changes are collected per window and shown on
// the loop's next wait (so a burst of changes is shown once, and nothing is shown half-made).
// Qt to window system: what the user does is queued while Qt handles its events and handed to
// the window system (user/input.h) once Qt's event handling has returned, so that no window
// procedure ever runs inside a Qt event handler.
//
// Its members live in files by job: qt_backend.cpp (life, the mirrors, the window system's
// reports), mirror.cpp (showing), edit_mirror.cpp (EDIT controls), input.cpp (the user's
// input), menu.cpp (popup menus), wait.cpp (the loop's wait).
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "user/backend.h"
#include "user/input.h"

class QMenu;
class QSocketNotifier;
class QTimer;

namespace vl::ui::qt {

class EditView;
class TopmostKeeper;

// The dialogs' font: a Latin family, whose metrics the text takes, then NanumGothic for Korean.
QFont dialogFont(int pixelSize);
// The top-level window that `hwnd` is, or is inside.
HWND topLevelOf(HWND hwnd);

class QtBackend final : public QObject, public vl::user::Backend {
 public:
  QtBackend();
  ~QtBackend() override;

  // vl::user::Backend
  std::vector<int> wait(std::optional<vl::user::Millis> deadline, std::span<const int> fds) override;
  void windowCreated(HWND hwnd) override;
  void windowDestroyed(HWND hwnd) override;
  void windowChanged(HWND hwnd, unsigned changes) override;
  void textChanged(HWND hwnd, const vl::user::TextChange& change) override;
  void focusChanged(HWND oldFocus, HWND newFocus) override;
  void activeChanged(HWND oldActive, HWND newActive) override;
  void cursorChanged(HCURSOR cursor) override;
  void messageBoxOpened(HWND box, const vl::user::MessageBoxInfo& info) override;
  UINT trackPopupMenu(HMENU menu, UINT flags, POINT screenPt, HWND owner) override;
  SIZE screenSize() override;
  void setClipboardText(std::string_view ansiText) override;

  // Shows the collected changes. A text that keeps changing (the log, while a page with many
  // frames loads) is shown at most once per kTextRefresh (mirror.cpp), unless `all` asks for
  // everything now.
  void applyPending(bool all = false);
  // Hands the queued user input to the window system; true when there was any.
  bool deliverInput();
  // Deletes every widget (uninstall).
  void dropAll();

  QWidget* widgetFor(HWND hwnd) const;
  HWND hwndOf(const QWidget* widget) const;

  // From the views: what the desktop did.
  void queue(std::function<void()> action);
  void desktopClose(HWND hwnd);
  void desktopGeometry(HWND hwnd);
  void desktopActivated(HWND hwnd);
  void desktopShowState(HWND hwnd, Qt::WindowStates states);
  void editSelectionChanged(EditView* edit);
  void editContextMenu(EditView* edit, QPoint globalPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Changes of the backend's own, beside the window system's (vl::user::Change).
  static constexpr unsigned kFocus = 1u << 30;
  static constexpr unsigned kActivate = 1u << 29;
  static constexpr unsigned kAll = 0xFFFFFFFFu;

  enum class Kind { Top, Edit, Button, Static, Plain };
  struct Mirror {
    HWND hwnd = nullptr;
    Kind kind = Kind::Plain;
    QPointer<QWidget> widget;
    unsigned dirty = 0;
  };

  Mirror* mirror(HWND hwnd);
  void markDirty(HWND hwnd, unsigned changes);
  void apply(Mirror& m, unsigned changes);
  void applyTop(Mirror& m, unsigned changes);
  void applyChild(Mirror& m, unsigned changes);
  // EDIT controls (edit_mirror.cpp).
  void applyEdit(EditView& edit, DWORD style, unsigned changes, bool focused);
  // Selections made in the views, handed to the window system.
  void deliverEditSelections();
  void applyFont(HWND top, QWidget* widget);
  QPoint toGlobal(HWND reference, POINT screenPt) const;
  POINT fromGlobal(HWND reference, QPoint global) const;
  // The window and client-area point a mouse event over `widget` at `pos` goes to.
  bool mouseTarget(QWidget* widget, QPoint pos, HWND* target, POINT* client) const;
  bool handleKey(QEvent* event);
  bool handleMouse(QWidget* widget, QEvent* event);
  void syncNotifiers(std::span<const int> fds);
  // Gives Qt a turn (paints, the desktop's requests, input, which is queued as ever) when the
  // window system has kept it waiting for long: a burst of records into a long log costs
  // milliseconds each, and the window must go on answering meanwhile.
  void answerIfKeptWaiting();
  void fillMenu(QMenu& menu, HMENU source, UINT* chosen);
  // Hands the keeper of topmost windows (X without a window manager) the ones shown now.
  void keepTopmost();

  std::unordered_map<HWND, std::unique_ptr<Mirror>> mirrors_;
  std::unordered_map<const QWidget*, HWND> byWidget_;
  std::vector<HWND> dirty_;
  std::vector<std::function<void()>> input_;
  // A mouse move waiting in input_, replaced by the next one over the same window.
  std::optional<size_t> pendingMove_;
  HWND pendingMoveTarget_ = nullptr;
  std::vector<QPointer<EditView>> selectionChanged_;
  std::map<int, QSocketNotifier*> notifiers_;
  QTimer* deadlineTimer_ = nullptr;
  QTimer* refreshTimer_ = nullptr;  // wakes the wait when a held-back text is due
  bool woken_ = false;
  QElapsedTimer lastTurn_;  // when Qt last ran its events
  bool answering_ = false;
  HWND hover_ = nullptr;
  std::vector<UINT> keysDown_;
  HWND activeRequested_ = nullptr;
  qint64 activeRequestedAt_ = 0;
  int menuDepth_ = 0;
  std::unique_ptr<TopmostKeeper> topmost_;  // null but on X
  bool topmostChanged_ = false;
};

}  // namespace vl::ui::qt
