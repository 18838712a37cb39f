// The program's windows on a real X display (Xvfb with a small window manager when there is
// no display), driven from outside with xdotool as a user drives them: keys, clicks, the close
// box, the system menu, select-all and copy, the clipboard read back with xclip.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "program_text.h"

namespace {

using namespace std::chrono_literals;
using vl::test::record;

const std::string kArtifacts = VELLOC_GUI_ARTIFACTS;

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (stdinFd >= 0) dup2(stdinFd, 0);
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (stderrFd >= 0) dup2(stderrFd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// The X session the tests run in: the user's display, or a private Xvfb with jwm.
class XSession {
 public:
  static XSession& get() {
    static XSession s;
    return s;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  bool hasWindowManager() const { return wm_ > 0; }

 private:
  XSession() {
    for (const char* tool : {"xdotool", "xclip", "import", "xwininfo"}) {
      if (!haveTool(tool)) {
        why_ = std::string(tool) + " is not installed";
        return;
      }
    }
    mkdir(kArtifacts.c_str(), 0755);
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
      ok_ = true;
      return;
    }
    if (!haveTool("Xvfb")) {
      why_ = "no DISPLAY and no Xvfb";
      return;
    }
    // Xvfb picks a free display number itself and writes it on the pipe. -noreset: a reset when
    // the last client leaves drops the clients still connecting then.
    int p[2];
    if (pipe(p) != 0) return;
    const int devnull = open("/dev/null", O_WRONLY);
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(p[1]), "-noreset", "-screen", "0", "1280x800x24", "-nolisten",
                   "tcp"},
                  -1, devnull, devnull);
    close(p[1]);
    std::string number;
    pollfd pf{p[0], POLLIN, 0};
    char c;
    while (poll(&pf, 1, 10000) > 0 && read(p[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(p[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (haveTool("jwm")) {
      // A window manager gives the windows their frames and close boxes.
      const std::string rc = kArtifacts + "/jwmrc";
      std::ofstream(rc) << "<?xml version=\"1.0\"?>\n<JWM>\n<WindowStyle><Font>DejaVu Sans-9</Font>"
                           "<Height>22</Height></WindowStyle>\n<FocusModel>click</FocusModel>\n</JWM>\n";
      wm_ = spawn({"jwm", "-f", rc}, -1, devnull, devnull);
      std::this_thread::sleep_for(500ms);
    }
    close(devnull);
    ok_ = true;
  }
  ~XSession() {
    if (wm_ > 0) kill(wm_, SIGTERM), waitpid(wm_, nullptr, 0);
    if (xvfb_ > 0) kill(xvfb_, SIGTERM), waitpid(xvfb_, nullptr, 0);
  }

  bool ok_ = false;
  std::string why_;
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

// The program, its browser played by the driver from our side of a pipe.
class Program {
 public:
  explicit Program(const std::string& name) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    const int err = open((kArtifacts + "/" + name + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // In sanitizer builds: the system libraries' caches kept until exit are no leaks of ours.
    setenv("LSAN_OPTIONS", "suppressions=" VELLOC_LSAN_SUPPRESSIONS, 0);
    pid_ = spawn({VELLOC_GUI_DRIVER}, in[0], out[1], err);
    close(in[0]);
    close(out[1]);
    close(err);
    in_ = in[1];
    out_ = out[0];
  }
  ~Program() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Sends a command and waits for its answer.
  bool command(const std::string& line) {
    const std::string l = line + "\n";
    if (write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return false;
    const std::string want = "ok " + line.substr(0, line.find(' '));
    std::string got;
    pollfd pf{out_, POLLIN, 0};
    char c;
    while (poll(&pf, 1, 10000) > 0 && read(out_, &c, 1) == 1) {
      if (c != '\n') {
        got.push_back(c);
        continue;
      }
      if (got == want) return true;
      got.clear();
    }
    return false;
  }
  // Waits for the process to end; its exit status, or -1 when it did not end in time.
  int waitExit(std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  bool running() {
    int status = 0;
    return !exited_ && waitpid(pid_, &status, WNOHANG) == 0;
  }
  std::string log() {
    const std::string path = kArtifacts + "/log.bin";
    if (!command("dump " + path)) return "<no answer>";
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
};

// The first visible window whose title is exactly `title`, waiting for it; 0 if none came.
unsigned long findWindow(const std::string& title, std::chrono::milliseconds limit = 10000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    const std::string ids = sh("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    if (!ids.empty()) return std::stoul(ids);
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

bool windowGone(const std::string& title, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (sh("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Best effort: a key or click that xdotool cannot deliver shows in the checks that follow.
void xdo(const std::string& args) {
  (void)!std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
  std::this_thread::sleep_for(300ms);
}

// Ctrl+C, and the clipboard's text once the program has put it there. The clipboard is emptied
// first, so that what an earlier copy left is not taken for this one; a copy of a long log takes
// the program a while, longer still in the sanitizer build. Empty if nothing came.
std::string copied(std::chrono::milliseconds limit = 20000ms) {
  (void)!std::system("printf '' | xclip -selection clipboard -i >/dev/null 2>&1");
  xdo("key ctrl+c");
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string text;
  do {
    text = sh("xclip -o -selection clipboard 2>/dev/null");
    if (!text.empty()) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return text;
}

void screenshot(const std::string& name) { (void)!std::system(("import -window root '" + kArtifacts + "/" + name + ".png'").c_str()); }

const char kTracker[] = "Velloc - BeforeNavigate";

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XSession::get().ok()) GTEST_SKIP() << XSession::get().why();
  }
};

TEST_F(DesktopTest, TheLogIsCopiedByteForByteAndEnterLeavesTheDialogOpenWhileEscEndsIt) {
  Program program("log");
  const unsigned long tracker = findWindow(kTracker);
  ASSERT_NE(tracker, 0u) << "the tracker dialog did not come up";

  // Navigations with Korean text: in a URL (UTF-16 from the browser, CP949 in the log), and
  // as post data bytes in code page 949, as a form on a Korean page sends them.
  const std::string koreanUtf8 = "\xED\x95\x9C\xEA\xB8\x80";  // 한글
  const std::string koreanAnsi = "\xC7\xD1\xB1\xDB";
  const std::string post = "q=" + koreanAnsi + "&x=1";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  ASSERT_TRUE(program.command("page " + hex("http://127.0.0.1/frames.html") + " - -"));
  ASSERT_TRUE(program.command("frame 0 " + hex("http://127.0.0.1/left.html") + " " + hex("left")));
  ASSERT_TRUE(program.command("page " + hex("http://127.0.0.1/search?" + koreanUtf8) + " " + hex(post) + " " + hex(form)));
  std::string expected = record("http://127.0.0.1/frames.html", "", "", "");
  expected = record("http://127.0.0.1/left.html", "", "", "left") + expected;
  expected = record("http://127.0.0.1/search?" + koreanAnsi, post, form, "") + expected;
  const std::string written = program.log();
  ASSERT_EQ(written, expected) << "what the program wrote into its log";

  // As a user: click into the log, select all, copy; the clipboard holds the log as UTF-8.
  xdo("mousemove --window " + std::to_string(tracker) + " 120 60 click 1");
  xdo("key ctrl+a");
  EXPECT_EQ(copied(), vl::base::ansiToUtf8(written));
  screenshot("log-selected");

  // Enter does nothing; Esc ends the dialog and the program.
  xdo("key Return");
  EXPECT_TRUE(program.running());
  EXPECT_NE(findWindow(kTracker, 1000ms), 0u);
  xdo("key Escape");
  EXPECT_EQ(program.waitExit(), 0);
  EXPECT_TRUE(windowGone(kTracker));
}

std::string primarySelection() { return sh("xclip -o -selection primary 2>/dev/null"); }

// A point in the URL of the log's first line, in the tracker dialog's client area.
constexpr int kLogX = 40, kFirstLineY = 10;

// The screen point at (x, y) in a window's client area (xdotool's --window points are off by
// the window manager's frame).
std::string screenPoint(unsigned long window, int x, int y) {
  const std::string geo = sh("xdotool getwindowgeometry --shell " + std::to_string(window));
  auto field = [&](const std::string& name) {
    const auto p = geo.find(name + "=");
    return p == std::string::npos ? 0 : std::stoi(geo.substr(p + name.size() + 1));
  };
  return std::to_string(field("X") + x) + " " + std::to_string(field("Y") + y);
}

void doubleClick(unsigned long window, int x, int y) {
  xdo("mousemove " + screenPoint(window, x, y) + " click --repeat 2 --delay 80 1");
}

// The log's text area on screen (inside its frame, clear of the scroll bars), as an image file.
std::string logArea(unsigned long window, const std::string& name) {
  const std::string path = kArtifacts + "/" + name + ".png";
  (void)!std::system(("import -window " + std::to_string(window) + " -crop 200x60+14+14 +repage '" + path + "'").c_str());
  return path;
}

// The number of pixels in which two images differ; -1 when they cannot be compared.
long pixelsDiffering(const std::string& a, const std::string& b) {
  const std::string out = sh("compare -metric AE '" + a + "' '" + b + "' null: 2>&1");
  try {
    return std::stol(out);
  } catch (...) {
    return -1;
  }
}

TEST_F(DesktopTest, ACopyOfAHundredThousandRecordsHoldsEveryByte) {
  Program program("copy-all");
  const unsigned long tracker = findWindow(kTracker);
  ASSERT_NE(tracker, 0u);
  ASSERT_TRUE(program.command("fill 100000"));
  const std::string written = program.log();
  ASSERT_GT(written.size(), 12'000'000u);
  xdo("mousemove --window " + std::to_string(tracker) + " 120 60 click 1");
  xdo("key ctrl+a");
  const std::string clip = copied();
  const std::string expected = vl::base::ansiToUtf8(written);
  // Compared whole, but not printed whole: the first difference is enough to read.
  size_t at = 0;
  while (at < clip.size() && at < expected.size() && clip[at] == expected[at]) ++at;
  EXPECT_TRUE(clip == expected) << clip.size() << " bytes on the clipboard, " << expected.size()
                                << " expected; the first difference at " << at;
  xdo("key Escape");
  EXPECT_EQ(program.waitExit(), 0);
}

TEST_F(DesktopTest, TheReadersPlaceAndSelectionStayWhileRecordsArriveAndTheNewestShowsAtTheTop) {
  Program program("place");
  const unsigned long tracker = findWindow(kTracker);
  ASSERT_NE(tracker, 0u);
  const std::string w = std::to_string(tracker);
  ASSERT_TRUE(program.command("fill 1000"));
  auto arrive = [&](const std::string& url) {
    ASSERT_TRUE(program.command("page " + hex(url) + " - -"));
    std::this_thread::sleep_for(300ms);
  };

  // At the top, the newest record shows as it arrives.
  xdo("mousemove --window " + w + " 120 60 click 1");
  arrive("http://127.0.0.1/newest-1");
  doubleClick(tracker, kLogX, kFirstLineY);
  EXPECT_EQ(primarySelection(), "URL:http://127.0.0.1/newest-1");

  // Scrolled down (the caret stays at the top, out of view), the same text stays in view: the
  // screen is the same before and after, once repainted from where the view now is.
  xdo("key ctrl+Home");
  for (int i = 0; i < 10; ++i) xdo("mousemove --window " + w + " 120 60 click 5");
  const std::string before = logArea(tracker, "place-before");
  arrive("http://127.0.0.1/arrived-2");
  xdo("mousemove --window " + w + " 120 60 click 5 click 4");
  const std::string after = logArea(tracker, "place-after");
  EXPECT_EQ(pixelsDiffering(before, after), 0) << "the text in view moved: " << before << ", " << after;
  EXPECT_EQ(program.log().rfind(" URL:http://127.0.0.1/arrived-2\r\n", 0), 0u);  // it did arrive

  // A selection stays on its text as records arrive above it, and is what a copy takes.
  doubleClick(tracker, kLogX, kFirstLineY);
  const std::string selected = primarySelection();
  EXPECT_FALSE(selected.empty());
  arrive("http://127.0.0.1/arrived-3");
  arrive("http://127.0.0.1/arrived-4");
  EXPECT_EQ(copied(), selected);
  EXPECT_EQ(primarySelection(), selected);

  // Back at the top (Ctrl+Home: the caret at the start, the selection gone), the newest shows.
  xdo("key ctrl+Home");
  arrive("http://127.0.0.1/newest-5");
  doubleClick(tracker, kLogX, kFirstLineY);
  EXPECT_EQ(primarySelection(), "URL:http://127.0.0.1/newest-5");
  screenshot("place-top");
  xdo("key Escape");
  EXPECT_EQ(program.waitExit(), 0);
}

// Where jwm draws a window's close box: the rightmost button of its title bar, as square as the
// title bar is high.
std::string closeBoxOf(unsigned long window) {
  const std::string info = sh("xwininfo -id " + std::to_string(window) + " -tree");
  const auto at = info.find("Parent window id: ");
  if (at == std::string::npos) return {};
  const std::string frame = info.substr(at + 18, info.find(' ', at + 18) - at - 18);
  const std::string geo = sh("xwininfo -id " + frame);
  auto field = [&](const std::string& name) {
    const auto p = geo.find(name);
    return p == std::string::npos ? -1 : std::stoi(geo.substr(p + name.size()));
  };
  const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:"), w = field("Width:");
  if (w <= 0) return {};
  return std::to_string(x + w - 15) + " " + std::to_string(y + 12);
}

TEST_F(DesktopTest, TheSystemMenuFromAltSpaceOrARightClickAndTheCloseBoxEndTheDialog) {
  // Each way of ending ends a program of its own: the menu's Close (picked by its mnemonic),
  // opened from the keyboard and from a right click on the dialog's empty margin, and the
  // window manager's close box.
  struct Way {
    const char* name;
    bool closeBox;
    const char* opener;
  } ways[] = {
      {"sysmenu-keyboard", false, "key alt+space"},
      {"sysmenu-right-click", false, "mousemove --window %W 6 6 click 3"},
      {"close-box", true, nullptr},
  };
  for (const Way& way : ways) {
    Program program(way.name);
    const unsigned long tracker = findWindow(kTracker);
    ASSERT_NE(tracker, 0u) << way.name;
    if (way.closeBox) {
      if (!XSession::get().hasWindowManager()) continue;  // no frame, no close box
      const std::string at = closeBoxOf(tracker);
      ASSERT_FALSE(at.empty());
      xdo("mousemove " + at + " click 1");
    } else {
      std::string how = way.opener;
      if (auto at = how.find("%W"); at != std::string::npos) how.replace(at, 2, std::to_string(tracker));
      xdo(how);
      screenshot(way.name);
      EXPECT_TRUE(program.running()) << way.name;
      xdo("key c");
    }
    EXPECT_EQ(program.waitExit(), 0) << way.name;
    EXPECT_TRUE(windowGone(kTracker)) << way.name;
  }
}

TEST_F(DesktopTest, TheAboutBoxComesFromTheSystemMenuAndEscEndsIt) {
  Program program("about");
  ASSERT_NE(findWindow(kTracker), 0u);
  xdo("key alt+space");
  xdo("key a");
  // The pick reached the program: it made its About box...
  ASSERT_TRUE(program.command("tree"));
  std::ifstream err(kArtifacts + "/about.stderr");
  const std::string tree((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(tree.find("\"About...\""), std::string::npos);
  // ...which the user sees, and ends with Esc; the tracker dialog goes on.
  EXPECT_NE(findWindow("About...", 3000ms), 0u) << "the About box was made but is not shown";
  screenshot("about");
  xdo("key Escape");
  EXPECT_TRUE(windowGone("About..."));
  EXPECT_TRUE(program.running());
  xdo("key Escape");
  EXPECT_EQ(program.waitExit(), 0);
}

TEST_F(DesktopTest, TheBrowserClosingBringsOneMessageBoxTitledWithTheProgramsName) {
  Program program("msgbox");
  ASSERT_NE(findWindow(kTracker), 0u);
  ASSERT_TRUE(program.command("quit-browser"));
  // The watch notices within its one-second period; the box is titled with the program's
  // title (the executable's name), in front of the dialog.
  const unsigned long box = findWindow("velloc", 5000ms);
  ASSERT_NE(box, 0u);
  screenshot("browser-closed-message");
  xdo("key Return");
  EXPECT_TRUE(windowGone("velloc"));
  std::this_thread::sleep_for(1500ms);  // no second box
  EXPECT_EQ(sh("xdotool search --onlyvisible --name '^velloc$' 2>/dev/null"), "");
  EXPECT_TRUE(program.running());
  xdo("key Escape");
  EXPECT_EQ(program.waitExit(), 0);
}

}  // namespace
