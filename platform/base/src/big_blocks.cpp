#include "base/big_blocks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace vl::base {
namespace {

struct Kept {
  void* block = nullptr;
  std::size_t capacity = 0;
  std::uint64_t given = 0;  // when it was given back, to keep the latest
};

struct Blocks {
  std::mutex mutex;
  Kept kept[2];
  std::uint64_t releases = 0;
  std::size_t inUse = 0;
};

Blocks& blocks() {
  static Blocks* b = new Blocks;  // never destroyed: strings may be given back at exit
  return *b;
}

// Pages straight from the system, each block a mapping of its own.
#ifdef _WIN32
std::size_t pageSize() {
  static const std::size_t page = [] {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwAllocationGranularity);
  }();
  return page;
}
void* mapPages(std::size_t size) { return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }
void unmapPages(void* block, std::size_t) { ::VirtualFree(block, 0, MEM_RELEASE); }
#else
std::size_t pageSize() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}
void* mapPages(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}
void unmapPages(void* block, std::size_t size) { ::munmap(block, size); }
#endif

}  // namespace

void* allocateBigBlock(std::size_t bytes, std::size_t* capacity) {
  Blocks& b = blocks();
  {
    std::lock_guard lock(b.mutex);
    // The smallest kept block that fits without wasting more than a quarter.
    Kept* best = nullptr;
    for (Kept& k : b.kept)
      if (k.block && k.capacity >= bytes && k.capacity - bytes <= bytes / 4 && (!best || k.capacity < best->capacity))
        best = &k;
    if (best) {
      void* block = best->block;
      *capacity = best->capacity;
      *best = Kept{};
      b.inUse += *capacity;
      return block;
    }
  }
  const std::size_t page = pageSize();
  if (bytes > (static_cast<std::size_t>(-1) >> 1)) throw std::bad_alloc();
  const std::size_t size = (bytes + bytes / 16 + page - 1) / page * page;
  void* block = mapPages(size);
  if (block == nullptr) throw std::bad_alloc();
  *capacity = size;
  std::lock_guard lock(b.mutex);
  b.inUse += size;
  return block;
}

void releaseBigBlock(void* block, std::size_t capacity) noexcept {
  if (!block) return;
  Blocks& b = blocks();
  Kept evicted{block, capacity, 0};
  {
    std::lock_guard lock(b.mutex);
    b.inUse -= capacity;
    evicted.given = ++b.releases;
    // Kept: the two given back last (a growing log's passing copies); the older goes.
    Kept* oldest = &b.kept[0];
    for (Kept& k : b.kept)
      if (!k.block || (oldest->block && k.given < oldest->given)) oldest = &k;
    std::swap(*oldest, evicted);
  }
  if (evicted.block) unmapPages(evicted.block, evicted.capacity);
}

std::size_t bigBlockBytesInUse() noexcept {
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  return b.inUse;
}

std::size_t bigBlockBytesKept() noexcept {
  Blocks& b = blocks();
  std::lock_guard lock(b.mutex);
  std::size_t n = 0;
  for (const Kept& k : b.kept) n += k.block ? k.capacity : 0;
  return n;
}

void dropKeptBigBlocks() noexcept {
  Blocks& b = blocks();
  Kept dropped[2];
  {
    std::lock_guard lock(b.mutex);
    for (int i = 0; i < 2; ++i) std::swap(dropped[i], b.kept[i]);
  }
  for (const Kept& k : dropped)
    if (k.block) unmapPages(k.block, k.capacity);
}

}  // namespace vl::base
