#include "base/big_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cstring.h"

namespace vl::base {
namespace {

constexpr std::size_t kMB = kBigBlockBytes;

struct Taken {
  void* block = nullptr;
  std::size_t capacity = 0;
};

Taken take(std::size_t bytes) {
  Taken t;
  t.block = allocateBigBlock(bytes, &t.capacity);
  return t;
}

void give(const Taken& t) { releaseBigBlock(t.block, t.capacity); }

TEST(BigBlocks, AGrowingTextReusesTheBlocksItGaveBack) {
  dropKeptBigBlocks();
  EXPECT_EQ(bigBlockBytesKept(), 0u);
  const std::size_t inUse = bigBlockBytesInUse();
  // As the log's read and rebuild: two blocks the log's size, given back, then the same a
  // record larger.
  Taken read = take(3 * kMB), rebuilt = take(3 * kMB + 120);
  EXPECT_GE(read.capacity, 3 * kMB);
  EXPECT_GE(rebuilt.capacity, 3 * kMB + 120);
  std::memset(read.block, 'r', 3 * kMB);  // the whole block is there to write
  std::memset(rebuilt.block, 'b', 3 * kMB + 120);
  EXPECT_EQ(bigBlockBytesInUse(), inUse + read.capacity + rebuilt.capacity);
  give(rebuilt);
  give(read);
  EXPECT_EQ(bigBlockBytesInUse(), inUse);
  EXPECT_GE(bigBlockBytesKept(), read.capacity + rebuilt.capacity);
  for (int record = 1; record <= 100; ++record) {
    const std::size_t size = 3 * kMB + 120 * static_cast<std::size_t>(record);
    Taken a = take(size), b = take(size + 120);
    EXPECT_TRUE((a.block == read.block || a.block == rebuilt.block) && (b.block == read.block || b.block == rebuilt.block))
        << "record " << record << ": a fresh block where a kept one fits";
    give(b);
    give(a);
  }
  // A request far smaller than what is kept gets a block of its own: the kept ones would waste
  // more than a quarter of themselves.
  Taken small = take(kMB);
  EXPECT_NE(small.block, read.block);
  EXPECT_NE(small.block, rebuilt.block);
  EXPECT_LT(small.capacity, 2 * kMB);
  // Given back, it is kept with the one given back last before it; the oldest is unmapped.
  Taken last = take(3 * kMB);
  give(last);
  give(small);
  EXPECT_EQ(bigBlockBytesKept(), last.capacity + small.capacity);
  Taken again = take(kMB);
  EXPECT_EQ(again.block, small.block);
  give(again);
  dropKeptBigBlocks();
  EXPECT_EQ(bigBlockBytesKept(), 0u);
}

TEST(BigBlocks, ACStringOfAMegabyteAndMoreLivesInOne) {
  const std::size_t inUse = bigBlockBytesInUse();
  std::string bytes(2 * kMB, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
  {
    CString big(bytes.c_str());
    EXPECT_GT(bigBlockBytesInUse(), inUse + bytes.size());
    CString shared = big;  // shares the block
    CString grown = big + "tail";
    ASSERT_EQ(static_cast<std::size_t>(grown.GetLength()), bytes.size() + 4);
    EXPECT_EQ(std::string(grown.GetString(), bytes.size()), bytes);
    EXPECT_STREQ(grown.GetString() + bytes.size(), "tail");
    EXPECT_EQ(std::string(shared.GetString()), bytes);
  }
  EXPECT_EQ(bigBlockBytesInUse(), inUse);
  CString small("small");
  EXPECT_EQ(bigBlockBytesInUse(), inUse);  // below a megabyte: the heap as before
}

}  // namespace
}  // namespace vl::base
