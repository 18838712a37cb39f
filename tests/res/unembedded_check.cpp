// Without the embedded section the module has no resources, and every lookup says so.
#include <gtest/gtest.h>

#include "base/cstring.h"
#include "kernel/resources.h"
#include "kernel/winbase.h"

namespace {

// Asks a module that has no image for a dialog, a string and an icon group, and expects the
// ordinary failure result from each.
TEST(UnembeddedModule, HasNoResources) {
  const vl::kernel::ModuleResources& resources = vl::kernel::moduleResources();
  EXPECT_TRUE(resources.entries().empty());
  EXPECT_TRUE(resources.image().empty());

  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(102), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

  // The junk shows that a failed load still leaves an empty string behind.
  char buffer[16] = "junk";
  EXPECT_EQ(LoadStringA(nullptr, 101, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");

  CString s("before");
  EXPECT_FALSE(s.LoadString(101));
  EXPECT_TRUE(s.IsEmpty());

  EXPECT_FALSE(vl::kernel::loadIconGroup(128).has_value());
}

}  // namespace
