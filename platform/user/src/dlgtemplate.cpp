#include "user/dlgtemplate.h"

#include "base/codepage.h"

namespace vl::user {
namespace {

constexpr WORD kExtendedVersion = 1;
constexpr WORD kExtendedSignature = 0xFFFF;

// A cursor over the template's bytes; every read checks the bounds first and a failed read
// poisons the cursor, so a parse can run to the end and check once.
class Reader {
 public:
  explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  size_t offset() const { return pos_; }

  WORD word() {
    if (!need(2)) return 0;
    const WORD v = static_cast<WORD>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  DWORD dword() {
    const DWORD lo = word();
    const DWORD hi = word();
    return lo | (hi << 16);
  }
  short shortValue() { return static_cast<short>(word()); }
  BYTE byte() {
    if (!need(1)) return 0;
    return bytes_[pos_++];
  }

  // A NUL-terminated UTF-16 string; the terminator must lie inside the buffer.
  std::u16string string() {
    std::u16string out;
    for (;;) {
      const WORD c = word();
      if (!ok_ || c == 0) return out;
      out.push_back(static_cast<char16_t>(c));
    }
  }

  // A name-or-ordinal field: 0x0000 alone is "nothing", 0xFFFF an ordinal, else a string.
  TemplateName name() {
    TemplateName n;
    if (!need(2)) return n;
    const WORD first = static_cast<WORD>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    if (first == 0x0000) {
      pos_ += 2;
      return n;
    }
    if (first == 0xFFFF) {
      pos_ += 2;
      n.kind = TemplateName::Kind::Ordinal;
      n.ordinal = word();
      return n;
    }
    n.kind = TemplateName::Kind::String;
    n.text = string();
    if (ok_) n.textAnsi = base::utf16ToAnsi(n.text);
    return n;
  }

  std::vector<BYTE> bytes(size_t count) {
    if (!need(count)) return {};
    std::vector<BYTE> out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
    pos_ += count;
    return out;
  }

  void alignDword() {
    const size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > bytes_.size()) {
      ok_ = false;
      return;
    }
    pos_ = aligned;
  }

 private:
  bool need(size_t count) {
    if (!ok_ || count > bytes_.size() - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }

  std::span<const BYTE> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void readItem(Reader& r, bool extended, DialogItemTemplate& item) {
  r.alignDword();
  if (extended) {
    item.helpId = r.dword();
    item.exStyle = r.dword();
    item.style = r.dword();
  } else {
    item.style = r.dword();
    item.exStyle = r.dword();
  }
  item.x = r.shortValue();
  item.y = r.shortValue();
  item.cx = r.shortValue();
  item.cy = r.shortValue();
  item.id = extended ? r.dword() : r.word();
  item.windowClass = r.name();
  if (item.windowClass.isNone()) {
    // A control must name its class; 0x0000 is an empty class name, which nothing registers.
    item.windowClass.kind = TemplateName::Kind::String;
  }
  item.title = r.name();
  const WORD extra = r.word();
  item.creationData = r.bytes(extra);
}

}  // namespace

const char* predefinedClassName(WORD atom) {
  switch (atom) {
    case kButtonAtom: return "BUTTON";
    case kEditAtom: return "EDIT";
    case kStaticAtom: return "STATIC";
    case kListBoxAtom: return "LISTBOX";
    case kScrollBarAtom: return "SCROLLBAR";
    case kComboBoxAtom: return "COMBOBOX";
    default: return nullptr;
  }
}

std::string DialogItemTemplate::className() const {
  if (windowClass.isOrdinal()) {
    const char* name = predefinedClassName(windowClass.ordinal);
    return name != nullptr ? name : "";
  }
  return windowClass.textAnsi;
}

std::optional<DialogTemplate> parseDialogTemplate(std::span<const BYTE> bytes) {
  Reader r(bytes);
  DialogTemplate t;
  // DLGTEMPLATEEX starts with dlgVer 1 and signature 0xFFFF; a plain template starts with its
  // style, whose high word 0xFFFF would be every style bit at once.
  if (bytes.size() >= 4 && (bytes[0] | bytes[1] << 8) == kExtendedVersion &&
      (bytes[2] | bytes[3] << 8) == kExtendedSignature) {
    t.extended = true;
    r.word();
    r.word();
    t.helpId = r.dword();
    t.exStyle = r.dword();
    t.style = r.dword();
  } else {
    t.style = r.dword();
    t.exStyle = r.dword();
  }
  const WORD count = r.word();
  t.x = r.shortValue();
  t.y = r.shortValue();
  t.cx = r.shortValue();
  t.cy = r.shortValue();
  t.menu = r.name();
  t.windowClass = r.name();
  t.caption = r.string();
  if (!r.ok()) return std::nullopt;
  t.captionAnsi = base::utf16ToAnsi(t.caption);

  if (t.style & DS_SETFONT) {
    DialogFont font;
    font.pointSize = r.word();
    if (t.extended) {
      font.weight = r.word();
      font.italic = r.byte() != 0;
      font.charset = r.byte();
    }
    font.face = r.string();
    if (!r.ok()) return std::nullopt;
    font.faceAnsi = base::utf16ToAnsi(font.face);
    t.font = std::move(font);
  }

  // Grow as items are read: a hostile count must not make a huge allocation up front.
  for (WORD i = 0; i < count; ++i) {
    DialogItemTemplate item;
    readItem(r, t.extended, item);
    if (!r.ok()) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace vl::user
