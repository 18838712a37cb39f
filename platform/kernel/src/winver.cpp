/*
 * Extracts the version resource from an executable and answers queries on it through the Win32
 * version API. A file is read whole, its resources are parsed, and the version tree is copied into
 * a block followed by a table of ANSI copies of its text values. The caller owns that block, and
 * VerQueryValueA later walks it by key path without touching the file again. Nothing is cached
 * between calls, so the size call and the data call each read the file and build the block. Query
 * results point into the caller's block and last only as long as it does.
 */
#include "kernel/winver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/codepage.h"
#include "kernel/paths.h"
#include "kernel/winbase.h"
#include "oserror.h"

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

namespace vl::kernel {
namespace {

constexpr std::size_t kNodeHeader = 6;  // wLength, wValueLength, wType
// The table starts with three DWORDs: signature, total size in bytes including this header, and
// entry count. Entries of 8 bytes follow, each pairing a UTF-16 value's offset with its ANSI
// copy's offset, then the NUL-terminated copies. Both offsets count from the start of the block,
// not of the table.
constexpr std::size_t kAnsiHeader = 12;
constexpr WORD kBinary = 0;
constexpr WORD kText = 1;

// Larger files are not read: no executable this reader is meant for comes near it, and it
// keeps a stray path (a disk image, say) from exhausting memory.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
constexpr std::size_t alignDword(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

// Assembles little-endian bytes one at a time, so neither alignment nor host byte order matters.
// There is no bounds check here or in readDword; callers must establish the range first.
WORD readWord(std::span<const BYTE> b, std::size_t at) {
  return static_cast<WORD>(b[at] | (b[at + 1] << 8));
}
DWORD readDword(std::span<const BYTE> b, std::size_t at) {
  return DWORD{b[at]} | (DWORD{b[at + 1]} << 8) | (DWORD{b[at + 2]} << 16) |
         (DWORD{b[at + 3]} << 24);
}
void writeDword(std::vector<BYTE>& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// One node of the VS_VERSIONINFO tree, checked against the extent of its parent.
struct Node {
  // Offsets count from the start of the span given to readNode, not from the node. After a
  // successful read, the value and childrenOffset lie within end, so users need not check them
  // again.
  std::size_t offset;
  std::size_t end;          // offset + wLength
  std::size_t keyOffset;    // UTF-16, NUL excluded
  std::size_t keyChars;
  WORD type;
  WORD valueLength;         // as stored: bytes for binary, characters for text
  std::size_t valueOffset;
  std::size_t valueBytes;
  std::size_t childrenOffset;
};

// Parses the node at offset, which must fit before limit. For a node at 0 with a three-character
// key, the key starts at 6 and its NUL is at 12, so the value starts at 14 rounded up to 16. A
// text valueLength of 4 then takes 8 bytes and puts the children at 24.
std::optional<Node> readNode(std::span<const BYTE> b, std::size_t offset, std::size_t limit) {
  // The order matters: subtracting before knowing that offset is within limit would wrap around to
  // a huge unsigned number.
  if (offset > limit || limit - offset < kNodeHeader) return std::nullopt;
  Node n{};
  n.offset = offset;
  const WORD length = readWord(b, offset);
  n.valueLength = readWord(b, offset + 2);
  n.type = readWord(b, offset + 4);
  // The lower bound also guarantees progress: a zero-length child would otherwise keep
  // forEachChild at the same offset forever.
  if (length < kNodeHeader || length > limit - offset) return std::nullopt;
  if (n.type != kBinary && n.type != kText) return std::nullopt;
  n.end = offset + length;
  n.keyOffset = offset + kNodeHeader;
  std::size_t at = n.keyOffset;
  for (;;) {
    if (n.end - at < 2) return std::nullopt;  // key runs past the node
    if (readWord(b, at) == 0) break;
    at += 2;
  }
  n.keyChars = (at - n.keyOffset) / 2;
  // A node may end right after its key without padding. Clamping then gives an empty value at the
  // node's end instead of an offset beyond it.
  n.valueOffset = std::min(alignDword(at + 2), n.end);
  const std::size_t room = n.end - n.valueOffset;
  if (n.type == kText) {
    // Text lengths count characters; a compiler that wrote bytes instead would claim twice
    // the room, so the value is cut at the node's end rather than refused.
    n.valueBytes = std::min<std::size_t>(std::size_t{n.valueLength} * 2, room & ~std::size_t{1});
  } else {
    // Binary lengths are in bytes and must fit exactly as stated; unlike text, an oversized one
    // rejects the node.
    if (n.valueLength > room) return std::nullopt;
    n.valueBytes = n.valueLength;
  }
  n.childrenOffset = std::min(alignDword(n.valueOffset + n.valueBytes), n.end);
  return n;
}

// Ignores case for ASCII letters only; other characters must match exactly.
bool keyEquals(std::span<const BYTE> b, const Node& n, std::u16string_view key) {
  if (n.keyChars != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t c = static_cast<char16_t>(readWord(b, n.keyOffset + i * 2));
    char16_t k = key[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (k >= u'a' && k <= u'z') k = static_cast<char16_t>(k - 32);
    if (c != k) return false;
  }
  return true;
}

// Calls visit(child) for each well-formed child in order; a malformed child ends the list.
// Returns false as soon as visit does.
template <typename Visit>
bool forEachChild(std::span<const BYTE> b, const Node& parent, Visit&& visit) {
  std::size_t at = parent.childrenOffset;
  while (at < parent.end) {
    std::optional<Node> child = readNode(b, at, parent.end);
    if (!child) return true;
    if (!visit(*child)) return false;
    // Children start on DWORD boundaries. Rounding can step up to three bytes past the parent's
    // end when the last child is unpadded, and the loop condition then stops the walk.
    at = alignDword(child->end);
  }
  return true;
}

// The UTF-16 text of a text value, up to its first NUL.
std::u16string valueText(std::span<const BYTE> b, const Node& n) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < n.valueBytes; i += 2) {
    const char16_t c = static_cast<char16_t>(readWord(b, n.valueOffset + i));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

struct AnsiTable {
  std::size_t entriesOffset;
  std::size_t count;
  std::size_t end;
};

// Locates the table right after the padded tree and checks that its header and entries fit, so
// that findAnsiCopy can read entries without further checks.
std::optional<AnsiTable> readAnsiTable(std::span<const BYTE> block, std::size_t rootLength) {
  const std::size_t at = alignDword(rootLength);
  if (at > block.size() || block.size() - at < kAnsiHeader) return std::nullopt;
  if (readDword(block, at) != VELLOC_VER_ANSI_SIGNATURE) return std::nullopt;
  const std::uint64_t size = readDword(block, at + 4);
  const std::uint64_t count = readDword(block, at + 8);
  if (size < kAnsiHeader || size > block.size() - at) return std::nullopt;
  // Dividing the available space avoids multiplying an unchecked count. A size of 44 leaves 32
  // bytes after the header, so at most 4 entries are accepted.
  if (count > (size - kAnsiHeader) / 8) return std::nullopt;
  return AnsiTable{at + kAnsiHeader, static_cast<std::size_t>(count),
                   at + static_cast<std::size_t>(size)};
}

// The ANSI copy made for the text value at valueOffset, with its length (NUL excluded).
std::optional<VersionValue> findAnsiCopy(std::span<const BYTE> block, const AnsiTable& table,
                                         std::size_t valueOffset) {
  const std::size_t stringsOffset = table.entriesOffset + table.count * 8;
  for (std::size_t i = 0; i < table.count; ++i) {
    const std::size_t e = table.entriesOffset + i * 8;
    if (readDword(block, e) != valueOffset) continue;
    const std::size_t copy = readDword(block, e + 4);
    // The copy must start in the string area, and its NUL must come before the table's end.
    // Otherwise a damaged offset could yield header bytes or text running out of the table.
    if (copy < stringsOffset || copy >= table.end) return std::nullopt;
    const auto* begin = block.data() + copy;
    const auto* nul = std::find(begin, block.data() + table.end, BYTE{0});
    if (nul == block.data() + table.end) return std::nullopt;
    return VersionValue{begin, static_cast<UINT>(nul - begin)};
  }
  return std::nullopt;
}

// Sets error only when it returns nothing. The checks use fstat on the open descriptor, so they
// apply to the very file that is then read, even if the path is replaced meanwhile.
std::optional<std::vector<BYTE>> readHostFile(const std::string& path, DWORD& error) {
  // Non-blocking, so that a FIFO at the path is refused instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = windowsErrorFromErrno(errno, path);
    return std::nullopt;
  }
  std::optional<std::vector<BYTE>> result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = windowsErrorFromErrno(errno, path);
  } else if (S_ISDIR(st.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  } else if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    error = ERROR_BAD_FORMAT;
  } else {
    std::vector<BYTE> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    bool failed = false;
    // read may deliver less than requested, so the loop continues from done. An interrupted call
    // is simply repeated.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = windowsErrorFromErrno(errno, path);
        failed = true;
        break;
      }
      if (n == 0) break;  // shrank while being read: take what is there
      done += static_cast<std::size_t>(n);
    }
    if (!failed) {
      bytes.resize(done);
      result = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

// The version block of the file at a Windows-style path, or the error that explains why
// there is none.
std::optional<std::vector<BYTE>> versionBlockOfFile(LPCSTR windowsPath, DWORD& error) {
  error = ERROR_SUCCESS;
  if (windowsPath == nullptr) {
    error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  if (*windowsPath == '\0') {
    error = ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  // Each stage reports its own error: readHostFile passes on the system's, an unparsable file is a
  // bad format, and a file without a version resource gets a separate code. The file and resources
  // locals stay alive until buildVersionBlock has copied the bytes out of the resource span.
  std::optional<std::vector<BYTE>> file = readHostFile(hostPathFromWindows(windowsPath), error);
  if (!file) return std::nullopt;
  std::optional<std::vector<ResourceEntry>> resources = parseResourcesOfFile(*file);
  if (!resources) {
    error = ERROR_BAD_FORMAT;
    return std::nullopt;
  }
  std::optional<std::span<const BYTE>> resource = findVersionResource(*resources);
  if (!resource) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return std::nullopt;
  }
  std::optional<std::vector<BYTE>> block = buildVersionBlock(*resource);
  if (!block) error = ERROR_INVALID_DATA;
  return block;
}

}  // namespace

// Prefers the version resource named VS_VERSION_INFO and otherwise takes the first version
// resource in the list, whatever its name.
std::optional<std::span<const BYTE>> findVersionResource(const std::vector<ResourceEntry>& all) {
  const ResName version = ResName::ordinal(RT_VERSION);
  const ResName first = ResName::ordinal(VS_VERSION_INFO);
  const ResourceEntry* fallback = nullptr;
  for (const ResourceEntry& e : all) {
    if (!sameResName(e.type, version)) continue;
    if (sameResName(e.name, first)) return e.data;
    if (!fallback) fallback = &e;
  }
  if (fallback) return fallback->data;
  return std::nullopt;
}

// Returns the tree unchanged, padded to a DWORD boundary, with the ANSI table behind it. Because
// the tree stays at offset 0, value offsets found here are the same ones queryVersionBlock
// computes later, which is what makes them usable as lookup keys.
std::optional<std::vector<BYTE>> buildVersionBlock(std::span<const BYTE> resource) {
  if (resource.size() < kNodeHeader) return std::nullopt;
  // Bytes after the root's extent are not part of the version information.
  const std::size_t rootLength = readWord(resource, 0);
  std::optional<Node> root = readNode(resource, 0, std::min(rootLength, resource.size()));
  if (!root || root->end != rootLength) return std::nullopt;
  const std::span<const BYTE> tree = resource.first(rootLength);

  struct Copy {
    std::size_t valueOffset;
    std::string ansi;
  };
  std::vector<Copy> copies;
  // An explicit stack: nesting is bounded only by the 64 KB of the tree.
  std::vector<Node> pending{*root};
  while (!pending.empty()) {
    const Node n = pending.back();
    pending.pop_back();
    // Empty text values get no entry. queryVersionBlock uses the same condition to decide whether
    // to consult the table, so the two must change together.
    if (n.type == kText && n.valueBytes > 0)
      copies.push_back(Copy{n.valueOffset, vl::base::utf16ToAnsi(valueText(tree, n))});
    std::vector<Node> children;
    forEachChild(tree, n, [&](const Node& c) {
      children.push_back(c);
      return true;
    });
    // Pushed in reverse so that the first child is popped first, which keeps the table entries in
    // tree order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }

  const std::size_t tableAt = alignDword(rootLength);
  // With a 102-byte tree and the copies "abc" and "de", the table starts at 104 and the strings at
  // 104 + 12 + 16 = 132. Adding 4 and 3 bytes gives a total of 139, and the table's size field
  // holds 35.
  std::size_t stringsAt = tableAt + kAnsiHeader + copies.size() * 8;
  std::size_t total = stringsAt;
  for (const Copy& c : copies) total += c.ansi.size() + 1;
  if (total - tableAt > 0xFFFFFFFFu) return std::nullopt;

  // The zero fill supplies the padding after the tree and the NUL after each copied string,
  // neither of which is written explicitly below.
  std::vector<BYTE> block(total, 0);
  std::copy(tree.begin(), tree.end(), block.begin());
  writeDword(block, tableAt, VELLOC_VER_ANSI_SIGNATURE);
  writeDword(block, tableAt + 4, static_cast<DWORD>(total - tableAt));
  writeDword(block, tableAt + 8, static_cast<DWORD>(copies.size()));
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const std::size_t e = tableAt + kAnsiHeader + i * 8;
    writeDword(block, e, static_cast<DWORD>(copies[i].valueOffset));
    writeDword(block, e + 4, static_cast<DWORD>(stringsAt));
    std::copy(copies[i].ansi.begin(), copies[i].ansi.end(), block.begin() + stringsAt);
    stringsAt += copies[i].ansi.size() + 1;
  }
  return block;
}

// Follows the backslash-separated keys down from the root, taking the first matching child at each
// level. An empty path or a lone backslash selects the root itself, and repeated or trailing
// backslashes are skipped. A key without a match ends the query with no result.
std::optional<VersionValue> queryVersionBlock(std::span<const BYTE> block,
                                              std::string_view subBlock) {
  if (block.size() < kNodeHeader) return std::nullopt;
  const std::size_t rootLength = readWord(block, 0);
  std::optional<Node> node = readNode(block, 0, std::min(rootLength, block.size()));
  if (!node) return std::nullopt;

  std::size_t pos = 0;
  while (pos < subBlock.size()) {
    if (subBlock[pos] == '\\') {
      ++pos;
      continue;
    }
    const std::size_t next = std::min(subBlock.find('\\', pos), subBlock.size());
    const std::u16string key = vl::base::ansiToUtf16(subBlock.substr(pos, next - pos));
    pos = next;
    std::optional<Node> match;
    forEachChild(block, *node, [&](const Node& c) {
      // Returning true moves on to the next sibling; returning false stops the walk once the match
      // is stored.
      if (!keyEquals(block, c, key)) return true;
      match = c;
      return false;
    });
    if (!match) return std::nullopt;
    node = match;
  }

  // Text is answered from the ANSI table, never from the UTF-16 bytes, so a block without a usable
  // table has no result for it. Binary values and empty text fall through and point straight into
  // the tree.
  if (node->type == kText && node->valueBytes > 0) {
    std::optional<AnsiTable> table = readAnsiTable(block, rootLength);
    if (!table) return std::nullopt;
    std::optional<VersionValue> copy = findAnsiCopy(block, *table, node->valueOffset);
    if (!copy) return std::nullopt;
    copy->length += 1;  // the terminating NUL counts, as it does in the UTF-16 length
    return copy;
  }
  return VersionValue{block.data() + node->valueOffset, static_cast<UINT>(node->valueBytes)};
}

}  // namespace vl::kernel

using vl::kernel::VersionValue;

// Builds the complete block just to measure it, so the size includes the ANSI table and matches
// what GetFileVersionInfoA copies while the file stays the same. Zero means failure, with the
// reason in the last error.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  DWORD error = ERROR_SUCCESS;
  std::optional<std::vector<BYTE>> block = vl::kernel::versionBlockOfFile(lptstrFilename, error);
  if (!block) {
    SetLastError(error);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(block->size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD /*dwHandle*/, DWORD dwLen, LPVOID lpData) {
  if (lpData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  std::optional<std::vector<BYTE>> block = vl::kernel::versionBlockOfFile(lptstrFilename, error);
  if (!block) {
    SetLastError(error);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(lpData);
  if (dwLen >= block->size()) {
    std::memcpy(out, block->data(), block->size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  // Too small for the whole block: keep what fits of the tree, lower the root's length to
  // it and end with an empty ANSI table, so that the shorter block still describes itself.
  constexpr DWORD kEmptyTable = 12;
  if (dwLen < 6 + kEmptyTable) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const std::size_t rootLength = block->data()[0] | (block->data()[1] << 8);
  // The table needs an aligned start and 12 bytes behind it. For a 102-byte tree and dwLen 63, the
  // tree would end at 104, but (63 - 12) rounded down is 48, so 48 bytes of tree are kept and 60
  // bytes are written in all.
  const std::size_t tableAt =
      std::min<std::size_t>((rootLength + 3) & ~std::size_t{3}, (dwLen - kEmptyTable) & ~DWORD{3});
  const std::size_t kept = std::min(rootLength, tableAt);
  std::vector<BYTE> shorter(block->begin(), block->begin() + kept);
  shorter.resize(tableAt + kEmptyTable, 0);
  // readAnsiTable finds the table by rounding up the root's length, so the stored length must be
  // the shortened one. Children that cross the new end no longer fit their parent and end the list
  // in forEachChild.
  shorter[0] = static_cast<BYTE>(kept);
  shorter[1] = static_cast<BYTE>(kept >> 8);
  // Signature and size are stored low byte first, as readDword expects. The entry count stays zero
  // from the resize, so non-empty text values are not found in a shortened block.
  for (int i = 0; i < 4; ++i) {
    shorter[tableAt + i] = static_cast<BYTE>(DWORD{VELLOC_VER_ANSI_SIGNATURE} >> (8 * i));
    shorter[tableAt + 4 + i] = static_cast<BYTE>(kEmptyTable >> (8 * i));
  }
  std::memcpy(out, shorter.data(), shorter.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// On success the result points into pBlock, so the caller must keep the block and must not free
// the result. The length counts characters including the NUL for non-empty text and bytes for
// binary values. The last error is left alone on success.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The block's extent: its tree, and the ANSI table after it when there is one.
  const auto* bytes = static_cast<const BYTE*>(pBlock);
  const std::size_t rootLength = bytes[0] | (bytes[1] << 8);
  const std::size_t tableAt = (rootLength + 3) & ~std::size_t{3};
  std::size_t extent = rootLength;
  DWORD signature = 0, size = 0;
  for (int i = 0; i < 4; ++i) {
    signature |= DWORD{bytes[tableAt + i]} << (8 * i);
    size |= DWORD{bytes[tableAt + 4 + i]} << (8 * i);
  }
  if (signature == VELLOC_VER_ANSI_SIGNATURE) extent = tableAt + size;
  std::optional<VersionValue> value =
      vl::kernel::queryVersionBlock(std::span<const BYTE>(bytes, extent), lpSubBlock);
  // A missing key, a malformed tree and a missing ANSI copy all report the same error. The outputs
  // are cleared so that no pointer from an earlier query remains.
  if (!value) {
    *lplpBuffer = nullptr;
    if (puLen) *puLen = 0;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *lplpBuffer = const_cast<BYTE*>(value->data);
  if (puLen) *puLen = value->length;
  return TRUE;
}
