#include "text_bytes.h"

#include <algorithm>
#include <cstring>

namespace vl::user::detail {

void TextBytes::assign(std::string_view text) {
  if (text.empty()) {
    block_.reset();
    capacity_ = room_ = size_ = 0;
    return;
  }
  if (text.size() <= capacity_ && text.size() + text.size() / 8 >= capacity_) {
    // Fits without much to spare: in place, at the block's end (memmove: it may be ours).
    std::memmove(block_.get() + (capacity_ - text.size()), text.data(), text.size());
    room_ = capacity_ - text.size();
    size_ = text.size();
    return;
  }
  auto block = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  block_ = std::move(block);
  capacity_ = size_ = text.size();
  room_ = 0;
}

void TextBytes::prepend(std::string_view front) {
  if (front.empty()) return;
  if (front.size() <= room_) {
    room_ -= front.size();
    std::memcpy(block_.get() + room_, front.data(), front.size());
    size_ += front.size();
    return;
  }
  const std::size_t size = size_ + front.size();
  const std::size_t room = std::max<std::size_t>(size / 8, 4096);
  auto block = std::make_unique_for_overwrite<char[]>(room + size);
  std::memcpy(block.get() + room, front.data(), front.size());
  if (size_ > 0) std::memcpy(block.get() + room + front.size(), data(), size_);
  block_ = std::move(block);
  capacity_ = room + size;
  room_ = room;
  size_ = size;
}

void TextBytes::replace(std::size_t offset, std::size_t removed, std::string_view with) {
  offset = std::min(offset, size_);
  removed = std::min(removed, size_ - offset);
  std::string t(view());
  t.replace(offset, removed, with.data(), with.size());
  assign(t);
}

}  // namespace vl::user::detail
