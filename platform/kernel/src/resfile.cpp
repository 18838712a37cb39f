/*
 * Extracts resource entries from a .res image, from the resource tree of a PE image, or from an
 * ELF section that holds a .res image. parseResourcesOfFile picks the parser by the leading magic
 * bytes and treats unrecognised input as .res. The parsers read multi-byte fields through Reader,
 * and a malformed file gives nullopt rather than a partial list. Resource data is passed on as
 * spans over the caller's bytes, so those bytes must stay alive as long as the entries are used.
 */
#include "kernel/resfile.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace vl::kernel {
namespace {

// Little-endian reads that refuse to leave the buffer. Offsets are 64-bit so that sums of
// 32-bit fields from the file cannot wrap.
class Reader {
 public:
  explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  // Subtracting instead of adding keeps this correct for huge values: offset + length could wrap,
  // while size - offset cannot go negative once offset <= size. A zero length exactly at the end
  // is accepted.
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::optional<std::span<const BYTE>> slice(std::uint64_t offset, std::uint64_t length) const {
    if (!has(offset, length)) return std::nullopt;
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  std::optional<std::uint16_t> u16(std::uint64_t offset) const { return le<std::uint16_t>(offset); }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const { return le<std::uint32_t>(offset); }
  std::optional<std::uint64_t> u64(std::uint64_t offset) const { return le<std::uint64_t>(offset); }

 private:
  // Builds the value byte by byte, so host byte order and alignment do not matter: the bytes 34 12
  // give 0x1234.
  template <typename T>
  std::optional<T> le(std::uint64_t offset) const {
    if (!has(offset, sizeof(T))) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
      value |= static_cast<T>(static_cast<T>(bytes_[offset + i]) << (8 * i));
    return value;
  }

  std::span<const BYTE> bytes_;
};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr std::uint64_t alignDword(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

char16_t foldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// ---- .res ---------------------------------------------------------------------------------

// A type or name field of a .res header: 0xFFFF and an ordinal, or a NUL-terminated string,
// all inside [offset, end). Advances offset past the field.
std::optional<ResName> readResNameField(const Reader& r, std::uint64_t& offset, std::uint64_t end) {
  auto first = r.u16(offset);
  // Reader knows just the end of the buffer, so `end` is tested as well; otherwise a field could
  // run out of the header into the entry's data.
  if (!first || offset + 2 > end) return std::nullopt;
  if (*first == 0xFFFF) {
    auto id = r.u16(offset + 2);
    if (!id || offset + 4 > end) return std::nullopt;
    offset += 4;
    return ResName::ordinal(*id);
  }
  std::u16string name;
  for (;;) {
    // Starts again at the unit already held in `first`, because offset has not moved yet. An empty
    // string therefore ends on the first pass. A failure part way leaves offset advanced, so the
    // caller must give up on the entry.
    auto c = r.u16(offset);
    if (!c || offset + 2 > end) return std::nullopt;
    offset += 2;
    if (*c == 0) break;
    name.push_back(static_cast<char16_t>(*c));
  }
  return ResName::string(std::move(name));
}

// ---- PE -----------------------------------------------------------------------------------

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t virtualSize;
  std::uint32_t rawSize;
  // A file offset, unlike virtualAddress, which is relative to the image base.
  std::uint32_t rawPointer;
};

// The file bytes behind [rva, rva + length), which must lie in one section's raw data.
std::optional<std::span<const BYTE>> mapRva(const Reader& r, const std::vector<Section>& sections,
                                            std::uint32_t rva, std::uint32_t length) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t delta = rva - s.virtualAddress;
    // A virtual size of 0 falls back to the raw size, so such a section can still be matched.
    const std::uint64_t extent = s.virtualSize ? s.virtualSize : s.rawSize;
    // An empty range may sit exactly at a section's end; a longer one starting there has to be
    // found in another section.
    if (delta >= extent && !(delta == extent && length == 0)) continue;
    // Bytes past the raw data are zero-filled by the loader; resources never live there.
    const std::uint64_t inFile = std::min<std::uint64_t>(s.rawSize, extent);
    if (delta + length > inFile) return std::nullopt;
    // With virtualAddress 0x1000 and rawPointer 0x400, rva 0x1010 has delta 0x10 and maps to file
    // offset 0x410.
    return r.slice(std::uint64_t{s.rawPointer} + delta, length);
  }
  return std::nullopt;
}

// Walks the type, name and language levels depth first, producing one entry per language leaf.
// Offsets inside the tree count from the start of the directory, but a leaf gives its data as an
// RVA, which has to go through the section table. The section vector is held by reference and must
// outlive the walker.
class PeResourceWalker {
 public:
  explicit PeResourceWalker(std::span<const BYTE> dir, Reader file,
                            const std::vector<Section>& sections)
      : dir_(dir), file_(file), sections_(sections) {}

  // Works once per walker: visited_ is not cleared, so a second call would fail at offset 0.
  bool walk(std::vector<ResourceEntry>& out) {
    return walkDirectory(0, 0, out);
  }

 private:
  // Level 0: types, 1: names, 2: languages (their entries point at data entries).
  bool walkDirectory(std::uint32_t offset, int level, std::vector<ResourceEntry>& out) {
    // A directory reached twice is a cycle or a shared subtree; neither appears in a sound
    // image, and both could multiply the walk without end.
    if (!visited_.insert(offset).second) return false;
    // The two counts end a 16-byte directory header, and the 8-byte entries follow directly.
    auto named = dir_.u16(std::uint64_t{offset} + 12);
    auto ids = dir_.u16(std::uint64_t{offset} + 14);
    if (!named || !ids) return false;
    const std::uint64_t count = std::uint64_t{*named} + *ids;
    const std::uint64_t first = std::uint64_t{offset} + 16;
    // This one check covers the whole entry array, which is why the loop dereferences its u32
    // reads without testing them. Two 16-bit counts times 8 cannot overflow 64 bits.
    if (!dir_.has(first, count * 8)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint32_t nameField = *dir_.u32(first + i * 8);
      const std::uint32_t target = *dir_.u32(first + i * 8 + 4);
      std::optional<ResName> name = readName(nameField);
      if (!name) return false;
      // The high bit of the target tells a subdirectory from a data entry; the remaining 31 bits
      // are the offset.
      const bool isDirectory = (target & 0x80000000u) != 0;
      const std::uint32_t targetOffset = target & 0x7FFFFFFFu;
      if (level < 2) {
        // Data may not appear above the language level. Together with the leaf check below, this
        // limits the recursion to three levels.
        if (!isDirectory) return false;
        path_[level] = std::move(*name);
        if (!walkDirectory(targetOffset, level + 1, out)) return false;
      } else {
        // The id becomes the entry's language, so a string name makes no sense here.
        if (isDirectory || name->isString) return false;
        auto dataRva = dir_.u32(targetOffset);
        auto dataSize = dir_.u32(std::uint64_t{targetOffset} + 4);
        if (!dataRva || !dataSize) return false;
        auto data = mapRva(file_, sections_, *dataRva, *dataSize);
        if (!data) return false;
        out.push_back(ResourceEntry{path_[0], path_[1], name->id, *data});
      }
    }
    return true;
  }

  // The high bit selects the form: 0x80000010 means a string at directory offset 0x10, while
  // 0x00000003 is ordinal 3. Without that bit, a value above 0xFFFF is refused instead of being
  // cut to a WORD.
  std::optional<ResName> readName(std::uint32_t field) const {
    if (!(field & 0x80000000u)) {
      if (field > 0xFFFF) return std::nullopt;
      return ResName::ordinal(static_cast<WORD>(field));
    }
    const std::uint64_t at = field & 0x7FFFFFFFu;
    // The length counts UTF-16 units, not bytes, and the string is read by that count without
    // looking for a terminator.
    auto length = dir_.u16(at);
    if (!length || !dir_.has(at + 2, std::uint64_t{*length} * 2)) return std::nullopt;
    std::u16string name;
    name.reserve(*length);
    for (std::uint64_t i = 0; i < *length; ++i)
      name.push_back(static_cast<char16_t>(*dir_.u16(at + 2 + i * 2)));
    return ResName::string(std::move(name));
  }

  Reader dir_;
  Reader file_;
  const std::vector<Section>& sections_;
  std::set<std::uint32_t> visited_;
  // Slot 0 holds the current type and slot 1 the current name. They are copied into each entry,
  // not moved, because sibling leaves share them.
  ResName path_[2];
};

// ---- ELF ----------------------------------------------------------------------------------

struct ElfSectionHeader {
  // An offset into the section name string table, not the name itself.
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
};

// A section of this type occupies no bytes in the file, so its offset and size must not be used to
// slice it.
constexpr std::uint32_t kShtNobits = 8;
// As a string table index, this says that the real index is in section 0's link field.
constexpr std::uint32_t kShnXindex = 0xFFFF;

}  // namespace

// An ordinal never equals a string, so 5 and "5" differ. Strings match without regard to case for
// a to z; other characters must be identical.
bool sameResName(const ResName& a, const ResName& b) {
  if (a.isString != b.isString) return false;
  if (!a.isString) return a.id == b.id;
  if (a.name.size() != b.name.size()) return false;
  for (std::size_t i = 0; i < a.name.size(); ++i)
    if (foldAscii(a.name[i]) != foldAscii(b.name[i])) return false;
  return true;
}

// Each entry holds its data size, header size, type, name, padding to 4 bytes, 16 bytes of fixed
// fields, then the data. One bad entry rejects the whole input. Empty input is rejected too, as it
// lacks the leading empty entry, whereas a file with nothing but that entry gives an empty list.
std::optional<std::vector<ResourceEntry>> parseResFile(std::span<const BYTE> file) {
  const Reader r(file);
  std::vector<ResourceEntry> entries;
  std::uint64_t offset = 0;
  bool first = true;
  while (offset < r.size()) {
    auto dataSize = r.u32(offset);
    auto headerSize = r.u32(offset + 4);
    if (!dataSize || !headerSize) return std::nullopt;
    // The header size counts from the start of the entry, including the two size fields.
    const std::uint64_t headerEnd = offset + *headerSize;
    if (!r.has(offset, *headerSize)) return std::nullopt;
    std::uint64_t at = offset + 8;
    auto type = readResNameField(r, at, headerEnd);
    if (!type) return std::nullopt;
    auto name = readResNameField(r, at, headerEnd);
    if (!name) return std::nullopt;
    // Aligning the absolute offset also aligns within the header, because each entry starts on a
    // 4-byte boundary.
    at = alignDword(at);
    // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
    if (at + 16 > headerEnd) return std::nullopt;
    // The read cannot fail: at + 16 lies within headerEnd, which lies within the file.
    const WORD language = *r.u16(at + 6);
    // An entry accepted so far has a header of at least 28 bytes (8, two fields of 2 or more, and
    // 16), so offset grows on each pass and the loop ends.
    auto data = r.slice(headerEnd, *dataSize);
    if (!data) return std::nullopt;
    if (first) {
      // Every 32-bit .res starts with an empty entry of ordinal type and name 0; a 16-bit .res
      // or any other file does not.
      if (*dataSize != 0 || type->isString || type->id != 0 || name->isString || name->id != 0)
        return std::nullopt;
      first = false;
    } else {
      entries.push_back(ResourceEntry{std::move(*type), std::move(*name), language, *data});
    }
    // The last entry's padding may be missing at the end of the file.
    offset = std::min<std::uint64_t>(alignDword(headerEnd + *dataSize), r.size());
  }
  if (first) return std::nullopt;
  return entries;
}

// An image without a resource directory gives an empty list; nullopt is kept for input that is not
// a sound PE image.
std::optional<std::vector<ResourceEntry>> parsePeResources(std::span<const BYTE> file) {
  const Reader r(file);
  if (r.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  // The size check above covers 0x40 bytes, so this read at 0x3C needs no test.
  const std::uint64_t pe = *r.u32(0x3C);
  auto signature = r.u32(pe);
  if (!signature || *signature != 0x00004550u) return std::nullopt;  // "PE\0\0"
  const std::uint64_t coff = pe + 4;
  auto sectionCount = r.u16(coff + 2);
  auto optionalSize = r.u16(coff + 16);
  if (!sectionCount || !optionalSize) return std::nullopt;
  const std::uint64_t opt = coff + 20;
  auto magic = r.u16(opt);
  if (!magic || !r.has(opt, *optionalSize)) return std::nullopt;
  // The directory count sits at offset 92 in a PE32 optional header (0x10B) and at 108 in PE32+
  // (0x20B).
  std::uint64_t dirCountAt = 0;
  if (*magic == 0x10B)
    dirCountAt = 92;
  else if (*magic == 0x20B)
    dirCountAt = 108;
  else
    return std::nullopt;
  // The count must lie inside the declared header before it is read. The same test keeps the
  // subtraction below from going negative.
  if (*optionalSize < dirCountAt + 4) return std::nullopt;
  const std::uint32_t dirCount = *r.u32(opt + dirCountAt);
  const std::uint64_t dirs = dirCountAt + 4;
  if (std::uint64_t{dirCount} * 8 > *optionalSize - dirs) return std::nullopt;

  std::vector<Section> sections;
  // The section table follows the optional header's declared size, which may exceed the fields
  // used here.
  const std::uint64_t table = opt + *optionalSize;
  if (!r.has(table, std::uint64_t{*sectionCount} * 40)) return std::nullopt;
  for (std::uint64_t i = 0; i < *sectionCount; ++i) {
    const std::uint64_t s = table + i * 40;
    sections.push_back(Section{*r.u32(s + 12), *r.u32(s + 8), *r.u32(s + 16), *r.u32(s + 20)});
  }

  std::vector<ResourceEntry> entries;
  constexpr std::uint32_t kResourceDirectory = 2;
  // Index 2 exists only if there are at least three directories.
  if (dirCount <= kResourceDirectory) return entries;
  const std::uint32_t rva = *r.u32(opt + dirs + kResourceDirectory * 8);
  const std::uint32_t size = *r.u32(opt + dirs + kResourceDirectory * 8 + 4);
  if (rva == 0 && size == 0) return entries;
  auto dir = mapRva(r, sections, rva, size);
  if (!dir) return std::nullopt;
  PeResourceWalker walker(*dir, r, sections);
  if (!walker.walk(entries)) return std::nullopt;
  return entries;
}

// Returns the bytes of the first section with exactly this name. If that section has no bytes in
// the file, the search fails without looking at later ones.
std::optional<std::span<const BYTE>> findElfSection(std::span<const BYTE> file,
                                                    std::string_view name) {
  const Reader r(file);
  if (r.size() < 16 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
    return std::nullopt;
  const BYTE elfClass = file[4];
  if (file[5] != 1) return std::nullopt;  // little-endian only
  const bool is64 = elfClass == 2;
  if (elfClass != 1 && !is64) return std::nullopt;

  std::optional<std::uint64_t> shoff;
  // The 32-bit and 64-bit headers hold the same fields at different offsets; the 32-bit table
  // offset is widened so that the rest can share one path.
  if (is64)
    shoff = r.u64(0x28);
  else if (auto v = r.u32(0x20))
    shoff = *v;
  auto shentsize = r.u16(is64 ? 0x3A : 0x2E);
  auto shnum = r.u16(is64 ? 0x3C : 0x30);
  auto shstrndx = r.u16(is64 ? 0x3E : 0x32);
  if (!shoff || !shentsize || !shnum || !shstrndx || *shoff == 0) return std::nullopt;
  // Larger headers are allowed, smaller ones are not: the lambda below checks *shentsize bytes and
  // then dereferences its field reads without testing them.
  if (*shentsize < (is64 ? 64u : 40u)) return std::nullopt;

  auto header = [&](std::uint64_t index) -> std::optional<ElfSectionHeader> {
    const std::uint64_t at = *shoff + index * *shentsize;
    if (!r.has(at, *shentsize)) return std::nullopt;
    if (is64)
      return ElfSectionHeader{*r.u32(at), *r.u32(at + 4), *r.u64(at + 24), *r.u64(at + 32),
                              *r.u32(at + 40)};
    return ElfSectionHeader{*r.u32(at), *r.u32(at + 4), *r.u32(at + 16), *r.u32(at + 20),
                            *r.u32(at + 24)};
  };

  // Files with 0xFF00 sections or more keep the real counts in section 0.
  std::uint64_t count = *shnum;
  std::uint64_t strIndex = *shstrndx;
  if (count == 0 || strIndex == kShnXindex) {
    auto zero = header(0);
    if (!zero) return std::nullopt;
    if (count == 0) count = zero->size;
    if (strIndex == kShnXindex) strIndex = zero->link;
  }
  // Every header must lie in the file, so the count is bounded by the file's size.
  if (count > r.size() / *shentsize || strIndex >= count) return std::nullopt;

  auto strtab = header(strIndex);
  // The names are needed for the comparison, so a string table without bytes in the file ends the
  // search.
  if (!strtab || strtab->type == kShtNobits) return std::nullopt;
  auto strings = r.slice(strtab->offset, strtab->size);
  if (!strings) return std::nullopt;

  for (std::uint64_t i = 0; i < count; ++i) {
    auto sh = header(i);
    if (!sh) return std::nullopt;
    // A name outside the table, or one without a terminator, skips just that section; the wanted
    // one may still follow.
    if (sh->name >= strings->size()) continue;
    const auto* begin = reinterpret_cast<const char*>(strings->data()) + sh->name;
    const std::size_t room = strings->size() - sh->name;
    std::string_view candidate(begin, room);
    const std::size_t nul = candidate.find('\0');
    if (nul == std::string_view::npos) continue;
    if (candidate.substr(0, nul) != name) continue;
    if (sh->type == kShtNobits) return std::nullopt;
    return r.slice(sh->offset, sh->size);
  }
  return std::nullopt;
}

// The .res parser comes last because it is the fallback when no magic matches, and it does its own
// check of the leading entry. An ELF file goes through the same parser, after its section has been
// cut out.
std::optional<std::vector<ResourceEntry>> parseResourcesOfFile(std::span<const BYTE> file) {
  if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return parsePeResources(file);
  if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
    auto section = findElfSection(file, kElfResourceSection);
    if (!section) return std::nullopt;
    return parseResFile(*section);
  }
  return parseResFile(file);
}

}  // namespace vl::kernel
