// How a window asks the presentation backend for a look the window system itself does not
// model: window properties (SetPropA/GetPropA), read by the backend on the UI thread. Whoever
// changes one invalidates the window (InvalidateRect), so the backend hears kChangeInvalidated
// and reads them again. Absent properties mean the backend's ordinary look.
//
// This header has no dependencies, so that a backend can honour the names without linking the
// hyperlink control.
#pragma once

#include <cstdint>

namespace vl::xhyperlink {

// Text colour: a COLORREF (0x00BBGGRR) in the low 24 bits with kColorPresent set, so that
// black is not confused with an absent property.
inline constexpr char kPropTextColor[] = "Velloc.TextColor";
inline constexpr std::uintptr_t kColorPresent = 0x01000000u;

// Non-zero: the text is drawn underlined.
inline constexpr char kPropUnderline[] = "Velloc.Underline";

// An HCURSOR of the window system (LoadCursorA) shown while the pointer is over the window.
// The window also sets it through WM_SETCURSOR; this lets a backend that assigns cursors per
// widget show it without asking.
inline constexpr char kPropCursor[] = "Velloc.Cursor";

// A const char* to NUL-terminated code page 949 text: the window's tooltip. The window's owner
// keeps the text alive while the property names it.
inline constexpr char kPropToolTip[] = "Velloc.ToolTip";

inline constexpr std::uintptr_t encodeColor(std::uint32_t colorref) {
  return (colorref & 0x00FFFFFFu) | kColorPresent;
}
inline constexpr std::uint32_t decodeColor(std::uintptr_t value) {
  return static_cast<std::uint32_t>(value & 0x00FFFFFFu);
}

}  // namespace vl::xhyperlink
