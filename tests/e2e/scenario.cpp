#include "scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vl::e2e {
namespace {

const std::string kArtifactsRoot = VELLOC_E2E_ARTIFACTS;
// The start page's title, as the browser's window shows it.
const std::string kStartPageTitle =
    "\xED\x95\x84\xED\x84\xB0 \xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8\xEC\x9A\xA9 - Dalvern";
// After the load and two frames more: the page is on the screen and takes clicks (the browser
// drops input that comes before its first frame).
const char kBeacon[] =
    "<script>addEventListener('load',function(){requestAnimationFrame(function(){requestAnimationFrame("
    "function(){fetch('/loaded?'+location.pathname)})})})</script>";

std::string findBrowser() {
  const char* setting = std::getenv("VELLOC_BROWSER");
  if (setting && *setting)
    return (std::strchr(setting, '/') ? ::access(setting, X_OK) == 0 : haveTool(setting)) ? setting : "";
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
    if (haveTool(name)) return name;
  return "";
}

std::string spacesEscaped(const std::string& url) {
  std::string out;
  for (char c : url) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How long a step may take to show its effect; once the scenario has failed, the rest of it
// only runs out briefly.
std::chrono::milliseconds patience() { return ::testing::Test::HasFailure() ? 2s : 30s; }

}  // namespace

const char kWholeBlock[] = "position:fixed;left:0;top:0;width:300px;height:100vh;display:block;background:#dde";
const char kUpperBlock[] = "position:fixed;left:0;top:0;width:300px;height:45vh;display:block;background:#dde";
const char kLowerBlock[] = "position:fixed;left:0;top:55vh;width:300px;height:45vh;display:block;background:#ded";

void Scenario::SetUp() {
  for (const char* tool : {"Xvfb", "jwm", "xdotool", "xclip", "xprop", "xwininfo", "import", "convert"}) {
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
  }
  if (findBrowser().empty()) GTEST_SKIP() << "no browser (chromium, or VELLOC_BROWSER)";

  // The browser outlives the program; as its subreaper this process can end and reap it.
  becomeSubreaper();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  artifacts_ = kArtifactsRoot + "/" + info->test_suite_name() + "." + info->name();
  std::filesystem::remove_all(artifacts_);
  std::filesystem::create_directories(artifacts_);
  char dir[] = "/tmp/velloc-e2e.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  dir_ = dir;

  std::string why;
  ASSERT_TRUE(display_.start(artifacts_, &why, windowManager_)) << why;
  server_.route("/loaded", [](const Server::Request&) {
    Server::Response r;
    r.status = 204;
    return r;
  });
  ASSERT_TRUE(startProgram(&why)) << why;
}

bool Scenario::startProgram(std::string* why) {
  const std::string home = dir_ + "/home";
  const std::string runtime = dir_ + "/run";
  ::mkdir(home.c_str(), 0700);
  if (runtimeDir_) ::mkdir(runtime.c_str(), 0700);
  std::vector<std::string> env = {"TMPDIR=" + dir_, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                  "XDG_CACHE_HOME=" + home + "/.cache",
                                  "XDG_RUNTIME_DIR=" + (runtimeDir_ ? runtime : std::string())};
  env.insert(env.end(), programEnv_.begin(), programEnv_.end());
  // Sanitizer builds: the system libraries' caches kept until exit are not the program's leaks.
  if (!std::getenv("LSAN_OPTIONS")) env.push_back("LSAN_OPTIONS=suppressions=" VELLOC_LSAN_SUPPRESSIONS);
  program_ = startProcess({VELLOC_EXE}, artifacts_ + "/velloc.log", env);

  tracker_ = waitWindow(kTracker, 30s);
  if (!tracker_) {
    *why = "the tracker dialog did not come up (see " + artifacts_ + "/velloc.log)";
    return false;
  }
  // The browser's process: the launcher writes it into the profile it made in our TMPDIR.
  const std::string profiles = dir_ + "/velloc-" + std::to_string(::geteuid());
  waitUntil(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(profiles, ec)) {
          std::istringstream owner(readFile(e.path().string() + "/velloc-owner"));
          if (owner >> browserPid_) return true;
        }
        return false;
      },
      20s);
  if (browserPid_ <= 0) {
    *why = "no browser was started";
    return false;
  }
  waitUntil(
      [&] {
        for (Window w : visibleWindowsOf(browserPid_)) {
          if (windowTitle(w).rfind(kStartPageTitle, 0) == 0) {
            browser_ = w;
            return true;
          }
        }
        return false;
      },
      30s);
  if (!browser_) {
    *why = "the browser did not show the start page";
    return false;
  }
  return true;
}

void Scenario::TearDown() {
  if (HasFailure()) {
    screenshot(artifacts_ + "/failure.png");
    std::ofstream(artifacts_ + "/expected-log.txt", std::ios::binary) << shownAs(expected_.bytes());
  }
  endProcess(program_);
  // The browser and every process it started (its own process group, and all that name our
  // directory), then whatever else is left.
  killProcessesNaming(dir_, browserPid_);
  endChildren();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string document(const std::string& title, const std::string& body, const std::string& charset) {
  return "<!doctype html><html><head><meta charset=\"" + charset + "\"><title>" + title +
         "</title></head><body style=\"margin:0;font-size:24px\">" + body + kBeacon + "</body></html>";
}

void Scenario::page(const std::string& path, const std::string& title, const std::string& body) {
  server_.page(path, document(title, body));
}

void Scenario::koreanPage(const std::string& path, const std::string& title, const std::string& body) {
  server_.page(path, cp949(document(title, body, "euc-kr")), "text/html; charset=euc-kr");
}

int Scenario::loads(const std::string& path) const {
  int n = 0;
  for (const auto& r : server_.requestsFor("/loaded"))
    if (r.target == "/loaded?" + path) ++n;
  return n;
}

void Scenario::waitLoaded(const std::string& path, int count) {
  EXPECT_TRUE(waitUntil([&] { return loads(path) >= count; }, patience()))
      << path << " did not load " << count << " time(s)";
}

void Scenario::waitRequested(const std::string& path, int count) {
  EXPECT_TRUE(waitUntil([&] { return static_cast<int>(server_.requestsFor(path).size()) >= count; }, patience()))
      << path << " was not requested " << count << " time(s)";
}

void Scenario::typeUrl(const std::string& url) {
  activate(browser_);
  // As a user does, looking at the address bar before pressing Enter: keys typed before the
  // bar took the focus went elsewhere, and then it is typed again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    keys({"ctrl+l"});
    typeText(url);
    // Delete takes back what the bar may have completed inline.
    keys({"Delete"});
    Clipboard clipboard;
    ASSERT_TRUE(clipboard.mark());
    keys({"ctrl+a", "ctrl+c"});
    // The bar copies a URL as it will send it: spaces escaped.
    if (clipboard.readChanged(2s) == spacesEscaped(url)) break;
  }
  keys({"Return"});
}

void Scenario::clickPage(int x, int y) {
  activate(browser_);
  click(browser_, x, y);
}

void Scenario::browserKeys(const std::vector<std::string>& names) {
  activate(browser_);
  keys(names);
}

std::optional<std::string> Scenario::copyLog(bool activateFirst) {
  Clipboard clipboard;
  if (!clipboard.mark()) {
    ADD_FAILURE() << "cannot put a marker in the clipboard";
    return std::nullopt;
  }
  if (activateFirst) activate(tracker_);
  // Into the log (20 pixels in from the dialog's client edges), select all, copy.
  click(tracker_, 60, 60);
  keys({"ctrl+a", "ctrl+c"});
  return clipboard.readChanged(2s);
}

void Scenario::expectLog(const std::string& step) {
  const std::string want = shownAs(expected_.bytes());
  std::optional<std::string> got;
  const bool same = waitUntil(
      [&] {
        got = copyLog();
        return got.value_or("") == want;
      },
      patience(), 200ms);
  std::ofstream(artifacts_ + "/copied-log.txt", std::ios::binary) << got.value_or("<nothing copied>");
  if (!same) {
    ADD_FAILURE() << "after " << step << ", the log (" << expected_.records() << " record(s) expected; the program "
                  << (processAlive(program_) ? "runs" : "has ended") << ", the browser "
                  << (browserRuns() ? "runs" : "has ended") << ")\n--- expected:\n"
                  << escaped(want) << "\n--- copied:\n"
                  << (got ? escaped(*got) : std::string("<nothing copied>"));
  }
}

void Scenario::expectLogStays(const std::string& step) {
  std::this_thread::sleep_for(1500ms);
  const std::string want = shownAs(expected_.bytes());
  const std::optional<std::string> got = copyLog();
  EXPECT_EQ(escaped(got.value_or("")), escaped(want)) << "the log changed after " << step;
}

std::optional<int> Scenario::pressEscInTracker() {
  activate(tracker_);
  keys({"Escape"});
  return waitExit(program_, 15s);
}

}  // namespace vl::e2e
