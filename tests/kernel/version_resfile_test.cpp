// The resource container readers over real files from llvm-rc, lld-link and ld.lld, and over
// truncated, corrupted and hand-broken copies of them.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/resfile.h"
#include "version_fixtures.h"

namespace {

using vl::kernel::findElfSection;
using vl::kernel::parsePeResources;
using vl::kernel::parseResFile;
using vl::kernel::parseResourcesOfFile;
using vl::kernel::ResName;
using vl::kernel::ResourceEntry;
using vl::test::fixture;

std::vector<BYTE> bytesOf(std::span<const BYTE> s) { return {s.begin(), s.end()}; }

bool sameEntry(const ResourceEntry& a, const ResourceEntry& b) {
  return a.type == b.type && a.name == b.name && a.language == b.language &&
         bytesOf(a.data) == bytesOf(b.data);
}

bool within(std::span<const BYTE> inner, std::span<const BYTE> outer) {
  return inner.empty() ||
         (inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size());
}

TEST(ResFile, ReadsTheEntriesLlvmRcWrites) {
  const auto file = fixture("version_full.res");
  const auto entries = parseResFile(file);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);

  const ResourceEntry& version = (*entries)[0];
  EXPECT_EQ(version.type, ResName::ordinal(RT_VERSION));
  EXPECT_EQ(version.name, ResName::ordinal(1));
  EXPECT_EQ(version.language, 0x0409);
  ASSERT_GE(version.data.size(), 6u);
  EXPECT_EQ(version.data[0] | (version.data[1] << 8), static_cast<int>(version.data.size()));

  const ResourceEntry& custom = (*entries)[1];
  EXPECT_EQ(custom.type, ResName::string(u"CUSTOM"));
  EXPECT_EQ(custom.name, ResName::string(u"HELLO"));
  EXPECT_EQ(bytesOf(custom.data), (std::vector<BYTE>{'a', 'b', 'c', 0}));

  const ResourceEntry& data = (*entries)[2];
  EXPECT_EQ(data.type, ResName::ordinal(RT_RCDATA));
  EXPECT_EQ(data.name, ResName::ordinal(7));
  EXPECT_EQ(data.language, 0x0412);
  EXPECT_EQ(bytesOf(data.data), (std::vector<BYTE>{0x34, 0x12}));
}

// Every container of the same script yields the same resources.
TEST(ResFile, EveryContainerOfOneScriptYieldsTheSameResources) {
  const auto res = fixture("version_full.res");
  const auto expected = parseResFile(res);
  ASSERT_TRUE(expected);
  for (const char* name : {"version_full.res", "pe32_version_full.exe", "pe64_version_full.exe",
                           "elf32_version_full", "elf64_version_full"}) {
    SCOPED_TRACE(name);
    const auto file = fixture(name);
    const auto entries = parseResourcesOfFile(file);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), expected->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
      // The PE directory sorts string names before ordinals; compare by identity.
      const auto match = std::find_if(expected->begin(), expected->end(), [&](const auto& e) {
        return sameEntry(e, (*entries)[i]);
      });
      EXPECT_NE(match, expected->end()) << "entry " << i;
      EXPECT_TRUE(within((*entries)[i].data, file));
    }
  }
}

TEST(ResFile, ContainersWithoutResources) {
  // A sound PE without a resource directory has no resources, which is not an error.
  for (const char* name : {"pe32_nores.exe", "pe64_nores.exe"}) {
    const auto entries = parsePeResources(fixture(name));
    ASSERT_TRUE(entries) << name;
    EXPECT_TRUE(entries->empty()) << name;
  }
  // An ELF file without the section has none to offer.
  for (const char* name : {"elf32_bare", "elf64_bare"}) {
    const auto file = fixture(name);
    EXPECT_FALSE(parseResourcesOfFile(file)) << name;
    EXPECT_TRUE(findElfSection(file, ".text")) << name;
    EXPECT_FALSE(findElfSection(file, ".velloc.res")) << name;
    EXPECT_FALSE(findElfSection(file, ".tex")) << name;
  }
}

TEST(ResFile, ElfSectionHoldsTheResImageExactly) {
  const auto res = fixture("version_full.res");
  for (const char* name : {"elf32_version_full", "elf64_version_full"}) {
    const auto file = fixture(name);
    const auto section = findElfSection(file, ".velloc.res");
    ASSERT_TRUE(section) << name;
    EXPECT_EQ(bytesOf(*section), res) << name;
  }
}

TEST(ResFile, FilesThatAreNoContainer) {
  const std::vector<std::vector<BYTE>> cases = {
      {},
      {'M', 'Z'},
      {0x7F, 'E', 'L', 'F'},
      {'h', 'e', 'l', 'l', 'o', '\n'},
      std::vector<BYTE>(32, 0),  // a first entry whose header size is zero
  };
  for (const auto& bytes : cases) EXPECT_FALSE(parseResourcesOfFile(bytes)) << bytes.size();
  // Big-endian ELF is refused rather than misread.
  auto elf = fixture("elf64_version_full");
  elf[5] = 2;
  EXPECT_FALSE(findElfSection(elf, ".velloc.res"));
}

TEST(ResFile, StringNamesMatchWithoutRegardToAsciiCase) {
  using vl::kernel::sameResName;
  EXPECT_TRUE(sameResName(ResName::string(u"Custom"), ResName::string(u"CUSTOM")));
  EXPECT_FALSE(sameResName(ResName::string(u"CUSTOM"), ResName::string(u"CUSTOMS")));
  EXPECT_FALSE(sameResName(ResName::string(u"1"), ResName::ordinal(1)));
  EXPECT_TRUE(sameResName(ResName::ordinal(16), ResName::ordinal(16)));
  EXPECT_FALSE(sameResName(ResName::ordinal(16), ResName::ordinal(17)));
}

// Directory offsets of the first entries of the image's resource directory.
struct PeDirectory {
  std::size_t root;  // file offset of the root directory
};

PeDirectory locateResourceDirectory(const std::vector<BYTE>& pe) {
  auto u16 = [&](std::size_t at) { return std::size_t(pe.at(at) | (pe.at(at + 1) << 8)); };
  auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  const std::size_t coff = u32(0x3C) + 4;
  const std::size_t opt = coff + 20;
  const std::size_t dirs = opt + (u16(opt) == 0x20B ? 112 : 96);
  const std::size_t rva = u32(dirs + 2 * 8);
  const std::size_t table = opt + u16(coff + 16);
  for (std::size_t i = 0; i < u16(coff + 2); ++i) {
    const std::size_t s = table + i * 40;
    if (rva >= u32(s + 12) && rva < u32(s + 12) + u32(s + 16)) return {u32(s + 20) + rva - u32(s + 12)};
  }
  ADD_FAILURE() << "no section holds the resource directory";
  return {0};
}

TEST(ResFile, HostilePeDirectoriesEndTheWalk) {
  for (const char* name : {"pe32_version_full.exe", "pe64_version_full.exe"}) {
    SCOPED_TRACE(name);
    const auto pe = fixture(name);
    ASSERT_TRUE(parsePeResources(pe));
    const std::size_t root = locateResourceDirectory(pe).root;
    const std::size_t firstEntry = root + 16;

    auto cyclic = pe;  // the first type points back at the root directory
    vl::test::putWord(cyclic, firstEntry + 4, 0);
    vl::test::putWord(cyclic, firstEntry + 6, 0x8000);
    EXPECT_FALSE(parsePeResources(cyclic));

    // Every type sharing the first type's subtree: sound images never share, and shared
    // subtrees nested three deep would multiply the walk.
    auto shared = pe;
    for (std::size_t i = 1; i < 3; ++i)
      for (std::size_t b = 4; b < 8; ++b) shared[firstEntry + i * 8 + b] = shared[firstEntry + b];
    EXPECT_FALSE(parsePeResources(shared));

    auto counted = pe;  // far more entries than the section holds
    vl::test::putWord(counted, root + 14, 0xFFFF);
    EXPECT_FALSE(parsePeResources(counted));

    auto leafAtTop = pe;  // a data entry where a subdirectory belongs
    vl::test::putWord(leafAtTop, firstEntry + 6, 0);
    EXPECT_FALSE(parsePeResources(leafAtTop));

    auto badName = pe;  // a string name whose offset leaves the section
    vl::test::putWord(badName, firstEntry, 0xFFF0);
    vl::test::putWord(badName, firstEntry + 2, 0xFFFF);
    EXPECT_FALSE(parsePeResources(badName));
  }
}

// A truncated file yields nothing, or (for a .res cut between entries) the entries before
// the cut; never different resources.
TEST(ResFile, EveryTruncationIsRefusedOrAPrefix) {
  for (const char* name : {"version_full.res", "pe32_version_full.exe", "pe64_version_full.exe",
                           "elf32_version_full", "elf64_version_full"}) {
    SCOPED_TRACE(name);
    const auto file = fixture(name);
    const auto full = parseResourcesOfFile(file);
    ASSERT_TRUE(full);
    for (std::size_t length = 0; length < file.size(); ++length) {
      // An exact-size copy, so that the sanitizers see any read past the cut.
      const std::vector<BYTE> cut(file.begin(), file.begin() + length);
      const auto entries = parseResourcesOfFile(cut);
      if (!entries) continue;
      ASSERT_LE(entries->size(), full->size()) << length;
      for (std::size_t i = 0; i < entries->size(); ++i) {
        EXPECT_TRUE(sameEntry((*entries)[i], (*full)[i])) << length;
        EXPECT_TRUE(within((*entries)[i].data, cut)) << length;
      }
    }
  }
}

TEST(ResFile, RandomByteFlipsStayInsideTheFile) {
  vl::test::Lcg random(20240607);
  for (const char* name : {"version_full.res", "pe32_version_full.exe", "pe64_version_full.exe",
                           "elf32_version_full", "elf64_version_full"}) {
    SCOPED_TRACE(name);
    const auto file = fixture(name);
    for (int round = 0; round < 3000; ++round) {
      auto copy = file;
      const int flips = 1 + static_cast<int>(random.next() % 4);
      for (int f = 0; f < flips; ++f) copy[random.next() % copy.size()] ^= BYTE(1u << (random.next() % 8));
      const auto entries = parseResourcesOfFile(copy);
      if (!entries) continue;
      for (const auto& e : *entries) ASSERT_TRUE(within(e.data, copy)) << round;
    }
  }
}

TEST(ResFile, MalformedResHeaders) {
  const auto file = fixture("noversion.res");
  ASSERT_TRUE(parseResFile(file));
  // The second entry starts after the empty first one (32 bytes).
  auto tooSmall = file;  // a header size that ends inside the names
  vl::test::putWord(tooSmall, 32 + 4, 12);
  EXPECT_FALSE(parseResFile(tooSmall));

  auto tooLarge = file;  // data that runs past the end
  vl::test::putWord(tooLarge, 32, 0xFFFF);
  EXPECT_FALSE(parseResFile(tooLarge));

  auto noEmptyFirst = file;  // the first entry must be empty
  vl::test::putWord(noEmptyFirst, 0, 4);
  EXPECT_FALSE(parseResFile(noEmptyFirst));
}

}  // namespace
