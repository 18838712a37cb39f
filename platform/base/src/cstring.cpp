#include "base/cstring.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "base/big_blocks.h"
#include "base/codepage.h"

// Layout: one block holding the header, then the bytes, then a NUL; from the heap, or for a
// megabyte and more a big block (base/big_blocks.h: the log's passing copies). The empty string
// shares one static block so that default construction never allocates.
struct CString::Data {
  std::atomic<int> refs;  // -1 marks the shared empty block and a locked buffer
  int length;
  int capacity;
  std::size_t bigBlock;  // the big block's size; 0 for a heap block
  char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
};


// The shared empty string: constant-initialised, never freed, never written.
namespace {
struct EmptyRep {
  CString::Data header;
  char nul;
};
EmptyRep g_empty = {{-1, 0, 0, 0}, '\0'};
}  // namespace

static CString::Data* emptyData() noexcept { return &g_empty.header; }
static char* emptyChars() noexcept { return &g_empty.nul; }

CString::Data* CString::data() const noexcept { return reinterpret_cast<Data*>(m_pchData) - 1; }

void CString::allocBuffer(int nLength) {
  // The length must stay representable with room for the header and the terminator.
  if (nLength < 0 || nLength > std::numeric_limits<int>::max() - 64) AfxThrowMemoryException();
  if (nLength == 0) {
    m_pchData = emptyChars();
    return;
  }
  const size_t bytes = sizeof(Data) + static_cast<size_t>(nLength) + 1;
  size_t bigBlock = 0;
  void* block = nullptr;
  if (bytes >= vl::base::kBigBlockBytes) {
    try {
      block = vl::base::allocateBigBlock(bytes, &bigBlock);
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
  } else {
    block = std::malloc(bytes);
  }
  if (block == nullptr) AfxThrowMemoryException();
  Data* d = new (block) Data;
  d->bigBlock = bigBlock;
  d->refs.store(1, std::memory_order_relaxed);
  d->length = nLength;
  d->capacity = nLength;
  d->chars()[nLength] = '\0';
  m_pchData = d->chars();
}

void CString::release() noexcept {
  Data* d = data();
  if (d != emptyData() && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    const size_t bigBlock = d->bigBlock;
    d->~Data();
    if (bigBlock) vl::base::releaseBigBlock(d, bigBlock);
    else std::free(d);
  }
  m_pchData = emptyChars();
}

void CString::assign(LPCSTR pch, int nLength) {
  if (nLength < 0) AfxThrowMemoryException();
  // Build first, then swap in: on an exception the string keeps its old value.
  CString fresh;
  fresh.allocBuffer(nLength);
  if (nLength > 0) std::memcpy(fresh.m_pchData, pch, static_cast<size_t>(nLength));
  *this = std::move(fresh);
}

void CString::copyBeforeWrite() {
  Data* d = data();
  if (d == emptyData() || d->refs.load(std::memory_order_acquire) == 1) return;
  CString copy(m_pchData, d->length);
  *this = std::move(copy);
}

CString::CString() noexcept : m_pchData(emptyChars()) {}

CString::CString(const CString& other) noexcept : m_pchData(other.m_pchData) {
  Data* d = data();
  if (d != emptyData()) d->refs.fetch_add(1, std::memory_order_relaxed);
}

CString::CString(CString&& other) noexcept : m_pchData(other.m_pchData) { other.m_pchData = emptyChars(); }

CString::CString(LPCSTR psz) : m_pchData(emptyChars()) {
  if (psz == nullptr) return;
  const size_t n = std::strlen(psz);
  if (n > static_cast<size_t>(std::numeric_limits<int>::max() - 64)) AfxThrowMemoryException();
  assign(psz, static_cast<int>(n));
}

CString::CString(const unsigned char* psz) : CString(reinterpret_cast<LPCSTR>(psz)) {}

CString::CString(LPCSTR pch, int nLength) : m_pchData(emptyChars()) {
  if (pch == nullptr || nLength <= 0) return;
  assign(pch, nLength);
}

CString::CString(char ch, int nRepeat) : m_pchData(emptyChars()) {
  if (nRepeat <= 0) return;
  allocBuffer(nRepeat);
  std::memset(m_pchData, ch, static_cast<size_t>(nRepeat));
}

CString::CString(LPCWSTR pwsz) : m_pchData(emptyChars()) {
  if (pwsz == nullptr) return;
  const std::string ansi = vl::base::utf16ToAnsi(reinterpret_cast<const char16_t*>(pwsz));
  if (ansi.size() > static_cast<size_t>(std::numeric_limits<int>::max() - 64)) AfxThrowMemoryException();
  assign(ansi.data(), static_cast<int>(ansi.size()));
}

CString::~CString() { release(); }

CString& CString::operator=(const CString& other) noexcept {
  if (m_pchData != other.m_pchData) {
    CString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CString& CString::operator=(CString&& other) noexcept {
  if (this != &other) {
    release();
    m_pchData = other.m_pchData;
    other.m_pchData = emptyChars();
  }
  return *this;
}

CString& CString::operator=(LPCSTR psz) {
  CString fresh(psz);
  return *this = std::move(fresh);
}

CString& CString::operator=(LPCWSTR pwsz) {
  CString fresh(pwsz);
  return *this = std::move(fresh);
}

CString& CString::operator=(char ch) {
  CString fresh(ch, 1);
  return *this = std::move(fresh);
}

void CString::Append(LPCSTR pch, int nLength) {
  if (pch == nullptr || nLength <= 0) return;
  const int old = GetLength();
  if (nLength > std::numeric_limits<int>::max() - 64 - old) AfxThrowMemoryException();
  CString joined;
  joined.allocBuffer(old + nLength);
  std::memcpy(joined.m_pchData, m_pchData, static_cast<size_t>(old));
  // pch may point into this string: it is still alive until the swap below.
  std::memcpy(joined.m_pchData + old, pch, static_cast<size_t>(nLength));
  *this = std::move(joined);
}

CString& CString::operator+=(const CString& s) {
  const CString keep(s);  // s may be *this
  Append(keep.m_pchData, keep.GetLength());
  return *this;
}

CString& CString::operator+=(LPCSTR psz) {
  if (psz != nullptr) {
    const size_t n = std::strlen(psz);
    if (n > static_cast<size_t>(std::numeric_limits<int>::max())) AfxThrowMemoryException();
    Append(psz, static_cast<int>(n));
  }
  return *this;
}

CString& CString::operator+=(char ch) {
  Append(&ch, 1);
  return *this;
}

int CString::GetLength() const noexcept { return data()->length; }

void CString::Empty() noexcept { release(); }

char CString::GetAt(int nIndex) const {
  if (nIndex < 0 || nIndex > GetLength()) return '\0';
  return m_pchData[nIndex];
}

void CString::SetAt(int nIndex, char ch) {
  if (nIndex < 0 || nIndex >= GetLength()) return;
  copyBeforeWrite();
  m_pchData[nIndex] = ch;
}

LPSTR CString::GetBuffer(int nMinBufLength) {
  if (nMinBufLength < 0) nMinBufLength = 0;
  Data* d = data();
  if (d == emptyData() || d->refs.load() != 1 || d->capacity < nMinBufLength) {
    const int old = GetLength();
    const int cap = nMinBufLength > old ? nMinBufLength : old;
    if (cap == 0) {
      // Callers write at least the terminator; the shared empty block must not be written.
      CString fresh;
      fresh.allocBuffer(1);
      fresh.m_pchData[0] = '\0';
      fresh.data()->length = 0;
      *this = std::move(fresh);
      return m_pchData;
    }
    CString fresh;
    fresh.allocBuffer(cap);
    std::memcpy(fresh.m_pchData, m_pchData, static_cast<size_t>(old) + 1);
    fresh.data()->length = old;
    *this = std::move(fresh);
  }
  return m_pchData;
}

LPSTR CString::GetBufferSetLength(int nNewLength) {
  LPSTR p = GetBuffer(nNewLength);
  ReleaseBuffer(nNewLength);
  return p;
}

void CString::ReleaseBuffer(int nNewLength) {
  Data* d = data();
  if (d == emptyData()) return;
  if (nNewLength < 0) {
    const void* nul = std::memchr(m_pchData, '\0', static_cast<size_t>(d->capacity));
    nNewLength = nul ? static_cast<int>(static_cast<const char*>(nul) - m_pchData) : d->capacity;
  }
  if (nNewLength > d->capacity) nNewLength = d->capacity;
  d->length = nNewLength;
  m_pchData[nNewLength] = '\0';
}

void CString::FormatV(LPCSTR lpszFormat, va_list args) {
  va_list probe;
  va_copy(probe, args);
  const int n = std::vsnprintf(nullptr, 0, lpszFormat, probe);
  va_end(probe);
  if (n < 0) AfxThrowMemoryException();
  CString fresh;
  fresh.allocBuffer(n);
  if (n > 0) std::vsnprintf(fresh.m_pchData, static_cast<size_t>(n) + 1, lpszFormat, args);
  *this = std::move(fresh);
}

void CString::Format(LPCSTR lpszFormat, ...) {
  va_list args;
  va_start(args, lpszFormat);
  try {
    FormatV(lpszFormat, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void CString::AppendFormat(LPCSTR lpszFormat, ...) {
  CString part;
  va_list args;
  va_start(args, lpszFormat);
  try {
    part.FormatV(lpszFormat, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  *this += part;
}

int CString::Compare(LPCSTR psz) const noexcept { return std::strcmp(m_pchData, psz ? psz : ""); }

// ASCII letters only, as in the C locale: a double-byte character's bytes compare as they are.
int CString::CompareNoCase(LPCSTR psz) const noexcept {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  const auto* a = reinterpret_cast<const unsigned char*>(m_pchData);
  const auto* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
  for (;; ++a, ++b) {
    const int d = lower(*a) - lower(*b);
    if (d != 0 || *a == 0) return d;
  }
}

int CString::Find(char ch, int nStart) const noexcept {
  const int n = GetLength();
  if (nStart < 0) nStart = 0;
  for (int i = nStart; i < n; ++i)
    if (m_pchData[i] == ch) return i;
  return -1;
}

int CString::Find(LPCSTR pszSub, int nStart) const noexcept {
  if (pszSub == nullptr) return -1;
  const int n = GetLength();
  if (nStart < 0) nStart = 0;
  if (nStart > n) return -1;
  const char* hit = std::strstr(m_pchData + nStart, pszSub);
  return hit ? static_cast<int>(hit - m_pchData) : -1;
}

int CString::ReverseFind(char ch) const noexcept {
  for (int i = GetLength() - 1; i >= 0; --i)
    if (m_pchData[i] == ch) return i;
  return -1;
}

CString CString::Left(int nCount) const {
  if (nCount < 0) nCount = 0;
  if (nCount >= GetLength()) return *this;
  return CString(m_pchData, nCount);
}

CString CString::Right(int nCount) const {
  if (nCount < 0) nCount = 0;
  const int n = GetLength();
  if (nCount >= n) return *this;
  return CString(m_pchData + n - nCount, nCount);
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const {
  const int n = GetLength();
  if (nFirst < 0) nFirst = 0;
  if (nCount < 0) nCount = 0;
  if (nFirst > n) nFirst = n;
  if (nCount > n - nFirst) nCount = n - nFirst;
  if (nFirst == 0 && nCount == n) return *this;
  return CString(m_pchData + nFirst, nCount);
}

int CString::RefCountForTesting() const noexcept {
  const Data* d = data();
  return d == emptyData() ? 0 : d->refs.load();
}

CString operator+(const CString& a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, LPCSTR b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(LPCSTR a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, char b) {
  CString r(a);
  r += b;
  return r;
}
bool operator==(const CString& a, const CString& b) noexcept {
  return a.GetLength() == b.GetLength() && std::memcmp(a.GetString(), b.GetString(), static_cast<size_t>(a.GetLength())) == 0;
}
bool operator==(const CString& a, LPCSTR b) noexcept { return a.Compare(b) == 0; }
bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
bool operator!=(const CString& a, LPCSTR b) noexcept { return !(a == b); }
bool operator<(const CString& a, const CString& b) noexcept { return a.Compare(b) < 0; }
