// Where the lines of an edit's text begin, for a view that lays out only the lines it shows.
// A line ends at CR LF, at a lone CR or at a lone LF (the bytes are CP949, whose trail bytes
// are never CR or LF, so the breaks are found in the bytes alone).
//
// Each line start is kept as its distance from the text's end, newest line last: a text that
// grows at the front (the log) keeps every entry as it is and only gains entries for the new
// front, so an addition costs the length of the addition, whatever the length of the log.
// Four bytes a line, in blocks, so the index never holds much more than it uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vl::ui::qt {

class TextLines {
 public:
  TextLines() { reset({}); }

  // Indexes a whole new text.
  void reset(std::string_view text);
  // `text` is the text this index was made for with `added` bytes put in front. False (and
  // nothing changed) when the sizes say otherwise; reset() then.
  bool prepended(std::string_view text, std::size_t added);

  std::size_t textSize() const { return size_; }
  std::size_t lineCount() const { return fromEnd_.size(); }
  // Byte offset where line `line` begins (line < lineCount()).
  std::size_t lineStart(std::size_t line) const { return size_ - fromEnd_[fromEnd_.size() - 1 - line]; }
  // Byte offset where its text ends: before its line break, or the text's end for the last line.
  std::size_t lineEnd(std::string_view text, std::size_t line) const;
  // The line holding byte offset `offset` (a break belongs to the line it ends).
  std::size_t lineOf(std::size_t offset) const;

 private:
  // Distances from the end, ascending: the last line's start first, line 0's (the text's
  // size) last.
  class Entries {
   public:
    void clear();
    void push(std::uint32_t v);
    void pop();
    std::uint32_t back() const { return (*this)[size_ - 1]; }
    std::uint32_t operator[](std::size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    std::size_t size() const { return size_; }

   private:
    static constexpr std::size_t kShift = 14;  // 16,384 entries (64 KB) a block
    static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
    std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
    std::size_t size_ = 0;
  };

  // Pushes the line starts inside text[0, end) (those after a break, not `end` itself),
  // last first, then the text's start.
  void pushStartsOf(std::string_view text, std::size_t end);

  Entries fromEnd_;
  std::size_t size_ = 0;
};

}  // namespace vl::ui::qt
