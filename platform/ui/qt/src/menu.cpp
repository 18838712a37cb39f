// Popup menus: a menu of the window system shown as a QMenu, whose loop is the window system's.
#include <QApplication>
#include <QMenu>

#include "display_text.h"
#include "qt_backend_impl.h"
#include "user/inspect.h"
#include "user/loop.h"

namespace vl::ui::qt {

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

}  // namespace vl::ui::qt
