// Readers of the containers that carry Windows resources: a compiled resource file (.res), the
// resource section of a PE image (PE32 and PE32+), and an ELF executable that embeds a .res
// image in its ".velloc.res" section.
//
// Every reader checks each offset and length against the buffer it was given. A truncated,
// corrupted or hostile file yields std::nullopt ("no resources"), never a read outside the
// buffer and never an endless walk. The data spans of the entries point into the caller's
// buffer and are valid only as long as it is.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/wintypes.h"

#define RT_CURSOR 1
#define RT_BITMAP 2
#define RT_ICON 3
#define RT_MENU 4
#define RT_DIALOG 5
#define RT_STRING 6
#define RT_FONTDIR 7
#define RT_FONT 8
#define RT_ACCELERATOR 9
#define RT_RCDATA 10
#define RT_MESSAGETABLE 11
#define RT_GROUP_CURSOR 12
#define RT_GROUP_ICON 14
#define RT_VERSION 16
#define RT_MANIFEST 24

namespace vl::kernel {

// A resource type or name: an ordinal (MAKEINTRESOURCE) or a UTF-16 string.
struct ResName {
  bool isString = false;
  WORD id = 0;            // when !isString
  std::u16string name;    // when isString

  static ResName ordinal(WORD id) { return ResName{false, id, {}}; }
  static ResName string(std::u16string name) { return ResName{true, 0, std::move(name)}; }
  bool operator==(const ResName&) const = default;
};

// Resource lookups compare string names without regard to ASCII case, as resource compilers
// store them upper-cased and FindResource accepts any case.
bool sameResName(const ResName& a, const ResName& b);

struct ResourceEntry {
  ResName type;
  ResName name;
  WORD language = 0;
  std::span<const BYTE> data;
};

// The ELF section that holds an executable's .res image.
inline constexpr std::string_view kElfResourceSection = ".velloc.res";

// A 32-bit .res file: the empty first entry, then entries each aligned to a DWORD.
std::optional<std::vector<ResourceEntry>> parseResFile(std::span<const BYTE> file);

// The resource directory of a PE32 or PE32+ image laid out as a file (not as mapped memory).
// A well-formed image without a resource directory gives an empty list.
std::optional<std::vector<ResourceEntry>> parsePeResources(std::span<const BYTE> file);

// The contents of the named section of a little-endian ELF32 or ELF64 file. A section without
// file contents (SHT_NOBITS) counts as absent.
std::optional<std::span<const BYTE>> findElfSection(std::span<const BYTE> file,
                                                    std::string_view name);

// Dispatches on the file's magic: "MZ" (PE image), "\x7F" "ELF" (the .res image in its
// ".velloc.res" section), otherwise a bare .res file.
std::optional<std::vector<ResourceEntry>> parseResourcesOfFile(std::span<const BYTE> file);

}  // namespace vl::kernel
