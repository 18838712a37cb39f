// A window's text: its bytes, held once, with room kept in front of them once the text has
// grown at the front. The log grows that way by a record at a time; each record then goes into
// the room before the old text, which is neither moved nor copied, and the room is made again
// (an eighth of the text) only when it runs out. A text set whole takes exactly its size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vl::user::detail {

class TextBytes {
 public:
  TextBytes() = default;
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;

  std::string_view view() const { return std::string_view(block_.get() + room_, size_); }
  operator std::string_view() const { return view(); }
  const char* data() const { return block_.get() + room_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string str() const { return std::string(view()); }
  // Bytes held beyond the text (the room in front), for tests.
  std::size_t slack() const { return capacity_ - size_; }

  // The whole text replaced (`text` may lie inside this one).
  void assign(std::string_view text);
  // `front` put before the text.
  void prepend(std::string_view front);
  // `removed` bytes at `offset` replaced by `with` (clamped to the text).
  void replace(std::size_t offset, std::size_t removed, std::string_view with);

 private:
  std::unique_ptr<char[]> block_;
  std::size_t capacity_ = 0;
  std::size_t room_ = 0;  // bytes free in front of the text
  std::size_t size_ = 0;
};

}  // namespace vl::user::detail
