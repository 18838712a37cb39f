/*
 * Keeps a text flush with the end of its block, so that room_ + size_ equals capacity_ and new
 * bytes can go in front without moving the old ones. Growth at the front uses up that room before
 * it makes a larger block, while edits elsewhere rebuild the text and go through assign. A new
 * block is filled before take frees the old one.
 */
#include "text_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/big_blocks.h"

namespace vl::user::detail {

char* TextBytes::allocate(std::size_t size, std::size_t* capacity, bool* big) {
  *big = size >= vl::base::kBigBlockBytes;
  if (*big) return static_cast<char*>(vl::base::allocateBigBlock(size, capacity));
  *capacity = size;
  return new char[size];
}

void TextBytes::release() {
  if (!block_) return;
  if (big_) vl::base::releaseBigBlock(block_, capacity_);
  else delete[] block_;
  block_ = nullptr;
  capacity_ = room_ = size_ = 0;
}

// Leaves room_ and size_ at 0, so the caller must set both afterwards.
void TextBytes::take(char* block, std::size_t capacity, bool big) {
  release();
  block_ = block;
  capacity_ = capacity;
  big_ = big;
}

void TextBytes::assign(std::string_view text) {
  if (text.empty()) {
    release();
    return;
  }
  // With a capacity of 1000, 900 bytes stay in place (900 + 112 reaches 1000), but 800 get a new
  // block (800 + 100 does not).
  if (text.size() <= capacity_ && text.size() + text.size() / 8 >= capacity_) {
    // Fits without much to spare: in place, at the block's end (memmove: it may be ours).
    std::memmove(block_ + (capacity_ - text.size()), text.data(), text.size());
    room_ = capacity_ - text.size();
    size_ = text.size();
    return;
  }
  std::size_t capacity = 0;
  bool big = false;
  char* block = allocate(text.size(), &capacity, &big);
  std::memcpy(block + (capacity - text.size()), text.data(), text.size());
  take(block, capacity, big);
  room_ = capacity - text.size();
  size_ = text.size();
}

void TextBytes::prepend(std::string_view front) {
  if (front.empty()) return;
  if (front.size() <= room_) {
    room_ -= front.size();
    std::memcpy(block_ + room_, front.data(), front.size());
    size_ += front.size();
    return;
  }
  const std::size_t size = size_ + front.size();
  std::size_t capacity = 0;
  bool big = false;
  // Spare room is at least 4096 bytes; a text of 80,000 asks for 10,000.
  char* block = allocate(size + std::max<std::size_t>(size / 8, 4096), &capacity, &big);
  const std::size_t room = capacity - size;
  std::memcpy(block + room, front.data(), front.size());
  // data() is null for an empty text, and memcpy must not be given null.
  if (size_ > 0) std::memcpy(block + room + front.size(), data(), size_);
  take(block, capacity, big);
  room_ = room;
  size_ = size;
}

void TextBytes::replace(std::size_t offset, std::size_t removed, std::string_view with) {
  // The offset is clamped first, or size_ - offset could wrap around.
  offset = std::min(offset, size_);
  removed = std::min(removed, size_ - offset);
  std::string t(view());
  t.replace(offset, removed, with.data(), with.size());
  assign(t);
}

}  // namespace vl::user::detail
