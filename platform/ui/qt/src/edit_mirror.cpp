// The Qt backend's side of EDIT controls: the window system's text, selection and styles shown
// in an EditView, the view's selections and menu handed back, and the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "display_text.h"
#include "edit_view.h"
#include "qt_backend_impl.h"
#include "user/inspect.h"

namespace vl::ui::qt {

using vl::user::Change;

void QtBackend::applyEdit(EditView& e, DWORD style, unsigned changes, bool focused) {
  if (changes & Change::kChangeStyle) e.setEditStyle(style, static_cast<DWORD>(GetWindowLongA(e.hwnd(), GWL_EXSTYLE)));
  e.setFocused(focused);
  if (changes & Change::kChangeText) e.showText();
  if (changes & (Change::kChangeText | Change::kChangeControl | Change::kChangeCaret))
    e.showSelection((changes & Change::kChangeCaret) != 0);
}

void QtBackend::deliverEditSelections() {
  // Sent, not posted: the offsets are of the text as it is now, and a posted message could
  // meet a text that has grown at the front since. This runs outside Qt's event handling.
  std::vector<QPointer<EditView>> changed;
  changed.swap(selectionChanged_);
  for (auto& p : changed) {
    EditView* e = p.data();
    if (!e || !byWidget_.count(e)) continue;
    const HWND h = e->hwnd();
    const auto now = vl::user::editSelection(h);
    if (!now || (now->anchor == e->anchor() && now->caret == e->caret())) continue;
    const DWORD anchor = e->anchor(), caret = e->caret();
    input_.push_back([h, anchor, caret] {
      if (IsWindow(h)) SendMessageA(h, EM_SETSEL, anchor, caret);
    });
  }
}

void QtBackend::editSelectionChanged(EditView* edit) {
  for (auto& p : selectionChanged_)
    if (p.data() == edit) return;
  selectionChanged_.emplace_back(edit);
}

void QtBackend::editContextMenu(EditView* edit, QPoint globalPos) {
  // The edit control's own menu, limited to what a read-only log offers; both go to the window
  // system, which owns the selection and the copy.
  const HWND h = edit->hwnd();
  auto* menu = new QMenu(edit);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* copy = menu->addAction(QStringLiteral("&Copy"));
  copy->setEnabled(edit->hasSelection());
  connect(copy, &QAction::triggered, this, [this, h] {
    queue([h] {
      if (IsWindow(h)) PostMessageA(h, WM_COPY, 0, 0);
    });
  });
  menu->addSeparator();
  QAction* all = menu->addAction(QStringLiteral("Select &All"));
  connect(all, &QAction::triggered, this, [this, h] {
    queue([h] {
      if (IsWindow(h)) PostMessageA(h, EM_SETSEL, 0, static_cast<LPARAM>(-1));
    });
  });
  menu->popup(globalPos);
}

void QtBackend::setClipboardText(std::string_view ansiText) {
  QGuiApplication::clipboard()->setText(displayText(ansiText), QClipboard::Clipboard);
}

}  // namespace vl::ui::qt
