/*
 * Looks up resources in a .res image, either linked into the program or set by a test, and turns
 * them into strings, icon images and ARGB pixels. moduleResources() gives the current set, whose
 * image was parsed once by parseResFile when the set was built. The Windows-shaped functions at
 * the end use the same set: an HRSRC is the address of a ResourceEntry, an HGLOBAL is the address
 * of its data, and errors go through SetLastError. Replacing or resetting the test set ends the
 * life of its entries, so handles taken from it must not be used afterwards.
 */
#include "kernel/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/codepage.h"
#include "kernel/winbase.h"

// The embedded .res image (res/embed_res.S.in). Weak: an executable that does not link
// velloc_res leaves both null, and its module has no resources.
extern "C" {
extern const unsigned char velloc_res_begin[] __attribute__((weak));
extern const unsigned char velloc_res_end[] __attribute__((weak));
}

namespace vl::kernel {
namespace {

constexpr WORD kLangNeutral = 0x0000;
constexpr WORD kLangKorean = 0x0412;
constexpr WORD kLangEnglishUs = 0x0409;

// Something to point at for a resource of zero bytes: LoadResource must not return NULL.
const BYTE kEmptyResource[1] = {0};

// The instance handle is the address of a private object: unique, and never dereferenced.
struct ModuleTag {
  int unused;
} moduleTag;

// Null means that no test set is installed and moduleResources() serves the embedded image.
std::unique_ptr<ModuleResources>& testResources() {
  static std::unique_ptr<ModuleResources> resources;
  return resources;
}

std::span<const BYTE> embeddedImage() {
  const unsigned char* begin = velloc_res_begin;
  const unsigned char* end = velloc_res_end;
  // An empty span stands for a program without resources, which ModuleResources accepts without a
  // message.
  if (begin == nullptr || end == nullptr || end <= begin) return {};
  return {begin, static_cast<std::size_t>(end - begin)};
}

// Neither this nor the 32-bit readers below check bounds; the caller must have made sure that the
// bytes exist.
std::uint16_t le16(std::span<const BYTE> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const BYTE> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// PNG stores its integers big-endian, unlike the other formats read here.
std::uint32_t be32(std::span<const BYTE> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// A type or name argument of FindResource: an ordinal, "#123", or a name.
std::optional<ResName> resNameFromArgument(LPCSTR arg) {
  // This test must come before arg[0]: an ordinal is a small number in pointer form, and reading
  // through it would crash.
  if (IS_INTRESOURCE(arg)) {
    return ResName::ordinal(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(arg)));
  }
  // "#123" builds 1, 12, 123 and becomes ordinal 123. The limit is tested after each digit, so
  // value stays below 655360 and cannot overflow. A bare "#" or "#12a" gives nullopt, which
  // matches no resource.
  if (arg[0] == '#') {
    unsigned long value = 0;
    const char* p = arg + 1;
    if (*p == '\0') return std::nullopt;
    for (; *p != '\0'; ++p) {
      if (*p < '0' || *p > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(*p - '0');
      if (value > 0xFFFF) return std::nullopt;
    }
    return ResName::ordinal(static_cast<WORD>(value));
  }
  return ResName::string(base::ansiToUtf16(arg));
}

// A null handle means the running program, the same as moduleInstance().
bool isOurModule(HMODULE hModule) { return hModule == nullptr || hModule == moduleInstance(); }

// Checks the address against the current set before anyone dereferences it, so null or a pointer
// outside the set yields null.
const ResourceEntry* entryOf(HRSRC hResInfo) {
  const auto* entry = reinterpret_cast<const ResourceEntry*>(hResInfo);
  if (entry == nullptr || !moduleResources().owns(entry)) return nullptr;
  return entry;
}

// Where to cut CP949 text so that at most `limit` bytes remain and no double-byte character
// is split.
std::size_t ansiCutPoint(const std::string& text, std::size_t limit) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    // A lead byte takes the next byte with it; at the very end of the text it counts as one. With
    // limit 2, "A" followed by a double-byte character is cut at 1, not in the middle of that
    // character.
    const std::size_t width = (c >= 0x81 && c <= 0xFE && at + 1 < text.size()) ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

// Where the parts of an icon DIB lie, in bytes from its start: header, palette, colour (XOR) rows,
// then mask (AND) rows. dibLayout fills it and decodeIconDib relies on it.
struct DibLayout {
  int width = 0;
  int height = 0;  // of the image, half the header's
  int bitCount = 0;
  std::size_t paletteOffset = 0;
  std::size_t paletteEntries = 0;
  std::size_t paletteEntrySize = 4;
  std::size_t xorOffset = 0;
  std::size_t xorStride = 0;
  std::size_t andOffset = 0;
  std::size_t andStride = 0;
  // True if the first stored row is the bottom of the picture.
  bool bottomUp = true;
};

// Header, palette and both bitmaps of an icon DIB, all checked to lie within `data`.
std::optional<DibLayout> dibLayout(std::span<const BYTE> data) {
  if (data.size() < 12) return std::nullopt;
  const std::uint32_t headerSize = le32(data, 0);
  DibLayout d;
  // 64 bits wide so that negating the lowest 32-bit height does not overflow.
  std::int64_t width = 0;
  std::int64_t height = 0;
  unsigned planes = 0;
  unsigned bits = 0;
  std::uint32_t colorsUsed = 0;
  if (headerSize == 12) {  // BITMAPCOREHEADER
    width = le16(data, 4);
    height = static_cast<std::int16_t>(le16(data, 6));
    planes = le16(data, 8);
    bits = le16(data, 10);
    d.paletteEntrySize = 3;
  } else if (headerSize >= 40 && headerSize <= data.size()) {
    width = static_cast<std::int32_t>(le32(data, 4));
    height = static_cast<std::int32_t>(le32(data, 8));
    planes = le16(data, 12);
    bits = le16(data, 14);
    const std::uint32_t compression = le32(data, 16);
    if (compression != 0) return std::nullopt;  // BI_RGB only
    colorsUsed = le32(data, 32);
  } else {
    return std::nullopt;
  }
  if (planes != 1) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  if (height < 0) {
    // A negative height marks rows stored from the top down.
    d.bottomUp = false;
    height = -height;
  }
  // The height counts the colour rows and the mask rows.
  if (width <= 0 || width > 1024 || height <= 0 || height > 2048 || height % 2 != 0)
    return std::nullopt;
  d.width = static_cast<int>(width);
  // A 32x32 icon has a header height of 64, which gives 32 here.
  d.height = static_cast<int>(height / 2);
  d.bitCount = static_cast<int>(bits);
  // The palette starts after the declared header size, which may be more than 40.
  d.paletteOffset = headerSize;
  if (bits <= 8) {
    const std::size_t full = std::size_t{1} << bits;
    // A count of 0 means the full palette, 16 entries at 4 bits for example, and a larger count is
    // held to that.
    d.paletteEntries = (colorsUsed == 0 || colorsUsed > full) ? full : colorsUsed;
  }
  d.xorOffset = d.paletteOffset + d.paletteEntries * d.paletteEntrySize;
  // Rows are padded to 32 bits: 17 pixels at 4 bits are 68 bits, so three 4-byte units, 12 bytes.
  // The mask row for the same width takes 4 bytes.
  d.xorStride = ((static_cast<std::size_t>(d.width) * bits + 31) / 32) * 4;
  d.andOffset = d.xorOffset + d.xorStride * static_cast<std::size_t>(d.height);
  d.andStride = ((static_cast<std::size_t>(d.width) + 31) / 32) * 4;
  // This end check lets decodeIconDib index rows and palette entries without further tests. The
  // size limits above keep the sums far from overflow.
  const std::size_t end = d.andOffset + d.andStride * static_cast<std::size_t>(d.height);
  if (end > data.size()) return std::nullopt;
  return d;
}

bool isPng(std::span<const BYTE> data) {
  static constexpr BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

}  // namespace

HINSTANCE moduleInstance() { return reinterpret_cast<HINSTANCE>(&moduleTag); }

// ---- the module's resources ---------------------------------------------------------------

ModuleResources::ModuleResources(std::vector<BYTE> image) : owned_(std::move(image)) {
  // Refers to owned_, not to the parameter, which has been moved from. The parsed entries point
  // into this buffer, so it must not change while they exist.
  image_ = owned_;
  if (auto parsed = parseResFile(image_)) {
    entries_ = std::move(*parsed);
    valid_ = true;
  }
}

// Does not copy the image, which must outlive this object. An empty image is normal and stays
// silent; a damaged one prints a message and leaves the set without entries.
ModuleResources::ModuleResources(std::span<const BYTE> staticImage) : image_(staticImage) {
  if (image_.empty()) return;
  if (auto parsed = parseResFile(image_)) {
    entries_ = std::move(*parsed);
    valid_ = true;
  } else {
    std::fputs("velloc: the resources embedded in this program are damaged; it runs without them\n",
               stderr);
  }
}

// Matches the language exactly, with no fallback. Among duplicates the first in file order wins.
const ResourceEntry* ModuleResources::find(const ResName& type, const ResName& name,
                                           WORD language) const {
  for (const ResourceEntry& e : entries_) {
    if (e.language == language && sameResName(e.type, type) && sameResName(e.name, name))
      return &e;
  }
  return nullptr;
}

// Tries neutral, Korean and US English in that order, then takes the lowest language id. If only
// 0x0411 and 0x0407 exist, the result is 0x0407.
const ResourceEntry* ModuleResources::find(const ResName& type, const ResName& name) const {
  const ResourceEntry* lowest = nullptr;
  for (WORD preferred : {kLangNeutral, kLangKorean, kLangEnglishUs}) {
    if (const ResourceEntry* e = find(type, name, preferred)) return e;
  }
  for (const ResourceEntry& e : entries_) {
    if (sameResName(e.type, type) && sameResName(e.name, name) &&
        (lowest == nullptr || e.language < lowest->language))
      lowest = &e;
  }
  return lowest;
}

bool ModuleResources::owns(const ResourceEntry* entry) const {
  if (entries_.empty()) return false;
  const ResourceEntry* first = entries_.data();
  const ResourceEntry* last = first + entries_.size();
  // Compare as integers: the handle may come from another set of resources.
  const auto p = reinterpret_cast<std::uintptr_t>(entry);
  // The remainder test refuses an address that falls inside the array but not at the start of an
  // entry.
  return p >= reinterpret_cast<std::uintptr_t>(first) &&
         p < reinterpret_cast<std::uintptr_t>(last) &&
         (p - reinterpret_cast<std::uintptr_t>(first)) % sizeof(ResourceEntry) == 0;
}

// A test set takes precedence at each call. The embedded set is built the first time it is needed
// and then kept, so a damaged image is reported at most once.
const ModuleResources& moduleResources() {
  if (const auto& test = testResources()) return *test;
  static const ModuleResources embedded(embeddedImage());
  return embedded;
}

// Copies the bytes, so the caller's buffer need not outlive the call. The previous test set is
// destroyed, along with its entries.
void setModuleResourcesForTesting(std::span<const BYTE> resImage) {
  testResources() = std::make_unique<ModuleResources>(
      std::vector<BYTE>(resImage.begin(), resImage.end()));
}

void resetModuleResourcesForTesting() { testResources().reset(); }

// ---- strings ------------------------------------------------------------------------------

std::optional<std::u16string> stringFromBlock(std::span<const BYTE> block, unsigned index) {
  // A block holds 16 strings, each a 16-bit length and that many UTF-16 units. There is no index,
  // so the loop steps over the earlier strings to reach the wanted one.
  if (index > 15) return std::nullopt;
  std::size_t at = 0;
  for (unsigned i = 0;; ++i) {
    // The size is tested first because size() - 2 would wrap for a shorter block.
    if (block.size() < 2 || at > block.size() - 2) return std::nullopt;
    const std::size_t length = le16(block, at);
    at += 2;
    // The length counts units, hence the doubling; at is within the block here, so the subtraction
    // cannot wrap.
    if (length * 2 > block.size() - at) return std::nullopt;
    if (i == index) {
      std::u16string text(length, u'\0');
      for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char16_t>(le16(block, at + 2 * k));
      return text;
    }
    at += length * 2;
  }
}

// Strings are stored in blocks of 16, numbered from 1. For id 100, 100 >> 4 is 6, so block 7 is
// searched, and 100 & 15 selects string 4 in it.
std::optional<std::u16string> loadModuleString(UINT id) {
  if (id > 0xFFFF) return std::nullopt;
  const ResourceEntry* block = moduleResources().find(
      ResName::ordinal(RT_STRING), ResName::ordinal(static_cast<WORD>((id >> 4) + 1)));
  if (block == nullptr) return std::nullopt;
  auto text = stringFromBlock(block->data, id & 15);
  // A string table stores absent strings as empty ones.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> loadModuleStringAnsi(UINT id) {
  auto text = loadModuleString(id);
  if (!text) return std::nullopt;
  return base::utf16ToAnsi(*text);
}

// ---- icons --------------------------------------------------------------------------------

std::optional<std::vector<IconGroupEntry>> parseIconGroup(std::span<const BYTE> group) {
  // The group starts with a reserved 0, the type (1 for icons) and the number of images.
  if (group.size() < 6 || le16(group, 0) != 0 || le16(group, 2) != 1) return std::nullopt;
  const std::size_t count = le16(group, 4);
  constexpr std::size_t kEntrySize = 14;
  // Dividing the room after the 6-byte header gives the most entries that fit: 34 bytes hold (34 -
  // 6) / 14 = 2. Extra bytes at the end are ignored.
  if (count > (group.size() - 6) / kEntrySize) return std::nullopt;
  std::vector<IconGroupEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * kEntrySize;
    IconGroupEntry e;
    // One byte cannot hold 256, which the format writes as 0. The raw value is kept here, and
    // loadIconGroup takes sizes from the image instead.
    e.width = group[at];
    e.height = group[at + 1];
    e.colorCount = group[at + 2];
    e.planes = le16(group, at + 4);
    e.bitCount = le16(group, at + 6);
    e.bytesInRes = le32(group, at + 8);
    e.id = le16(group, at + 12);
    entries.push_back(e);
  }
  return entries;
}

std::optional<IconImageInfo> describeIconImage(std::span<const BYTE> data) {
  if (isPng(data)) {
    // The IHDR chunk comes first: length 13, "IHDR", width, height, depth, colour type.
    if (data.size() < 8 + 8 + 13 || be32(data, 8) != 13 || std::memcmp(&data[12], "IHDR", 4) != 0)
      return std::nullopt;
    // The 8-byte signature, chunk length and chunk type fill the first 16 bytes, so the width
    // starts at 16 and the height at 20.
    const std::uint32_t width = be32(data, 16);
    const std::uint32_t height = be32(data, 20);
    const int depth = data[24];
    const int colourType = data[25];
    int channels = 0;
    switch (colourType) {
      case 0: channels = 1; break;  // grey
      case 2: channels = 3; break;  // RGB
      case 3: channels = 1; break;  // palette
      case 4: channels = 2; break;  // grey and alpha
      case 6: channels = 4; break;  // RGBA
      default: return std::nullopt;
    }
    if (width == 0 || height == 0 || width > 1024 || height > 1024 || depth == 0 || depth > 16)
      return std::nullopt;
    // Bits per pixel is depth times channels: 8-bit RGBA gives 32, and a palette image keeps its
    // index depth.
    return IconImageInfo{static_cast<int>(width), static_cast<int>(height), depth * channels, true};
  }
  auto d = dibLayout(data);
  if (!d) return std::nullopt;
  return IconImageInfo{d->width, d->height, d->bitCount, false};
}

// An image that is missing or cannot be described is left out, and the group still loads with the
// rest. The result is never an empty list: with no usable image left it is nullopt.
std::optional<std::vector<IconImage>> loadIconGroup(const ResName& name) {
  const ModuleResources& resources = moduleResources();
  const ResourceEntry* group = resources.find(ResName::ordinal(RT_GROUP_ICON), name);
  if (group == nullptr) return std::nullopt;
  auto entries = parseIconGroup(group->data);
  if (!entries) return std::nullopt;
  std::vector<IconImage> images;
  for (const IconGroupEntry& e : *entries) {
    // The images of a group share its language; fall back to any language of that id.
    const ResName id = ResName::ordinal(e.id);
    const ResourceEntry* icon = resources.find(ResName::ordinal(RT_ICON), id, group->language);
    if (icon == nullptr) icon = resources.find(ResName::ordinal(RT_ICON), id);
    if (icon == nullptr) continue;
    auto info = describeIconImage(icon->data);
    if (!info) continue;
    // Size and depth come from the image data itself, not from the group entry, so they agree with
    // what is decoded later.
    images.push_back(IconImage{info->width, info->height, info->bitCount, info->png, e.id, icon->data});
  }
  if (images.empty()) return std::nullopt;
  return images;
}

std::optional<std::vector<IconImage>> loadIconGroup(WORD id) {
  return loadIconGroup(ResName::ordinal(id));
}

// Chooses by size first and colour depth second, and returns an index into images. Depth cannot
// make up for a worse size.
std::optional<std::size_t> chooseIconImage(std::span<const IconImage> images, int cx, int cy,
                                           int displayBits) {
  if (images.empty()) return std::nullopt;
  // Closest size first.
  std::size_t bestSize = 0;
  // Negative until the first image has been taken, so that image is accepted whatever its
  // distance.
  long bestDistance = -1;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const long distance = std::labs(static_cast<long>(images[i].width) - cx) +
                          std::labs(static_cast<long>(images[i].height) - cy);
    const bool larger = images[i].width >= cx && images[i].height >= cy;
    const bool bestLarger = images[bestSize].width >= cx && images[bestSize].height >= cy;
    // For a request of 40x40, images of 32x32 and 48x48 are both 16 away; the tie goes to 48x48 in
    // either order, so that the picture is shrunk rather than enlarged.
    if (bestDistance < 0 || distance < bestDistance ||
        (distance == bestDistance && larger && !bestLarger)) {
      bestSize = i;
      bestDistance = distance;
    }
  }
  const int width = images[bestSize].width;
  const int height = images[bestSize].height;
  // Then the colour depth, among the images of exactly that size.
  std::optional<std::size_t> deepestFitting;
  std::optional<std::size_t> shallowestAbove;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (images[i].width != width || images[i].height != height) continue;
    const int bits = images[i].bitCount;
    // At 24 display bits, depths of 8 and 32 give the 8-bit image; 32 is taken if nothing fits.
    // Equal depths keep the earlier image.
    if (bits <= displayBits) {
      if (!deepestFitting || bits > images[*deepestFitting].bitCount) deepestFitting = i;
    } else if (!shallowestAbove || bits < images[*shallowestAbove].bitCount) {
      shallowestAbove = i;
    }
  }
  // At least one of the two is set, because the image that fixed the size passes the size test
  // itself.
  return deepestFitting ? deepestFitting : shallowestAbove;
}

// Produces rows from the top down, each pixel as 0xAARRGGBB. PNG images are refused here, although
// describeIconImage accepts them.
std::optional<IconBitmap> decodeIconDib(std::span<const BYTE> data) {
  if (isPng(data)) return std::nullopt;
  auto d = dibLayout(data);
  if (!d) return std::nullopt;
  IconBitmap out;
  out.width = d->width;
  out.height = d->height;
  out.pixels.assign(static_cast<std::size_t>(d->width) * static_cast<std::size_t>(d->height), 0);
  auto paletteColour = [&](std::size_t index) -> std::uint32_t {
    // A pixel may name a colour beyond a shortened palette; it becomes opaque black instead of
    // reading past the table.
    if (index >= d->paletteEntries) return 0xFF000000u;
    const std::size_t at = d->paletteOffset + index * d->paletteEntrySize;
    // Palette entries are stored blue, green, red, in both the 3-byte and the 4-byte form.
    return 0xFF000000u | (static_cast<std::uint32_t>(data[at + 2]) << 16) |
           (static_cast<std::uint32_t>(data[at + 1]) << 8) | data[at];
  };
  bool anyAlpha = false;
  for (int y = 0; y < d->height; ++y) {
    // For a bottom-up image 32 rows high, output row 0 comes from stored row 31.
    const std::size_t row = static_cast<std::size_t>(d->bottomUp ? d->height - 1 - y : y);
    const std::size_t base = d->xorOffset + row * d->xorStride;
    for (int x = 0; x < d->width; ++x) {
      std::uint32_t argb = 0;
      const auto ux = static_cast<std::size_t>(x);
      switch (d->bitCount) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        case 1: argb = paletteColour((data[base + ux / 8] >> (7 - ux % 8)) & 1); break;
        // Two pixels share a byte, with the even x in the high half.
        case 4: argb = paletteColour((data[base + ux / 2] >> (ux % 2 ? 0 : 4)) & 0xF); break;
        case 8: argb = paletteColour(data[base + ux]); break;
        case 24: {
          const std::size_t at = base + ux * 3;
          argb = 0xFF000000u | (static_cast<std::uint32_t>(data[at + 2]) << 16) |
                 (static_cast<std::uint32_t>(data[at + 1]) << 8) | data[at];
          break;
        }
        case 32: {
          const std::size_t at = base + ux * 4;
          argb = (static_cast<std::uint32_t>(data[at + 3]) << 24) |
                 (static_cast<std::uint32_t>(data[at + 2]) << 16) |
                 (static_cast<std::uint32_t>(data[at + 1]) << 8) | data[at];
          // If the alpha bytes are all 0, the channel counts as unused and the mask decides below.
          if (data[at + 3] != 0) anyAlpha = true;
          break;
        }
      }
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(d->width) + ux] = argb;
    }
  }
  // With a real alpha channel the mask is ignored, which keeps partly transparent edges.
  if (d->bitCount == 32 && anyAlpha) return out;
  // No alpha channel: a set mask bit makes the pixel transparent.
  for (int y = 0; y < d->height; ++y) {
    const std::size_t row = static_cast<std::size_t>(d->bottomUp ? d->height - 1 - y : y);
    const std::size_t base = d->andOffset + row * d->andStride;
    for (int x = 0; x < d->width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      std::uint32_t& p = out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(d->width) + ux];
      // A masked pixel loses its colour as well as its alpha. The other branch matters for 32-bit
      // images with zero alpha, which would otherwise stay invisible.
      if ((data[base + ux / 8] >> (7 - ux % 8)) & 1)
        p = 0;
      else
        p |= 0xFF000000u;
    }
  }
  return out;
}

}  // namespace vl::kernel

// ---- the Windows-shaped API ---------------------------------------------------------------

using vl::kernel::moduleResources;
using vl::kernel::ResName;
using vl::kernel::ResourceEntry;

// Takes the type before the name, the reverse of FindResourceA.
HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  if (!vl::kernel::isOurModule(hModule)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (lpType == nullptr || lpName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto type = vl::kernel::resNameFromArgument(lpType);
  auto name = vl::kernel::resNameFromArgument(lpName);
  const vl::kernel::ModuleResources& resources = moduleResources();
  bool typeFound = false;
  bool nameFound = false;
  // This pass ignores the language, so that a failure can be reported as a missing type, name or
  // language. An argument that could not be parsed simply counts as not found.
  if (type) {
    for (const ResourceEntry& e : resources.entries()) {
      if (!vl::kernel::sameResName(e.type, *type)) continue;
      typeFound = true;
      if (name && vl::kernel::sameResName(e.name, *name)) nameFound = true;
    }
  }
  const ResourceEntry* entry = nullptr;
  if (nameFound) {
    // nameFound implies that type and name both hold values. The neutral language asks for the
    // preference order of find(); another language must match exactly.
    entry = wLanguage == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)
                ? resources.find(*type, *name)
                : resources.find(*type, *name, wLanguage);
  }
  if (entry == nullptr) {
    SetLastError(!typeFound   ? ERROR_RESOURCE_TYPE_NOT_FOUND
                 : !nameFound ? ERROR_RESOURCE_NAME_NOT_FOUND
                              : ERROR_RESOURCE_LANG_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

// The name and type change places in this call.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  return FindResourceExA(hModule, lpType, lpName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const ResourceEntry* entry = vl::kernel::entryOf(hResInfo);
  if (!vl::kernel::isOurModule(hModule) || entry == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const BYTE* data = entry->data.empty() ? vl::kernel::kEmptyResource : entry->data.data();
  // Points straight at the image bytes with no copy, so callers may read through the handle but
  // must not write.
  return const_cast<BYTE*>(data);
}

// The handle from LoadResource is already the data address, so there is nothing to convert or
// unlock.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

// An empty resource also gives 0; the last error is set just for a failure.
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const ResourceEntry* entry = vl::kernel::entryOf(hResInfo);
  if (!vl::kernel::isOurModule(hModule) || entry == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(entry->data.size());
}

// LoadResource allocates nothing, so nothing is released. FALSE is the success result of this
// call.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  // A size of 0 is refused like a negative one, as there would be no room for the terminator.
  if (lpBuffer == nullptr || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Cleared before the lookups, so the later failures leave the caller an empty string.
  lpBuffer[0] = '\0';
  if (!vl::kernel::isOurModule(hInstance)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  auto text = vl::kernel::loadModuleStringAnsi(uID);
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // One byte is kept for the terminator. With a buffer of 4, at most 3 bytes are copied, or 2 if
  // the third would split a character.
  const std::size_t n = vl::kernel::ansiCutPoint(*text, static_cast<std::size_t>(cchBufferMax) - 1);
  std::memcpy(lpBuffer, text->data(), n);
  lpBuffer[n] = '\0';
  // The count is in bytes, without the terminator.
  return static_cast<int>(n);
}
