#include "base/cstring.h"

#include <gtest/gtest.h>

#include <string>

#include "cstring_bytes.h"

namespace {

using vl::test::bytes;

TEST(CString, CopiesShareOneBufferUntilOneIsWritten) {
  CString a("navigation");
  CString b = a;
  EXPECT_EQ(a.GetString(), b.GetString());
  EXPECT_EQ(a.RefCountForTesting(), 2);
  b.SetAt(0, 'N');
  EXPECT_EQ(bytes(a), "navigation");
  EXPECT_EQ(bytes(b), "Navigation");
  EXPECT_EQ(a.RefCountForTesting(), 1);
  {
    CString c = a;
    EXPECT_EQ(a.RefCountForTesting(), 2);
  }
  EXPECT_EQ(a.RefCountForTesting(), 1);
}

TEST(CString, EmptyValuesNeverAllocate) {
  CString a, b(""), c(static_cast<LPCSTR>(nullptr)), d(static_cast<LPCWSTR>(nullptr));
  for (const CString* s : {&a, &b, &c, &d}) {
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->RefCountForTesting(), 0);
    EXPECT_STREQ(s->GetString(), "");
  }
}

TEST(CString, KeepsArbitraryBytes) {
  const char raw[] = "\xC7\xCA\xC5\xCD \x80\xFF\x5C";
  CString s(raw);
  EXPECT_EQ(bytes(s), std::string(raw));
  CString t = s + s;
  EXPECT_EQ(t.GetLength(), 2 * s.GetLength());
}

TEST(CString, FormatTakesValuesAsArguments) {
  CString s;
  s.Format(" URL:%s\r\n PostData:%s\r\n", "%s%d%n", "x");
  EXPECT_EQ(bytes(s), " URL:%s%d%n\r\n PostData:x\r\n");
  s.Format("%d", static_cast<int>(0x80040154));
  EXPECT_EQ(bytes(s), "-2147221164");
  CString big;
  big.Format("%s", std::string(100000, 'a').c_str());
  EXPECT_EQ(big.GetLength(), 100000);
}

TEST(CString, AppendToItselfAndConcatenate) {
  CString s("ab");
  s += s;
  EXPECT_EQ(bytes(s), "abab");
  s += 'c';
  s += "de";
  EXPECT_EQ(bytes(s), "ababcde");
  EXPECT_EQ(bytes("<" + s + ">"), "<ababcde>");
}

TEST(CString, BufferAccess) {
  CString s;
  char* p = s.GetBuffer(260);
  std::snprintf(p, 260, "%s", "\\tmp\\");
  s.ReleaseBuffer();
  EXPECT_EQ(bytes(s), "\\tmp\\");
  CString shared = s;
  s.GetBuffer(10)[0] = '/';
  s.ReleaseBuffer();
  EXPECT_EQ(bytes(shared), "\\tmp\\");
  EXPECT_EQ(bytes(s), "/tmp\\");
  CString empty;
  empty.GetBuffer(0)[0] = '\0';
  empty.ReleaseBuffer();
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(CString, Substrings) {
  const CString s("btw327675.htm");
  struct Case {
    CString got;
    const char* want;
  } cases[] = {
      {s.Left(3), "btw"},  {s.Left(-1), ""},           {s.Left(99), "btw327675.htm"}, {s.Right(4), ".htm"},
      {s.Mid(3, 6), "327675"}, {s.Mid(20), ""},       {s.Mid(-5, 3), "btw"},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes(c.got), c.want);
  EXPECT_EQ(s.Find('.'), 9);
  EXPECT_EQ(s.Find("675"), 6);
  EXPECT_EQ(s.Find("675", 7), -1);
  EXPECT_EQ(s.ReverseFind('t'), 11);
}

TEST(CString, WideConstructionConvertsUpToTheFirstNul) {
  // Korean in the thread's ANSI code page (949; the Windows tests set the thread's locale).
  const char16_t text[] = u"\uD544\uD130 a\0tail";
  CString s(reinterpret_cast<LPCWSTR>(text));
  EXPECT_EQ(bytes(s), "\xC7\xCA\xC5\xCD a");
}

TEST(CString, OutOfMemoryRaisesTheClassLibraryException) {
  CString s("keep");
  bool thrown = false;
  try {
    s.GetBuffer(0x7FFFFFFF);
  } catch (CMemoryException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(bytes(s), "keep");
}

}  // namespace
