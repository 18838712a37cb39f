// Dialogs from template bytes whose size is known (a resource's span), beside the Win32
// CreateDialogIndirectParamA/DialogBoxIndirectParamA, which find the size themselves when the
// template is one of the module's resources.
#pragma once

#include <span>

#include "user/winuser.h"

namespace vl::user {

// As CreateDialogIndirectParamA; nullptr for a malformed template.
HWND createDialogIndirect(HINSTANCE instance, std::span<const BYTE> dialogTemplate, HWND parent,
                          DLGPROC proc, LPARAM initParam);
// As DialogBoxIndirectParamA: runs the modal loop; -1 for a malformed template.
INT_PTR dialogBoxIndirect(HINSTANCE instance, std::span<const BYTE> dialogTemplate, HWND parent,
                          DLGPROC proc, LPARAM initParam);

}  // namespace vl::user
