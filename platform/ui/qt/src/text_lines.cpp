#include "text_lines.h"

namespace vl::ui::qt {

void TextLines::Entries::clear() {
  blocks_.clear();
  size_ = 0;
}

void TextLines::Entries::push(std::uint32_t v) {
  if (size_ == blocks_.size() << kShift) blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kMask + 1));
  blocks_[size_ >> kShift][size_ & kMask] = v;
  ++size_;
}

void TextLines::Entries::pop() {
  --size_;
  // One spare block is kept, so that a text going back and forth at a block's edge does not
  // allocate every time.
  const std::size_t used = (size_ + kMask) >> kShift;
  if (blocks_.size() > used + 1) blocks_.pop_back();
}

void TextLines::pushStartsOf(std::string_view text, std::size_t end) {
  const std::size_t total = text.size();
  std::size_t i = end;
  while (i > 0) {
    const char c = text[i - 1];
    if (c == '\n' || c == '\r') {
      if (i < end) fromEnd_.push(static_cast<std::uint32_t>(total - i));
      i -= (c == '\n' && i >= 2 && text[i - 2] == '\r') ? 2 : 1;
    } else {
      --i;
    }
  }
  fromEnd_.push(static_cast<std::uint32_t>(total));
}

void TextLines::reset(std::string_view text) {
  fromEnd_.clear();
  size_ = text.size();
  // A break at the very end starts an empty last line.
  const char last = text.empty() ? '\0' : text.back();
  if (last == '\n' || last == '\r') fromEnd_.push(0);
  pushStartsOf(text, text.size());
}

bool TextLines::prepended(std::string_view text, std::size_t added) {
  if (added > text.size() || text.size() - added != size_) return false;
  if (added == 0) return true;
  // The old first line stays a line of its own when the addition ends with a break, unless that
  // break is a CR the old text's leading LF completes to CR LF; else the addition's last line
  // and the old first line are one line now.
  const char last = text[added - 1];
  const bool lfFollows = size_ > 0 && text[added] == '\n';
  const bool ownLine = last == '\n' || (last == '\r' && !lfFollows);
  if (!ownLine) fromEnd_.pop();
  size_ = text.size();
  pushStartsOf(text, added);
  return true;
}

std::size_t TextLines::lineEnd(std::string_view text, std::size_t line) const {
  if (line + 1 >= lineCount()) return size_;
  const std::size_t next = lineStart(line + 1);
  return (next >= 2 && text[next - 2] == '\r' && text[next - 1] == '\n') ? next - 2 : next - 1;
}

std::size_t TextLines::lineOf(std::size_t offset) const {
  if (offset >= size_) return lineCount() - 1;
  // The first entry at or beyond the offset's distance from the end is its line's start.
  const std::size_t want = size_ - offset;
  std::size_t lo = 0, hi = fromEnd_.size() - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (fromEnd_[mid] >= want) hi = mid;
    else lo = mid + 1;
  }
  return fromEnd_.size() - 1 - lo;
}

}  // namespace vl::ui::qt
