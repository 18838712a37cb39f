// Blocks for texts of a megabyte and more: the log, whose whole text the program reads,
// rebuilds and writes back at every record, so that at every record two blocks the size of the
// log are taken and given back (the program's two passing copies) beside the window's own.
//
// Each block is mapped on its own, and the two given back last are kept for the next requests
// they fit (each is made a sixteenth larger than asked, so a log growing a record at a time fits
// the same block for thousands of records). The same pages then serve record after record: the
// C heap would either leave a trail of blocks each a little too small for the next (resident,
// growing with every record) or map fresh ones (a page fault every 4 KB, every record).
#pragma once

#include <cstddef>

namespace vl::base {

inline constexpr std::size_t kBigBlockBytes = std::size_t{1} << 20;

// A block of at least `bytes` (kBigBlockBytes or more), its usable size in *capacity.
// Throws std::bad_alloc when there is no memory for it.
void* allocateBigBlock(std::size_t bytes, std::size_t* capacity);
// Gives back a block with the capacity it came with.
void releaseBigBlock(void* block, std::size_t capacity) noexcept;

// Bytes in blocks given out and not given back, and in blocks kept for reuse.
std::size_t bigBlockBytesInUse() noexcept;
std::size_t bigBlockBytesKept() noexcept;
// Unmaps the blocks kept for reuse.
void dropKeptBigBlocks() noexcept;

}  // namespace vl::base
