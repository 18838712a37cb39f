// What a session leaves in the temporary directory once the program and its browser have both
// ended, in either order: the start page alone, within a few seconds of the last one's end,
// though the program never waits for its browser. The program runs as in a session without a
// runtime directory (XDG_RUNTIME_DIR), where Qt would make one of its own in TMPDIR.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

#include "scenario.h"

namespace vl::e2e {
namespace {

class LeftBehindTest : public Scenario {
 protected:
  void SetUp() override {
    runtimeDir_ = false;
    Scenario::SetUp();
  }

  // What the temporary directory holds, the scenario's home apart.
  std::vector<std::string> leftInTmpdir() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != "home") names.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void expectOnlyTheStartPage(const std::string& after) {
    const std::regex startPage("btw[0-9]+\\.htm");
    auto onlyStartPage = [&] {
      const auto names = leftInTmpdir();
      return names.size() == 1 && std::regex_match(names[0], startPage);
    };
    if (!waitUntil(onlyStartPage, 10s)) {
      std::string seen;
      for (const auto& n : leftInTmpdir()) seen += " " + n;
      ADD_FAILURE() << "after " << after << ", the temporary directory holds:" << seen;
    }
  }

  // The program's children that have ended and that nobody reaped.
  int zombiesOf(pid_t parent) const {
    int zombies = 0;
    if (DIR* d = ::opendir("/proc")) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string text;
        std::getline(in, text);
        const auto paren = text.rfind(')');
        if (paren == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(text.c_str() + paren + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent && state == 'Z')
          ++zombies;
      }
      ::closedir(d);
    }
    return zombies;
  }

  void browse() {
    page("/one.html", "One", "one");
    typeUrl(url("/one.html"));
    waitLoaded("/one.html");
  }
};

TEST_F(LeftBehindTest, TheProgramEndedFirstThenTheBrowser) {
  browse();
  EXPECT_EQ(pressEscInTracker(), std::optional<int>(0));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(browserRuns()) << "the browser ended with the program";
  EXPECT_GT(leftInTmpdir().size(), 1u) << "the running browser's profile is gone";

  browserKeys({"ctrl+shift+w"});
  EXPECT_TRUE(waitUntil([&] { return !browserRuns(); }, 20s)) << "the browser did not end";
  expectOnlyTheStartPage("Esc, then the browser closed by its user");
}

TEST_F(LeftBehindTest, TheBrowserEndedFirstThenTheProgram) {
  browse();
  browserKeys({"ctrl+shift+w"});
  EXPECT_TRUE(waitUntil([&] { return !browserRuns(); }, 20s)) << "the browser did not end";
  // The program runs on, telling its user; its ended browser is reaped at once, and nothing of
  // it stays while the program runs.
  const Window box = waitWindow("^velloc$", 15s);
  EXPECT_NE(box, 0u) << "no message box";
  EXPECT_TRUE(waitUntil([&] { return zombiesOf(program_) == 0; }, 5s)) << "the browser stays a zombie";
  EXPECT_TRUE(processAlive(program_));
  expectOnlyTheStartPage("the browser closed by its user, the program still running");
  if (box) {
    activate(box);
    keys({"Return"});
  }
  EXPECT_EQ(pressEscInTracker(), std::optional<int>(0));
  expectOnlyTheStartPage("the browser closed, then Esc");
}

}  // namespace
}  // namespace vl::e2e
