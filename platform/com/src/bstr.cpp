// BSTR: [4 bytes unused][4-byte length in bytes][characters][NUL terminator]. The unused word
// keeps the characters 8-byte aligned.
#include <cstdlib>
#include <cstring>

#include "com/oleauto.h"

namespace {

constexpr size_t kHeader = 8;
// Room for a NUL character after an odd byte count.
constexpr size_t kTrailer = 3;
constexpr UINT kMaxBytes = 0x7FFFFFF0u - kHeader - kTrailer;

BSTR allocBytes(const void* src, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + kTrailer));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, 4);
  const std::uint32_t length = bytes;
  std::memcpy(block + 4, &length, 4);
  unsigned char* data = block + kHeader;
  if (src != nullptr) {
    std::memcpy(data, src, bytes);
  } else {
    std::memset(data, 0, bytes);
  }
  std::memset(data + bytes, 0, kTrailer);
  return reinterpret_cast<BSTR>(data);
}

std::uint32_t byteLength(BSTR bstr) {
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<const unsigned char*>(bstr) - 4, 4);
  return length;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  size_t n = 0;
  while (psz[n] != 0) ++n;
  if (n > kMaxBytes / 2) return nullptr;
  return allocBytes(psz, static_cast<UINT>(n * 2));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxBytes / 2) return nullptr;
  return allocBytes(strIn, ui * 2);
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocBytes(psz, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  BSTR copy = SysAllocString(psz);
  if (copy == nullptr && psz != nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = copy;
  return TRUE;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(bstrString) - kHeader);
}

UINT SysStringLen(BSTR pbstr) { return pbstr == nullptr ? 0 : byteLength(pbstr) / 2; }

UINT SysStringByteLen(BSTR bstr) { return bstr == nullptr ? 0 : byteLength(bstr); }
