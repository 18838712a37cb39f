// Dialog templates (RT_DIALOG resources): the extended form DLGTEMPLATEEX and the plain
// DLGTEMPLATE, read from their bytes into one structure the dialog manager builds from.
//
// The reader checks every field against the buffer: a truncated or malformed template gives
// std::nullopt, never a read outside the buffer. Texts stay UTF-16 as the template holds them,
// with their CP949 form beside them (window text is CP949 bytes).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/wintypes.h"

#ifndef DS_SETFONT
#define DS_SETFONT 0x40L
#endif

namespace vl::user {

// Atoms of the predefined control classes, as control templates name them.
inline constexpr WORD kButtonAtom = 0x0080;
inline constexpr WORD kEditAtom = 0x0081;
inline constexpr WORD kStaticAtom = 0x0082;
inline constexpr WORD kListBoxAtom = 0x0083;
inline constexpr WORD kScrollBarAtom = 0x0084;
inline constexpr WORD kComboBoxAtom = 0x0085;

// "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"; nullptr for other atoms.
const char* predefinedClassName(WORD atom);

// A field that holds nothing, an ordinal (0xFFFF then a WORD) or a NUL-terminated string.
struct TemplateName {
  enum class Kind { None, Ordinal, String };
  Kind kind = Kind::None;
  WORD ordinal = 0;       // Kind::Ordinal
  std::u16string text;    // Kind::String
  std::string textAnsi;   // Kind::String: the CP949 form of text

  bool isNone() const { return kind == Kind::None; }
  bool isOrdinal() const { return kind == Kind::Ordinal; }
  bool isString() const { return kind == Kind::String; }
};

struct DialogFont {
  WORD pointSize = 0;
  WORD weight = 0;       // plain templates carry none: 0 (don't care)
  bool italic = false;
  BYTE charset = 1;      // plain templates carry none: DEFAULT_CHARSET
  std::u16string face;
  std::string faceAnsi;
};

struct DialogItemTemplate {
  DWORD helpId = 0;      // extended templates only
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;          // a DWORD in extended templates, a WORD (zero-extended) in plain ones
  TemplateName windowClass;  // an atom above, or a registered class's name; never None
  TemplateName title;        // text, or a resource ordinal (an SS_ICON static's icon); may be None
  std::vector<BYTE> creationData;  // the bytes after the count word

  // The class name the control is created with: the predefined name for an atom, the CP949
  // name for a string, "" for an unknown atom.
  std::string className() const;
  // Control id as GetDlgCtrlID gives it (-1 for IDC_STATIC in an extended template).
  int controlId() const { return static_cast<int>(id); }
};

struct DialogTemplate {
  bool extended = false;  // DLGTEMPLATEEX (dlgVer 1, signature 0xFFFF)
  DWORD helpId = 0;       // extended templates only
  DWORD exStyle = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  TemplateName menu;         // None: no menu
  TemplateName windowClass;  // None: the standard dialog class
  std::u16string caption;
  std::string captionAnsi;
  std::optional<DialogFont> font;  // present exactly when style has DS_SETFONT
  std::vector<DialogItemTemplate> items;
};

// Reads a whole template. Offsets are taken from the start of `bytes`, which must be where
// the template begins (items are DWORD-aligned relative to it).
std::optional<DialogTemplate> parseDialogTemplate(std::span<const BYTE> bytes);

}  // namespace vl::user
