// Icons of the window system (the images of an icon group, or a standard IDI_ icon) as Qt
// icons, and its standard cursors as Qt's cursor shapes.
#pragma once

#include <QIcon>
#include <QImage>

#include <span>

#include "user/winuser.h"

namespace vl::ui::qt {

// One RT_ICON image: a DIB (BITMAPINFOHEADER, palette, colour bits, AND mask; height doubled)
// of 1, 4, 8, 24 or 32 bits per pixel, or a PNG. A null image for data that is neither.
QImage decodeIconImage(std::span<const unsigned char> data);

// Every image of the icon, the deepest colour per size, so that the desktop picks the size it
// wants; standard icons come from the style. A null icon for a handle that is no icon.
QIcon qtIcon(HICON icon);

// The shape of a standard cursor (IDC_); the arrow for any other.
Qt::CursorShape cursorShape(HCURSOR cursor);

}  // namespace vl::ui::qt
