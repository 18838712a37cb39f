// Arbitrary bytes as a resource container (PE, ELF, .res), as a version resource, and as a
// version block walked within its extent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "kernel/resfile.h"
#include "kernel/winver.h"

namespace {

const char* const kPaths[] = {
    "\\",
    "\\VarFileInfo\\Translation",
    "\\StringFileInfo",
    "\\StringFileInfo\\040904B0\\FileVersion",
    "\\StringFileInfo\\041204B0\\CompanyName",
    "\\StringFileInfo\\000004B0\\FileVersion",
    "\\stringfileinfo\\040904b0\\productversion",
};

void require(bool condition) {
  if (!condition) std::abort();
}

bool inside(const void* p, std::size_t length, const void* begin, std::size_t size) {
  const auto* b = static_cast<const std::uint8_t*>(begin);
  const auto* q = static_cast<const std::uint8_t*>(p);
  return q >= b && q + length <= b + size;
}

// A block as GetFileVersionInfoA hands it out, queried through VerQueryValueA.
void queryBuiltBlock(std::span<const BYTE> resource) {
  const auto block = vl::kernel::buildVersionBlock(resource);
  if (!block) return;
  // An exact-size heap copy, so that the sanitizer sees any read past the block's extent.
  auto* copy = static_cast<BYTE*>(std::malloc(block->size()));
  std::memcpy(copy, block->data(), block->size());
  for (const char* path : kPaths) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(copy, path, &value, &length)) {
      require(inside(value, length, copy, block->size()));
      if (length > 0) {
        // Text comes back NUL-terminated; touch every byte of any value.
        volatile BYTE sink = 0;
        for (UINT i = 0; i < length; ++i) sink = sink ^ static_cast<const BYTE*>(value)[i];
      }
    }
  }
  std::free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> bytes(data, size);

  if (auto entries = vl::kernel::parseResourcesOfFile(bytes)) {
    for (const auto& e : *entries)
      require(e.data.empty() || inside(e.data.data(), e.data.size(), data, size));
    if (auto resource = vl::kernel::findVersionResource(*entries)) queryBuiltBlock(*resource);
  }

  queryBuiltBlock(bytes);

  for (const char* path : kPaths) {
    if (auto value = vl::kernel::queryVersionBlock(bytes, path))
      require(inside(value->data, value->length, data, size));
  }
  return 0;
}
