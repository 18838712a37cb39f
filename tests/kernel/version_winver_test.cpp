// The version services over real PE32, PE32+, ELF and .res files, reached through Windows-style
// paths, and the version block's walk over truncated and corrupted blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "base/winerror.h"
#include "kernel/paths.h"
#include "kernel/resfile.h"
#include "kernel/winbase.h"
#include "kernel/winver.h"
#include "version_fixtures.h"

namespace {

using vl::test::fixture;
using vl::test::fixturePath;

// The services take Windows-style paths while the fixtures are named by host paths, so each name
// is converted before a call.
std::string windowsPath(const std::string& hostPath) {
  return vl::kernel::windowsPathFromHost(hostPath);
}

// The whole block of a file, as a program reads it.
std::vector<BYTE> versionBlock(const std::string& hostPath) {
  // The nonzero start value shows that the size call itself sets the handle to 0, on success and
  // on failure alike.
  DWORD handle = 0xDEADBEEF;
  const std::string path = windowsPath(hostPath);
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  // An empty vector stands for a file without a readable version block, so callers check for it
  // before they query.
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  return block;
}

// What one VerQueryValueA call left behind, kept after failure too. data points into the queried
// block, so it is valid only while that block lives and isn't resized.
struct Query {
  BOOL found;
  const BYTE* data;
  UINT length;
};

Query query(const std::vector<BYTE>& block, const char* subBlock) {
  // The odd start values for buffer and length let a test tell outputs cleared by a failed lookup
  // from outputs left untouched.
  LPVOID buffer = reinterpret_cast<LPVOID>(1);
  UINT length = 12345;
  const BOOL found = VerQueryValueA(block.data(), subBlock, &buffer, &length);
  return {found, static_cast<const BYTE*>(buffer), length};
}

bool inside(const Query& q, const std::vector<BYTE>& block) {
  // The end may coincide with the end of the block, since a value can be its last bytes. The
  // length counts bytes, not characters or entries.
  return q.data >= block.data() && q.data + q.length <= block.data() + block.size();
}

// The parameter is a fixture's file name. One set of expectations runs against each container
// format, so a reader that differs for one of them fails under that file's name.
class FullVersionFile : public testing::TestWithParam<const char*> {};

TEST_P(FullVersionFile, FixedRecordTranslationsAndStrings) {
  const auto block = versionBlock(fixturePath(GetParam()));
  ASSERT_FALSE(block.empty());

  const Query fixed = query(block, "\\");
  ASSERT_TRUE(fixed.found);
  ASSERT_EQ(fixed.length, sizeof(VS_FIXEDFILEINFO));
  ASSERT_TRUE(inside(fixed, block));
  // Callers commonly cast this pointer to VS_FIXEDFILEINFO, whose DWORD members need 4-byte
  // alignment.
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(fixed.data) % 4, 0u);
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed.data, sizeof info);
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.dwStrucVersion, 0x00010000u);
  EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(info.dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(info.dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(info.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(info.dwFileFlags, 0x2u);
  EXPECT_EQ(info.dwFileOS, 0x40004u);
  EXPECT_EQ(info.dwFileType, 0x1u);

  const Query translation = query(block, "\\VarFileInfo\\Translation");
  ASSERT_TRUE(translation.found);
  ASSERT_EQ(translation.length, 8u);
  ASSERT_TRUE(inside(translation, block));
  DWORD entries[2];
  std::memcpy(entries, translation.data, sizeof entries);
  // The low word is the language and the high word the code page, so 0x04B00412 is language 0x0412
  // with code page 0x04B0. The string table key writes the language first, which makes it
  // 041204B0.
  EXPECT_EQ(entries[0], 0x04B00412u);
  EXPECT_EQ(entries[1], 0x04B00409u);

  // Strings come back as ANSI (code page 949) text; the length counts the NUL.
  const std::string korean = "\xBA\xA7\xB7\xCF \xBD\xC3\xC7\xE8";  // "벨록 시험"
  struct {
    const char* path;
    std::string text;
  } strings[] = {
      {"\\StringFileInfo\\041204B0\\CompanyName", korean},
      {"\\StringFileInfo\\041204B0\\FileVersion", "1.2.3.4"},
      {"\\StringFileInfo\\040904B0\\CompanyName", "Velloc test"},
      {"\\stringfileinfo\\040904b0\\FILEDESCRIPTION", "Version fixture"},
      {"\\StringFileInfo\\041204B0\\Comments", ""},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(s.path);
    const Query q = query(block, s.path);
    ASSERT_TRUE(q.found);
    ASSERT_TRUE(inside(q, block));
    ASSERT_EQ(q.length, s.text.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.data)), s.text);
  }

  // The misses fail at different depths: a string that only the 040904B0 table has, a table for an
  // absent language, a key one letter too long, an unknown top node, and a path that goes on below
  // a value.
  for (const char* missing : {"\\StringFileInfo\\041204B0\\FileDescription",
                              "\\StringFileInfo\\041104B0\\CompanyName", "\\VarFileInfo\\Translations",
                              "\\Nothing", "\\VarFileInfo\\Translation\\More"}) {
    const Query q = query(block, missing);
    EXPECT_FALSE(q.found) << missing;
    EXPECT_EQ(q.data, nullptr) << missing;
    EXPECT_EQ(q.length, 0u) << missing;
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, FullVersionFile,
                         testing::Values("pe32_version_full.exe", "pe64_version_full.exe",
                                         "elf32_version_full", "elf64_version_full",
                                         "version_full.res"));

TEST(VersionServices, BlockStartsWithTheResourceAsTheFileHoldsIt) {
  const auto res = fixture("version_full.res");
  const auto entries = vl::kernel::parseResFile(res);
  ASSERT_TRUE(entries);
  const auto resource = vl::kernel::findVersionResource(*entries);
  ASSERT_TRUE(resource);
  const auto block = versionBlock(fixturePath("pe64_version_full.exe"));
  // The block may be longer than the resource, so only its leading bytes are compared. The
  // expected bytes come from the .res file and the block from the PE image, which also checks that
  // both hold the same resource.
  ASSERT_GE(block.size(), resource->size());
  EXPECT_TRUE(std::equal(resource->begin(), resource->end(), block.begin()));
  // Querying never changes the block.
  const auto before = block;
  query(block, "\\StringFileInfo\\041204B0\\CompanyName");
  EXPECT_EQ(block, before);
}

TEST(VersionServices, OtherVersionFixtures) {
  {
    const auto block = versionBlock(fixturePath("pe32_version_max.exe"));
    const Query fixed = query(block, "\\");
    ASSERT_TRUE(fixed.found);
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, fixed.data, sizeof info);
    EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
    // 0xFFFF is the largest value a 16-bit part can hold, so this version reads 1.2.3.65535 and
    // must not spill into the part above.
    EXPECT_EQ(info.dwFileVersionLS, 0x0003FFFFu);
    // Six bytes are one whole language and code page pair plus a lone word. The length is reported
    // as stored, not rounded to a multiple of four.
    EXPECT_EQ(query(block, "\\VarFileInfo\\Translation").length, 6u);
  }
  {
    const auto block = versionBlock(fixturePath("pe64_version_neutral.exe"));
    const Query t = query(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(t.found);
    ASSERT_EQ(t.length, 4u);
    DWORD entry;
    std::memcpy(&entry, t.data, 4);
    // Language 0 is the neutral one; only the code page 0x04B0 in the high word is set.
    EXPECT_EQ(entry, 0x04B00000u);
  }
  {
    const auto block = versionBlock(fixturePath("version_notrans.res"));
    // The fixed record doesn't depend on the translation list, so the root is still found when
    // that list is absent.
    EXPECT_TRUE(query(block, "\\").found);
    EXPECT_FALSE(query(block, "\\VarFileInfo\\Translation").found);
  }
}

TEST(VersionServices, FilesWithoutVersionInformation) {
  vl::test::ScratchDir dir;
  const std::string text = dir.write("notes.txt", {'h', 'i', '\n'});
  const struct {
    std::string hostPath;
    DWORD error;
  } cases[] = {
      {fixturePath("pe32_noversion.exe"), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {fixturePath("pe64_nores.exe"), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {fixturePath("noversion.res"), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {fixturePath("elf64_bare"), 11 /* ERROR_BAD_FORMAT */},
      {text, 11 /* ERROR_BAD_FORMAT */},
      {dir.path() + "/missing.exe", ERROR_FILE_NOT_FOUND},
      {dir.path(), ERROR_ACCESS_DENIED},
      {dir.path() + "/fifo", 11 /* ERROR_BAD_FORMAT */},
      {"", ERROR_PATH_NOT_FOUND},
  };
  // The table above only holds the path, so the pipe has to be made before the loop runs. It has
  // no writer, and a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostPath);
    const std::string path = windowsPath(c.hostPath);
    DWORD handle = 7;
    // Clearing the last error first keeps a code left by the previous case from passing for this
    // one's.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(handle, 0u);
    // The fill pattern shows that a failed read leaves the caller's buffer untouched.
    std::vector<BYTE> block(256, 0xCC);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, 256, block.data()));
    EXPECT_EQ(block, std::vector<BYTE>(256, 0xCC));
  }
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A buffer smaller than the block gets a shorter block that still describes itself: no byte
// past the buffer is written, and the walk stays inside what was written.
TEST(VersionServices, ShortBuffersGetAConsistentShorterBlock) {
  const std::string path = windowsPath(fixturePath("pe32_version_full.exe"));
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  const auto full = versionBlock(fixturePath("pe32_version_full.exe"));
  // The block opens with the root node's total length as a little-endian 16-bit word.
  const std::size_t rootLength = full[0] | (full[1] << 8);
  for (DWORD length = 0; length < size; ++length) {
    SCOPED_TRACE(length);
    // Sixteen guard bytes follow the length passed to the call, so a write just past the buffer
    // shows up as a changed 0xCC.
    std::vector<BYTE> padded(length + 16, 0xCC);
    const BOOL ok = GetFileVersionInfoA(path.c_str(), 0, length, padded.data());
    EXPECT_TRUE(std::all_of(padded.begin() + length, padded.end(), [](BYTE b) { return b == 0xCC; }));
    if (length < 18) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      continue;
    }
    ASSERT_TRUE(ok);
    // An exact-size copy, so that the sanitizers see any read past it.
    const std::vector<BYTE> buffer(padded.begin(), padded.begin() + length);
    const Query fixed = query(buffer, "\\");
    // The root keeps what fits before the table; its fixed record ends 92 bytes in.
    const std::size_t kept = std::min<std::size_t>(rootLength, (length - 12) & ~3u);
    EXPECT_EQ(fixed.found, kept >= 92);
    if (fixed.found) {
      EXPECT_TRUE(inside(fixed, buffer));
    }
    for (const char* sub : {"\\VarFileInfo\\Translation", "\\StringFileInfo\\041204B0\\FileVersion"}) {
      const Query q = query(buffer, sub);
      if (q.found) {
        EXPECT_TRUE(inside(q, buffer));
      }
    }
    // Strings need their ANSI copies, which only the whole block has.
    EXPECT_FALSE(query(buffer, "\\StringFileInfo\\041204B0\\FileVersion").found);
  }
}

// The walk with an explicit extent, over every truncation and random flips of a real block.
TEST(VersionServices, WalkOverBrokenBlocksStaysInside) {
  const auto block = versionBlock(fixturePath("pe64_version_full.exe"));
  ASSERT_FALSE(block.empty());
  const char* paths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041204B0\\CompanyName",
                         "\\StringFileInfo\\040904B0\\FileDescription", "\\StringFileInfo"};
  // queryVersionBlock is given the vector and so knows its extent, while VerQueryValueA gets a
  // bare pointer. A path that isn't found is fine for a broken block; a result that reaches
  // outside it is not.
  auto check = [&](const std::vector<BYTE>& b) {
    for (const char* p : paths) {
      const auto v = vl::kernel::queryVersionBlock(b, p);
      if (!v) continue;
      EXPECT_TRUE(v->data >= b.data() && v->data + v->length <= b.data() + b.size());
    }
  };
  // The range takes in both length 0 and the whole block. Each prefix is copied to a vector of its
  // own size, so a read past the cut leaves the allocation.
  for (std::size_t length = 0; length <= block.size(); ++length)
    check(std::vector<BYTE>(block.begin(), block.begin() + length));
  vl::test::Lcg random(7);
  for (int round = 0; round < 5000; ++round) {
    auto copy = block;
    // Up to three bytes are overwritten; positions may repeat, and a new value may equal the old
    // one.
    for (int f = 0; f < 3; ++f) copy[random.next() % copy.size()] = static_cast<BYTE>(random.next());
    check(copy);
  }
}

// Corrupted copies of real files, through the whole path from the file to the queries.
TEST(VersionServices, CorruptedFilesNeverBreakTheReader) {
  vl::test::ScratchDir dir;
  vl::test::Lcg random(99);
  for (const char* name : {"pe32_version_full.exe", "elf64_version_full", "version_full.res"}) {
    SCOPED_TRACE(name);
    const auto file = fixture(name);
    for (int round = 0; round < 300; ++round) {
      auto copy = file;
      // Every third round cuts the file to a random shorter length, possibly zero. The others XOR
      // four randomly chosen bytes.
      if (round % 3 == 0)
        copy.resize(random.next() % copy.size());
      else
        for (int f = 0; f < 4; ++f) copy[random.next() % copy.size()] ^= BYTE(random.next());
      const std::string path = windowsPath(dir.write("broken", copy));
      const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
      // Refusing a damaged file is a valid outcome. Once a size is reported, though, the read with
      // a buffer of that size has to succeed.
      if (size == 0) continue;
      std::vector<BYTE> block(size);
      ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
      for (const char* sub : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041204B0\\CompanyName"}) {
        const Query q = query(block, sub);
        if (q.found) {
          EXPECT_TRUE(inside(q, block)) << round << sub;
        }
      }
    }
  }
}

TEST(VersionServices, MalformedVersionResources) {
  const auto res = fixture("version_full.res");
  const auto entries = vl::kernel::parseResFile(res);
  ASSERT_TRUE(entries);
  const auto resource = vl::kernel::findVersionResource(*entries);
  ASSERT_TRUE(resource);
  const std::vector<BYTE> good(resource->begin(), resource->end());
  // The unaltered resource must build first, so that each failure below comes from the one field
  // changed in its copy.
  ASSERT_TRUE(vl::kernel::buildVersionBlock(good));

  auto longer = good;  // a root that claims more than the resource holds
  // A node starts with three words: total length at offset 0, value length at 2 and type at 4.
  // Each of the next three copies changes one of them in the root.
  vl::test::putWord(longer, 0, static_cast<WORD>(good.size() + 4));
  EXPECT_FALSE(vl::kernel::buildVersionBlock(longer));

  auto badType = good;  // wType is 0 (binary) or 1 (text)
  vl::test::putWord(badType, 4, 2);
  EXPECT_FALSE(vl::kernel::buildVersionBlock(badType));

  auto fixedTooLong = good;  // a binary value longer than its node
  vl::test::putWord(fixedTooLong, 2, static_cast<WORD>(good.size()));
  EXPECT_FALSE(vl::kernel::buildVersionBlock(fixedTooLong));

  // A broken child only hides itself and what follows it.
  auto brokenChild = good;
  const std::size_t varFileInfo = vl::test::nodeOffset(brokenChild, u"VarFileInfo");
  // nodeOffset gives the start of the node, where its length word sits; 0xFFF0 reaches far beyond
  // the parent. The strings are still found below because StringFileInfo comes before this node.
  vl::test::putWord(brokenChild, varFileInfo, 0xFFF0);
  const auto block = vl::kernel::buildVersionBlock(brokenChild);
  ASSERT_TRUE(block);
  EXPECT_TRUE(vl::kernel::queryVersionBlock(*block, "\\"));
  EXPECT_TRUE(vl::kernel::queryVersionBlock(*block, "\\StringFileInfo\\041204B0\\FileVersion"));
  EXPECT_FALSE(vl::kernel::queryVersionBlock(*block, "\\VarFileInfo\\Translation"));
}

TEST(VersionServices, VersionResourceChoice) {
  using vl::kernel::ResName;
  using vl::kernel::ResourceEntry;
  const BYTE a[] = {1}, b[] = {2}, c[] = {3};
  const std::vector<ResourceEntry> entries = {
      {ResName::ordinal(RT_RCDATA), ResName::ordinal(1), 0, a},
      {ResName::ordinal(RT_VERSION), ResName::ordinal(2), 0, b},
      {ResName::ordinal(RT_VERSION), ResName::ordinal(1), 0x409, c},
  };
  auto found = vl::kernel::findVersionResource(entries);
  ASSERT_TRUE(found);
  // Comparing addresses rather than bytes shows that the result is a view of the entry's own data,
  // not a copy.
  EXPECT_EQ(found->data(), c);  // id 1 wins over an earlier other name
  found = vl::kernel::findVersionResource({entries[0], entries[1]});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data(), b);  // without id 1, the first version resource
  // The entry has id 1 but another type, so the id alone doesn't make it a version resource.
  EXPECT_FALSE(vl::kernel::findVersionResource({entries[0]}));
}

TEST(VersionServices, QueryArguments) {
  const auto block = versionBlock(fixturePath("pe64_version_full.exe"));
  LPVOID buffer = nullptr;
  UINT length = 0;
  // The block, the path and the buffer pointer are each required; one null at a time is passed
  // with the other arguments valid.
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &buffer, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), nullptr, &buffer, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\", nullptr, &length));
  // An empty path, or separators alone, name the root as "\" does.
  for (const char* root : {"", "\\\\"}) {
    EXPECT_TRUE(VerQueryValueA(block.data(), root, &buffer, &length)) << root;
    // 52 is the size of VS_FIXEDFILEINFO, thirteen DWORDs, which is the root node's value.
    EXPECT_EQ(length, 52u);
  }
}

}  // namespace
