// Window text is CP949 bytes; Qt shows UTF-16. The conversion is glibc iconv's table (never
// Qt's codec, whose CP949 is IBM's) and runs on display only. A Qt text document counts one
// position per UTF-16 unit and one per line break, where CR LF, a lone CR and a lone LF are
// each one break; these functions map byte offsets of the window text to those positions.
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace vl::ui::qt {

QString displayText(std::string_view ansi);

// Bytes that the character (or line break) starting at `i` takes: 2 for CR LF and for a valid
// CP949 pair, else 1 (an ASCII byte, or a byte that iconv replaces by U+FFFD on its own).
size_t displayUnitBytes(std::string_view ansi, size_t i);

// The document position of byte offset `byte`; an offset inside a character maps to the
// character's start. Offsets past the end map to the end.
int positionOfByte(std::string_view ansi, size_t byte);
// The byte offset where document position `pos` begins; past the end gives the length.
size_t byteOfPosition(std::string_view ansi, int pos);
// The number of document positions the text takes (its characters and line breaks).
int positionCount(std::string_view ansi);

}  // namespace vl::ui::qt
