// The widgets that show the window system's windows. Each knows its window handle and reports
// what the desktop did to it (close box, moves, activation) to the backend, which turns that
// into window-system input outside Qt's own event handling.
#pragma once

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QWidget>

#include "user/winuser.h"

namespace vl::ui::qt {

class QtBackend;

// A top-level window; the widget is the window's client area.
class TopView : public QWidget {
 public:
  TopView(QtBackend& backend, HWND hwnd);
  HWND hwnd() const { return hwnd_; }

  // The geometry this side last gave the window (frame position, client size), and when:
  // moves the desktop reports that match it, or arrive while it settles, are not news.
  QPoint appliedPos;
  QSize appliedSize;
  QElapsedTimer appliedAt;
  bool applying = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QtBackend& backend_;
  HWND hwnd_;
};

// BUTTON: push buttons, check boxes, radio buttons and group boxes, drawn by Qt from the
// window system's state; clicks are the window system's.
class ButtonView : public QWidget {
 public:
  ButtonView(HWND hwnd, QWidget* parent);
  HWND hwnd() const { return hwnd_; }
  void sync(DWORD style, const QString& text, UINT state, bool isDefault, bool focused);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HWND hwnd_;
  DWORD style_ = 0;
  QString text_;
  UINT state_ = 0;
  bool default_ = false;
  bool focused_ = false;
};

// STATIC: text, icon, frames and rectangles; a hyperlink's look comes from window properties.
class StaticView : public QWidget {
 public:
  StaticView(HWND hwnd, QWidget* parent);
  HWND hwnd() const { return hwnd_; }
  void sync(DWORD style, const QString& text, const QIcon& icon);
  // The hyperlink look: text colour (invalid: the palette's), underline, tooltip.
  void setLook(const QColor& color, bool underline);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HWND hwnd_;
  DWORD style_ = 0;
  QString text_;
  QIcon icon_;
  QColor color_;
  bool underline_ = false;
};

// Any other class: an empty area.
class PlainView : public QWidget {
 public:
  PlainView(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {}
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

}  // namespace vl::ui::qt
