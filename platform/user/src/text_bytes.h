// A window's text: its bytes, held once, with room kept in front of them once the text has
// grown at the front. The log grows that way by a record at a time; each record then goes into
// the room before the old text, which is neither moved nor copied, and the room is made again
// (an eighth of the text) only when it runs out. A text set whole takes its size alone. Texts
// of a megabyte and more live in big blocks (base/big_blocks.h), as the program's passing
// copies of them do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl::user::detail {

class TextBytes {
 public:
  TextBytes() = default;
  ~TextBytes() { release(); }
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;

  std::string_view view() const { return block_ ? std::string_view(block_ + room_, size_) : std::string_view(); }
  operator std::string_view() const { return view(); }
  const char* data() const { return view().data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string str() const { return std::string(view()); }

  // The whole text replaced (`text` may lie inside this one).
  void assign(std::string_view text);
  // `front` put before the text.
  void prepend(std::string_view front);
  // `removed` bytes at `offset` replaced by `with` (clamped to the text).
  void replace(std::size_t offset, std::size_t removed, std::string_view with);

 private:
  // A block of `size` bytes or more, in place of the one held (which the caller has copied
  // from already); *capacity is what it holds.
  static char* allocate(std::size_t size, std::size_t* capacity, bool* big);
  void release();
  void take(char* block, std::size_t capacity, bool big);

  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  bool big_ = false;
  std::size_t room_ = 0;  // bytes free in front of the text
  std::size_t size_ = 0;
};

}  // namespace vl::user::detail
