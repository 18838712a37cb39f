// Arbitrary bytes as a dialog template, a string table block, an icon group, an icon image,
// and as the module's .res image read through the resource loader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/cstring.h"
#include "kernel/resources.h"
#include "user/dlgtemplate.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkTemplate(std::span<const BYTE> bytes) {
  auto t = vl::user::parseDialogTemplate(bytes);
  if (!t) return;
  // Every item takes at least 18 bytes, so a template cannot claim more items than it holds.
  require(t->items.size() * 18 <= bytes.size());
  for (const auto& item : t->items) {
    require(item.creationData.size() <= bytes.size());
    (void)item.className();
  }
}

void checkIconImage(std::span<const BYTE> bytes) {
  auto info = vl::kernel::describeIconImage(bytes);
  auto bitmap = vl::kernel::decodeIconDib(bytes);
  if (bitmap) {
    require(info.has_value() && !info->png);
    require(bitmap->width == info->width && bitmap->height == info->height);
    require(bitmap->pixels.size() == static_cast<std::size_t>(bitmap->width) * bitmap->height);
  }
}

// The bytes installed as the module's resources, and everything read back through the loader.
void checkModule(std::span<const BYTE> bytes) {
  vl::kernel::setModuleResourcesForTesting(bytes);
  const vl::kernel::ModuleResources& resources = vl::kernel::moduleResources();
  for (const vl::kernel::ResourceEntry& e : resources.entries()) {
    if (e.type.isString) continue;
    switch (e.type.id) {
      case RT_DIALOG:
        checkTemplate(e.data);
        break;
      case RT_GROUP_ICON: {
        auto images = vl::kernel::loadIconGroup(e.name);
        if (!images) break;
        for (int size : {16, 32, 48}) {
          auto chosen = vl::kernel::chooseIconImage(*images, size, size);
          require(chosen.has_value() && *chosen < images->size());
        }
        for (const auto& image : *images) checkIconImage(image.data);
        break;
      }
      case RT_STRING:
        if (!e.name.isString && e.name.id > 0) {
          const UINT first = (static_cast<UINT>(e.name.id) - 1) * 16;
          for (UINT id = first; id < first + 16; ++id) {
            char buffer[8];
            const int n = LoadStringA(nullptr, id, buffer, sizeof buffer);
            require(n >= 0 && n < static_cast<int>(sizeof buffer) && buffer[n] == '\0');
            CString s;
            s.LoadString(id);
          }
        }
        break;
      default: {
        HRSRC h = FindResourceExA(nullptr, MAKEINTRESOURCEA(e.type.id),
                                  e.name.isString ? "#1" : MAKEINTRESOURCEA(e.name.id), e.language);
        if (h != nullptr) require(LoadResource(nullptr, h) != nullptr);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that the sanitizer sees any read past the end.
  std::vector<BYTE> copy(data, data + size);
  const std::span<const BYTE> bytes(copy);
  checkTemplate(bytes);
  for (unsigned i = 0; i < 17; ++i) (void)vl::kernel::stringFromBlock(bytes, i);
  (void)vl::kernel::parseIconGroup(bytes);
  checkIconImage(bytes);
  checkModule(bytes);
  return 0;
}
