/*
 * Turns desktop events on a top-level widget into calls on the backend, and paints buttons and
 * statics from copies of the window system's state. The sync() and setLook() methods store that
 * state and ask for a repaint; paintEvent() then picks the drawing by the style's type bits. The
 * backend has to set TopView::applying around its own changes to a top-level widget, or they can
 * be reported back to it as the desktop's.
 */
#include "views.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QWindowStateChangeEvent>

#include "qt_backend_impl.h"

namespace vl::ui::qt {

// ---------------------------------------------------------------------------------------------

TopView::TopView(QtBackend& backend, HWND hwnd) : QWidget(nullptr), backend_(backend), hwnd_(hwnd) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Without this, closing the last visible window could make Qt quit the application by itself.
  setAttribute(Qt::WA_QuitOnClose, false);
  setAutoFillBackground(true);
  setMouseTracking(true);
}

// Ignoring the event keeps Qt from hiding the widget before the window system has answered.
void TopView::closeEvent(QCloseEvent* event) {
  // The close box (or the desktop's Close): the window system decides, as SC_CLOSE.
  event->ignore();
  backend_.desktopClose(hwnd_);
}

void TopView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Spontaneous events come from the desktop, not from a move() or setGeometry() in this process;
  // applying also stops those the desktop sends back while the backend is setting the geometry.
  if (event->spontaneous() && !applying) backend_.desktopGeometry(hwnd_);
}

void TopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->spontaneous() && !applying) backend_.desktopGeometry(hwnd_);
}

void TopView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // There is no spontaneous() test here, so applying alone keeps the backend's own state changes
  // from being reported.
  if (event->type() == QEvent::WindowStateChange && !applying) backend_.desktopShowState(hwnd_, windowState());
}

bool TopView::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && event->spontaneous()) backend_.desktopActivated(hwnd_);
  return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------

ButtonView::ButtonView(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
  setMouseTracking(true);
}

void ButtonView::sync(DWORD style, const QString& text, UINT state, bool isDefault, bool focused) {
  style_ = style;
  text_ = text;
  state_ = state;
  default_ = isDefault;
  focused_ = focused;
  update();
}

void ButtonView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton opt;
  opt.initFrom(this);
  opt.text = text_;
  // initFrom() took the focus flag from Qt's focus; the window system's focus replaces it.
  opt.state &= ~QStyle::State_HasFocus;
  if (focused_) opt.state |= QStyle::State_HasFocus;
  const DWORD type = style_ & BS_TYPEMASK;
  // The low two bits hold the check state and BST_PUSHED is a separate bit: state 5 is checked (1)
  // and pushed (4) at once.
  const UINT check = state_ & 3u;
  if (state_ & BST_PUSHED) opt.state |= QStyle::State_Sunken;
  else opt.state |= QStyle::State_Raised;
  switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
      opt.state |= check == BST_CHECKED ? QStyle::State_On : check == BST_INDETERMINATE ? QStyle::State_NoChange
                                                                                          : QStyle::State_Off;
      style()->drawControl(QStyle::CE_CheckBox, &opt, &p, this);
      return;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      opt.state |= check == BST_CHECKED ? QStyle::State_On : QStyle::State_Off;
      style()->drawControl(QStyle::CE_RadioButton, &opt, &p, this);
      return;
    case BS_GROUPBOX: {
      QStyleOptionFrame frame;
      frame.initFrom(this);
      const int h = fontMetrics().height();
      // The frame's top drops by half a text line so that it runs through the middle of the title:
      // with a height of 16 it starts at y = 8.
      frame.rect = rect().adjusted(0, h / 2, 0, 0);
      style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &p, this);
      const QString shown = QString(text_).remove(QLatin1Char('&'));
      // Measured without the ampersands, which are not drawn. The 4 extra pixels leave 2 on each
      // side of the title: a 40 pixel title clears x = 6 to 50 of the frame line and is drawn from
      // 8 to 48.
      const int w = fontMetrics().horizontalAdvance(shown) + 4;
      p.fillRect(QRect(6, 0, w, h), palette().window());
      p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
      p.drawText(QRect(8, 0, w, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text_);
      return;
    }
    default:
      if (default_) opt.features |= QStyleOptionButton::DefaultButton;
      style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
      return;
  }
}

// ---------------------------------------------------------------------------------------------

StaticView::StaticView(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
  setMouseTracking(true);
}

void StaticView::sync(DWORD style, const QString& text, const QIcon& icon) {
  style_ = style;
  text_ = text;
  icon_ = icon;
  update();
}

void StaticView::setLook(const QColor& color, bool underline) {
  // Setting the same look again costs no repaint.
  if (color_ == color && underline_ == underline) return;
  color_ = color;
  underline_ = underline;
  update();
}

void StaticView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const DWORD type = style_ & SS_TYPEMASK;
  const QRect r = rect();
  switch (type) {
    case SS_ICON: {
      if (icon_.isNull()) return;
      // The icon at its own size (32 x 32, the size the window system gives the control),
      // centred when SS_CENTERIMAGE asks for it.
      const QSize want = (style_ & SS_REALSIZEIMAGE) ? icon_.actualSize(QSize(256, 256)) : r.size();
      // Capped at the control's size, so an icon whose real size is larger is scaled down, not cut
      // off.
      const QPixmap pm = icon_.pixmap(want.boundedTo(r.size()));
      QPoint at(0, 0);
      if (style_ & SS_CENTERIMAGE) at = QPoint((r.width() - pm.width()) / 2, (r.height() - pm.height()) / 2);
      p.drawPixmap(at, pm);
      return;
    }
    case SS_BLACKRECT: p.fillRect(r, palette().color(QPalette::WindowText)); return;
    case SS_GRAYRECT: p.fillRect(r, palette().color(QPalette::Mid)); return;
    case SS_WHITERECT: p.fillRect(r, palette().color(QPalette::Light)); return;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDFRAME:
      p.setPen(palette().color(type == SS_BLACKFRAME ? QPalette::WindowText : type == SS_WHITEFRAME ? QPalette::Light
                                                                                                    : QPalette::Mid));
      // A one pixel pen draws the right and bottom edges just outside the rectangle's size, so 100
      // x 20 is drawn as 99 x 19 to keep them inside the widget.
      p.drawRect(r.adjusted(0, 0, -1, -1));
      return;
    // Etched lines are a darker line with a lighter one right beside it.
    case SS_ETCHEDHORZ:
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(0, 0, r.width(), 0);
      p.setPen(palette().color(QPalette::Light));
      p.drawLine(0, 1, r.width(), 1);
      return;
    case SS_ETCHEDVERT:
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(0, 0, 0, r.height());
      p.setPen(palette().color(QPalette::Light));
      p.drawLine(1, 0, 1, r.height());
      return;
    // Nothing is painted for these types, not even their text.
    case SS_BITMAP:
    case SS_ENHMETAFILE:
    case SS_OWNERDRAW:
      return;
    default:
      break;
  }
  int flags = Qt::AlignTop;
  if (type == SS_CENTER) flags |= Qt::AlignHCenter | Qt::TextWordWrap;
  else if (type == SS_RIGHT) flags |= Qt::AlignRight | Qt::TextWordWrap;
  else if (type == SS_LEFT) flags |= Qt::AlignLeft | Qt::TextWordWrap;
  else flags |= Qt::AlignLeft;  // SS_LEFTNOWORDWRAP, SS_SIMPLE
  // For text, this style centres vertically, so the top alignment has to be taken out first.
  if (style_ & SS_CENTERIMAGE) flags = (flags & ~Qt::AlignTop) | Qt::AlignVCenter;
  QString shown = text_;
  if (style_ & SS_NOPREFIX) {
    flags |= Qt::TextShowMnemonic;
    // Qt draws a doubled ampersand as one, so "A&B" becomes "A&&B" here and is shown as "A&B" with
    // no underlined letter.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  } else {
    flags |= Qt::TextShowMnemonic;
  }
  QFont f = font();
  if (underline_) f.setUnderline(true);
  p.setFont(f);
  // The disabled colour wins over a link's own colour; an invalid colour means none was set.
  const QColor c = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::WindowText)
                   : color_.isValid() ? color_
                                      : palette().color(QPalette::WindowText);
  p.setPen(c);
  p.drawText(r, flags, shown);
}

}  // namespace vl::ui::qt
