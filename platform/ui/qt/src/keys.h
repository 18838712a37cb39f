// Qt keys as Windows virtual keys (the US layout the window system translates with).
#pragma once

#include <Qt>

#include "user/winuser.h"

namespace vl::ui::qt {

// 0 for a key the window system has no virtual key for (it then gets the key's text).
UINT virtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace vl::ui::qt
