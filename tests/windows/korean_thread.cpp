// The tests' thread takes a Korean locale, so that its ANSI code page, the one the program's
// texts cross the UTF-16 boundary in, is 949 whatever the system's is.
#include <gtest/gtest.h>

#include "base/wintypes.h"

namespace {

class KoreanThread : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), SORT_DEFAULT)));
    CPINFOEXA info{};
    ASSERT_TRUE(::GetCPInfoExA(CP_THREAD_ACP, 0, &info));
    ASSERT_EQ(info.CodePage, 949u) << "the thread's ANSI code page is not Korean";
  }
};

testing::Environment* const g_korean = testing::AddGlobalTestEnvironment(new KoreanThread);

}  // namespace
