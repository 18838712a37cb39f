// The program module's own resources (FindResource, LoadResource, LoadString) and the
// readers of the resource formats the window system builds on: string table blocks and icon
// groups.
//
// The module's resources are the .res image that the build embeds in the executable's
// ".velloc.res" section (res/, target velloc_res). An executable without that section, such as a
// unit test, has a module without resources; a test may install a .res image of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/wintypes.h"
#include "kernel/resfile.h"

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

#ifndef MAKELANGID
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#endif
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef SUBLANG_NEUTRAL
#define SUBLANG_NEUTRAL 0x00
#endif

// hModule: NULL or vl::kernel::moduleInstance(), both meaning the program's module; any other
// handle fails with ERROR_MOD_NOT_FOUND. Types and names are MAKEINTRESOURCE ordinals
// (RT_DIALOG and the other RT_ values of kernel/resfile.h may be passed as they are), "#123"
// for ordinal 123, or names compared without regard to ASCII case.
//
// FindResourceA picks a language the way a Korean system does: neutral, Korean (0x0412),
// English (0x0409), then the lowest language the resource has. FindResourceExA with a
// language other than neutral takes exactly that language.
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
inline HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, int type) {
  return FindResourceA(hModule, lpName, MAKEINTRESOURCEA(type));
}
inline HRSRC FindResourceExA(HMODULE hModule, int type, LPCSTR lpName, WORD wLanguage) {
  return FindResourceExA(hModule, MAKEINTRESOURCEA(type), lpName, wLanguage);
}
#define FindResource FindResourceA
#define FindResourceEx FindResourceExA

// The resource's bytes stay where they are for the life of the process (read-only: never
// write through the pointer). FreeResource does nothing, as on Win32.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);

// String uID in CP949, cut to cchBufferMax - 1 bytes (never inside a double-byte character)
// and terminated. Returns the bytes copied without the terminator; 0 with an empty buffer
// when the string is missing or empty, and 0 when there is no buffer. (No LoadString macro:
// it would rename CString::LoadString.)
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

namespace vl::kernel {

// The program module's handle, as WinMain's hInstance would carry it.
HINSTANCE moduleInstance();

// The parsed resources of the program's module.
class ModuleResources {
 public:
  ModuleResources() = default;
  // Takes a .res image; a malformed image gives a module without resources.
  explicit ModuleResources(std::vector<BYTE> image);
  explicit ModuleResources(std::span<const BYTE> staticImage);  // not copied: static storage
  ModuleResources(const ModuleResources&) = delete;
  ModuleResources& operator=(const ModuleResources&) = delete;

  std::span<const ResourceEntry> entries() const { return entries_; }
  std::span<const BYTE> image() const { return image_; }
  bool valid() const { return valid_; }

  // The language FindResourceA would pick (see above); nullptr when there is none.
  const ResourceEntry* find(const ResName& type, const ResName& name) const;
  // Exactly this language.
  const ResourceEntry* find(const ResName& type, const ResName& name, WORD language) const;
  bool owns(const ResourceEntry* entry) const;

 private:
  std::vector<BYTE> owned_;
  std::span<const BYTE> image_;
  std::vector<ResourceEntry> entries_;
  bool valid_ = false;
};

const ModuleResources& moduleResources();

// Installs a copy of a .res image as the module's resources (an empty span: none), or goes
// back to the embedded ones. Handles from FindResource and LoadResource of the previous set
// become invalid (they are refused, never followed).
void setModuleResourcesForTesting(std::span<const BYTE> resImage);
void resetModuleResourcesForTesting();

// The UTF-16 string at `index` (0..15) of an RT_STRING block: nullopt when the block ends
// before it; an empty string is one the block leaves empty.
std::optional<std::u16string> stringFromBlock(std::span<const BYTE> block, unsigned index);
// String `id` of the module (block id / 16 + 1), in UTF-16 or CP949; nullopt when missing.
std::optional<std::u16string> loadModuleString(UINT id);
std::optional<std::string> loadModuleStringAnsi(UINT id);

// One entry of an RT_GROUP_ICON directory.
struct IconGroupEntry {
  BYTE width = 0;       // 0 stands for 256
  BYTE height = 0;
  BYTE colorCount = 0;
  WORD planes = 0;
  WORD bitCount = 0;
  DWORD bytesInRes = 0;
  WORD id = 0;          // the RT_ICON resource holding the image
};

// An RT_GROUP_ICON directory (reserved 0, type 1, then the entries); nullopt when malformed.
std::optional<std::vector<IconGroupEntry>> parseIconGroup(std::span<const BYTE> group);

// What an RT_ICON image says of itself.
struct IconImageInfo {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  bool png = false;
};
// A DIB (BITMAPINFOHEADER, its height counting colour and mask rows) or a PNG file. nullopt
// for anything else, or a DIB whose bits do not fit in `data`.
std::optional<IconImageInfo> describeIconImage(std::span<const BYTE> data);

struct IconImage {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  bool png = false;
  WORD id = 0;                  // RT_ICON name
  std::span<const BYTE> data;   // the RT_ICON bytes: a DIB or a PNG file
};

// The images of icon group `name` of the module in the group's order, sizes and depths taken
// from the images themselves. An entry whose RT_ICON is missing or unreadable is left out.
// nullopt when there is no such group, it is malformed, or none of its images is usable.
std::optional<std::vector<IconImage>> loadIconGroup(WORD id);
std::optional<std::vector<IconImage>> loadIconGroup(const ResName& name);

// The image an icon of cx x cy pixels is made from on a display of `displayBits` per pixel,
// as Windows picks it: the closest size (|dw| + |dh|; a tie goes to the larger image, which
// scales down better), then among images of that size the deepest colour the display shows,
// else the shallowest above it; the first in group order on a full tie. nullopt when empty.
std::optional<std::size_t> chooseIconImage(std::span<const IconImage> images, int cx, int cy,
                                           int displayBits = 32);

// An icon DIB decoded to straight (not premultiplied) 0xAARRGGBB pixels, top row first.
// Images without an alpha channel take their transparency from the AND mask; 32-bit images
// whose alpha is all zero do too. PNG images are not decoded here (nullopt), nor compressed
// DIBs.
struct IconBitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
std::optional<IconBitmap> decodeIconDib(std::span<const BYTE> data);

}  // namespace vl::kernel
