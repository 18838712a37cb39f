#include "kernel/paths.h"

#include <gtest/gtest.h>

namespace vl::kernel {
namespace {

struct PathCase {
  const char* windows;
  const char* host;
};

TEST(PathsTest, WindowsPathsMapToHostPaths) {
  const PathCase cases[] = {
      {"\\tmp\\", "/tmp/"},
      {"\\tmp\\btw1846741.htm", "/tmp/btw1846741.htm"},
      {"C:\\tmp\\a.htm", "/tmp/a.htm"},  // every drive is the host's root
      {"c:/tmp/a.htm", "/tmp/a.htm"},
      {"C:", "/"},
      {"C:\\", "/"},
      {"dir\\file", "dir/file"},
      {"dir/file", "dir/file"},    // forward slashes are separators too
      {"Cx:\\a", "Cx:/a"},         // not a drive designator
      {"\\a:b\\c", "/a:b/c"},      // only a leading one counts
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hostPathFromWindows(c.windows), c.host) << c.windows;
}

TEST(PathsTest, HostPathsMapToWindowsPaths) {
  const PathCase cases[] = {
      {"\\tmp\\", "/tmp/"},
      {"\\tmp", "/tmp"},
      {"\\home\\u\\\xC7\xCA.htm", "/home/u/\xC7\xCA.htm"},  // bytes other than '/' pass unchanged
      {"rel\\x", "rel/x"},
      {".\\c:\\x", "c:/x"},  // a drive-like relative name keeps naming the relative file
      {".\\c:", "c:"},
      {"\\", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsPathFromHost(c.host), c.windows) << c.host;
}

TEST(PathsTest, RepresentableHostPathsSurviveTheRoundTrip) {
  for (const char* host : {"/tmp/a.htm", "/", "rel/x", "/a:b/c", "/x/\xB0\xA1 y", "c:/x"}) {
    ASSERT_TRUE(representableInWindows(host)) << host;
    const std::string back = hostPathFromWindows(windowsPathFromHost(host));
    EXPECT_TRUE(back == host || back == std::string("./") + host) << host << " -> " << back;
  }
}

TEST(PathsTest, ABackslashInAHostNameIsNotRepresentable) {
  EXPECT_FALSE(representableInWindows("/tmp/a\\b"));
  EXPECT_NE(hostPathFromWindows(windowsPathFromHost("/tmp/a\\b")), "/tmp/a\\b");
}

}  // namespace
}  // namespace vl::kernel
