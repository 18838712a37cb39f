// A browser started ahead of the program's CoCreateInstance: the creation takes it (no second
// one starts), one nobody takes is ended with its profile, and a browser that cannot start
// gives the creation what it would have given had it started the browser itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "com/exdisp.h"
#include "com/objbase.h"
#include "fault_support.h"
#include "iexplore_chromium/engine.h"
#include "iexplore/server.h"

namespace {

using namespace std::chrono_literals;

// The stand-in browser behind a script that notes each start's process id.
struct Stand {
  std::string dir = vl::test::makeTempDir("velloc-prestart");
  std::string profiles = dir + "/profiles";
  std::string runs = dir + "/runs";
  std::string browser = dir + "/browser";

  ~Stand() { vl::test::removeTree(dir); }
  Stand(const Stand&) = delete;
  Stand& operator=(const Stand&) = delete;
  Stand() {
    ::mkdir(profiles.c_str(), 0700);
    vl::test::writeFile(browser, "#!/bin/sh\necho $$ >>'" + runs + "'\nexec '" VELLOC_FAKE_BROWSER "'\n");
    ::chmod(browser.c_str(), 0700);
  }
  vl::iexplore::EngineOptions options(const std::string& executable) const {
    vl::iexplore::EngineOptions o;
    o.executable = executable;
    o.profiles = vl::iexplore::ProfileStore(profiles);
    o.outliveTool = false;
    o.startTimeout = 5s;
    return o;
  }
  std::vector<pid_t> started() const {
    std::vector<pid_t> out;
    std::istringstream in(vl::test::readFileText(runs));
    for (long pid; in >> pid;) out.push_back(static_cast<pid_t>(pid));
    return out;
  }
  // Waits until the script has run as many times.
  bool startedTimes(std::size_t n) const {
    for (int i = 0; i < 500 && started().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return started().size() == n;
  }
  int profilesLeft() const {
    int n = 0;
    if (DIR* d = ::opendir(profiles.c_str())) {
      while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
      ::closedir(d);
    }
    return n;
  }
};

struct Server {
  explicit Server(const vl::iexplore::EngineOptions& options) {
    vl::iexplore::setServerOptions(options);
    vl::iexplore::registerServer(&vl::iexplore::launchChromium);
  }
  ~Server() {
    vl::iexplore::unregisterServer();
    vl::iexplore::setServerOptions({});
  }
};

struct Created {
  HRESULT hr = E_FAIL;
  IWebBrowser2* browser = nullptr;
  std::string stderrText;
};

Created create() {
  Created out;
  testing::internal::CaptureStderr();
  out.hr = CoCreateInstance(CLSID_InternetExplorer, nullptr, CLSCTX_LOCAL_SERVER, IID_IWebBrowser2,
                            reinterpret_cast<void**>(&out.browser));
  out.stderrText = testing::internal::GetCapturedStderr();
  return out;
}

class Prestart : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
  Stand stand_;
  vl::test::BackendScope backend_{vl::ui::HeadlessBackend::ClockMode::Real};
};

TEST_F(Prestart, TheCreationTakesTheBrowserStartedAhead) {
  Server server(stand_.options(stand_.browser));
  vl::iexplore::prestartBrowser();
  ASSERT_TRUE(stand_.startedTimes(1));
  vl::iexplore::prestartBrowser();  // one is already under way
  Created c = create();
  ASSERT_EQ(c.hr, S_OK) << c.stderrText;
  vl::iexplore::ChromiumEngine* engine = vl::iexplore::chromiumEngineOf(c.browser);
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->windowExists());
  EXPECT_EQ(stand_.started(), std::vector<pid_t>{engine->pid()});
  EXPECT_EQ(c.stderrText, "");
  c.browser->Release();
  EXPECT_TRUE(stand_.startedTimes(1));
}

TEST_F(Prestart, ABrowserNobodyTakesIsEndedWithItsProfile) {
  Server server(stand_.options(stand_.browser));
  vl::iexplore::prestartBrowser();
  ASSERT_TRUE(stand_.startedTimes(1));
  const pid_t pid = stand_.started().front();
  EXPECT_EQ(stand_.profilesLeft(), 1);
  vl::iexplore::discardPrestartedBrowser();
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(stand_.profilesLeft(), 0);
  // The next creation starts a browser of its own.
  Created c = create();
  ASSERT_EQ(c.hr, S_OK) << c.stderrText;
  EXPECT_TRUE(stand_.startedTimes(2));
  c.browser->Release();
}

// Each failure, asked for with and without a browser started ahead: the same result and the
// same lines on standard error, given at the creation, not before.
TEST_F(Prestart, AFailureIsTheCreationsAsWithoutIt) {
  const std::string plain = stand_.dir + "/plain";
  vl::test::writeFile(plain, "not a program\n");
  const std::string ends = stand_.dir + "/ends";
  vl::test::writeFile(ends, "#!/bin/sh\nexit 3\n");
  ::chmod(ends.c_str(), 0700);
  const struct {
    const char* name;
    std::string executable;
    HRESULT hr;
  } cases[] = {
      {"missing", stand_.dir + "/missing", REGDB_E_CLASSNOTREG},
      {"not executable", plain, REGDB_E_CLASSNOTREG},
      {"exits at once", ends, CO_E_SERVER_EXEC_FAILURE},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Server server(stand_.options(k.executable));
    const Created alone = create();
    testing::internal::CaptureStderr();
    vl::iexplore::prestartBrowser();
    std::this_thread::sleep_for(100ms);  // an exiting browser has ended by now
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const Created ahead = create();
    EXPECT_EQ(alone.hr, k.hr);
    EXPECT_EQ(ahead.hr, k.hr);
    EXPECT_EQ(ahead.browser, nullptr);
    EXPECT_NE(alone.stderrText, "");
    EXPECT_EQ(ahead.stderrText, alone.stderrText);
    EXPECT_EQ(stand_.profilesLeft(), 0);
  }
}

}  // namespace
