#include "desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace vl::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::map<pid_t, int>& endedChildren() {
  static std::map<pid_t, int> statuses;
  return statuses;
}

int decodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// This process's environment with `extra` (NAME=VALUE) put in, replacing same-named entries.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<Window> parseIds(const std::string& text) {
  std::vector<Window> ids;
  std::istringstream in(text);
  std::string line;
  while (in >> line) {
    try {
      ids.push_back(std::stoul(line, nullptr, 0));
    } catch (const std::exception&) {
    }
  }
  return ids;
}

std::vector<pid_t> childrenOfThisProcess() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(text.substr(paren + 2));
    std::string state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == self) out.push_back(pid);
  }
  ::closedir(dir);
  return out;
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}

bool haveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

Output run(const std::vector<std::string>& argv, const std::string& input, std::chrono::milliseconds limit) {
  Output result;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return result;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    std::vector<char*> args = argvOf(argv);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return result;
  }
  size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(in[1]);
  const auto end = Clock::now() + limit;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[8192];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = timedOut ? -1 : decodeStatus(status);
  if (std::getenv("E2E_TRACE")) {
    std::string line;
    for (const auto& a : argv) line += a + " ";
    std::fprintf(stderr, "[%6lld ms] %s-> %d\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - (end - limit)).count()),
                 line.c_str(), result.status);
  }
  return result;
}

pid_t startProcess(const std::vector<std::string>& argv, const std::string& logFile,
                   const std::vector<std::string>& env) {
  const std::vector<std::string> environment = environmentWith(env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    const int log = logFile.empty() ? devnull : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(devnull, 0);
    ::dup2(log >= 0 ? log : devnull, 1);
    ::dup2(log >= 0 ? log : devnull, 2);
    std::vector<char*> args = argvOf(argv);
    std::vector<char*> envp = argvOf(environment);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  endedChildren().erase(pid);  // a number reused
  return pid;
}

std::optional<int> exitStatus(pid_t pid) {
  auto& ended = endedChildren();
  if (auto it = ended.find(pid); it != ended.end()) return it->second;
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) {
    ended[pid] = decodeStatus(status);
    return ended[pid];
  }
  return std::nullopt;
}

std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> status;
  waitUntil([&] { return (status = exitStatus(pid)).has_value(); }, limit, 50ms);
  return status;
}

bool processAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (exitStatus(pid)) return false;
  // A zombie (ended, not yet reaped by its parent) is no longer running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

void endProcess(pid_t pid) {
  if (!processAlive(pid)) return;
  ::kill(pid, SIGTERM);
  if (!waitUntil([&] { return !processAlive(pid); }, 3s, 20ms)) ::kill(pid, SIGKILL);
  waitUntil([&] { return !processAlive(pid); }, 3s, 20ms);
}

namespace {

// Read with read(2): a process that ends while its file is read fails the read (ESRCH), which
// a stream buffer iterator would throw out of.
std::string commandLine(pid_t pid) {
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// A handle on the process that stays its own even once the number is another's.
int openProcess(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void signalProcess(int pidfd, int sig) { ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

}  // namespace

bool processNames(pid_t pid, const std::string& text) {
  return pid > 0 && commandLine(pid).find(text) != std::string::npos;
}

void killProcessesNaming(const std::string& text, pid_t leader) {
  if (text.empty()) return;
  std::vector<pid_t> pids;
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* e = ::readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid > 0) pids.push_back(pid);
    }
    ::closedir(dir);
  }
  for (pid_t pid : pids) {
    const int fd = openProcess(pid);
    if (fd < 0) continue;
    // Checked once the handle is held: the handle's process is the one checked.
    if (processNames(pid, text)) {
      // While it runs, its group's number is its own.
      if (pid == leader && pid != ::getpgrp()) ::kill(-pid, SIGKILL);
      signalProcess(fd, SIGKILL);
    }
    ::close(fd);
  }
}

void endChildren() {
  // Rounds: a child that ends hands its own orphans to this process.
  for (int round = 0; round < 10; ++round) {
    const std::vector<pid_t> children = childrenOfThisProcess();
    if (children.empty()) return;
    for (pid_t pid : children) ::kill(pid, SIGTERM);
    waitUntil(
        [&] {
          for (pid_t pid : children) exitStatus(pid);
          for (pid_t pid : children)
            if (processAlive(pid)) return false;
          return true;
        },
        2s, 20ms);
    for (pid_t pid : children) {
      if (processAlive(pid)) ::kill(pid, SIGKILL);
    }
    for (pid_t pid : children) waitExit(pid, 2s);
  }
}

void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// ---------------------------------------------------------------------------------------------

Display::~Display() {
  endProcess(wm_);
  endProcess(xvfb_);
}

bool Display::start(const std::string& logDir, std::string* why, bool windowManager) {
  // A display number of our own picking, high and random: a low one may be another program's
  // idea of "its" display, and be ended by it.
  std::random_device random;
  std::string number;
  const std::string log = logDir + "/xvfb.log";
  for (int attempt = 0; attempt < 20 && number.empty(); ++attempt) {
    const std::string wanted = std::to_string(1000 + random() % 29000);
    if (::access(("/tmp/.X" + wanted + "-lock").c_str(), F_OK) == 0) continue;
    int p[2];
    if (::pipe(p) != 0) break;
    ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = ::fork();
    if (xvfb_ > 0) endedChildren().erase(xvfb_);
    if (xvfb_ == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      const std::string fd = std::to_string(p[1]);
      // -noreset: a server that resets when its last client leaves drops every client still
      // connecting then (jwm while the readiness poll's xprop ends; the program while xdotool's
      // search does on a display without a window manager).
      std::vector<std::string> args = {"Xvfb",    ":" + wanted, "-displayfd",  fd,          "-noreset",
                                       "-screen", "0",          "1280x800x24", "-nolisten", "tcp"};
      std::vector<char*> argv = argvOf(args);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(p[1]);
    // Xvfb writes the number on the pipe once it is ready; it ends at once when it cannot be
    // that display.
    pollfd pf{p[0], POLLIN, 0};
    char c;
    while (::poll(&pf, 1, 20000) > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(p[0]);
    if (number.empty()) endProcess(xvfb_);
  }
  if (number.empty()) {
    *why = "Xvfb did not start (see " + log + ")";
    return false;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  if (!windowManager) return true;

  // The window manager: frames, stacking (the tracker dialog's stay-on-top), activation.
  const std::string rc = logDir + "/jwmrc";
  std::ofstream(rc) << "<?xml version=\"1.0\"?>\n<JWM>\n<WindowStyle><Font>DejaVu Sans-9</Font>"
                       "<Height>22</Height></WindowStyle>\n<FocusModel>click</FocusModel>\n</JWM>\n";
  const std::string wmLog = logDir + "/jwm.log";
  wm_ = startProcess({"jwm", "-f", rc}, wmLog);
  const bool managed = waitUntil(
      [] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos; },
      20s, 50ms);
  if (!managed) {
    std::ifstream in(wmLog);
    *why = "jwm did not start on :" + number + " (" + (processAlive(wm_) ? "it runs" : "it ended") +
           "): " + std::string(std::istreambuf_iterator<char>(in), {});
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

std::vector<Window> visibleWindows(const std::string& titleRegex) {
  return parseIds(run({"xdotool", "search", "--onlyvisible", "--name", titleRegex}).out);
}

std::vector<Window> visibleWindowsOf(pid_t pid) {
  return parseIds(run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
}

Window waitWindow(const std::string& titleRegex, std::chrono::milliseconds limit) {
  Window found = 0;
  waitUntil(
      [&] {
        const auto ids = visibleWindows(titleRegex);
        if (!ids.empty()) found = ids.front();
        return found != 0;
      },
      limit);
  return found;
}

std::string windowTitle(Window w) { return trimmed(run({"xdotool", "getwindowname", std::to_string(w)}).out); }

bool windowMapped(Window w) {
  const Output o = run({"xwininfo", "-id", std::to_string(w)});
  return o.status == 0 && o.out.find("Map State: IsViewable") != std::string::npos;
}

std::vector<Window> stackingOrder() {
  const std::string out = run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
  const auto hash = out.find('#');
  if (hash == std::string::npos) return {};
  std::string list = out.substr(hash + 1);
  for (char& c : list)
    if (c == ',') c = ' ';
  return parseIds(list);
}

std::vector<Window> rootStacking() {
  // xwininfo lists them top first, one a line after "N children:".
  const std::string out = run({"xwininfo", "-root", "-children"}).out;
  std::vector<Window> order;
  std::istringstream in(out.substr(std::min(out.size(), out.find("children:"))));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string id;
    if (!(words >> id) || id.rfind("0x", 0) != 0) continue;
    order.insert(order.begin(), std::stoul(id, nullptr, 16));
  }
  return order;
}

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run(argv);
}

void activate(Window w) {
  const std::string id = std::to_string(w);
  if (run({"xdotool", "windowactivate", "--sync", id}, {}, 5s).status == 0) return;
  run({"xdotool", "windowraise", id});
  run({"xdotool", "windowfocus", "--sync", id}, {}, 5s);
}

void keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"key", "--delay", "40"};
  args.insert(args.end(), names.begin(), names.end());
  xdo(args);
}

void typeText(const std::string& text) { xdo({"type", "--delay", "15", text}); }

void click(Window w, int x, int y, int button) {
  xdo({"mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y), "click",
       std::to_string(button)});
}

// ---------------------------------------------------------------------------------------------

namespace {
const char kMarker[] = "velloc-e2e: nothing copied yet";
}

bool Clipboard::mark() {
  if (marker_ > 0) endProcess(marker_);
  char path[] = "/tmp/velloc-e2e-marker.XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  const bool written = ::write(fd, kMarker, sizeof kMarker - 1) == static_cast<ssize_t>(sizeof kMarker - 1);
  ::close(fd);
  // In the foreground (-quiet): it serves the marker until another client takes the clipboard.
  if (written) marker_ = startProcess({"xclip", "-quiet", "-selection", "clipboard", "-i", path});
  const bool owned =
      written &&
      waitUntil(
          [] {
            return run({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}, {}, 5s).out == kMarker;
          },
          5s, 20ms);
  ::unlink(path);
  return owned;
}

std::optional<std::string> Clipboard::readChanged(std::chrono::milliseconds limit) {
  std::optional<std::string> text;
  waitUntil(
      [&] {
        const Output o = run({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}, {}, 5s);
        if (o.status == 0 && o.out != kMarker) text = o.out;
        return text.has_value();
      },
      limit, 50ms);
  return text;
}

Clipboard::~Clipboard() {
  if (marker_ > 0) endProcess(marker_);
}

// ---------------------------------------------------------------------------------------------

bool screenshot(const std::string& path, Window w) {
  return run({"import", "-window", w ? std::to_string(w) : std::string("root"), path}).status == 0;
}

std::optional<Box> yellowBox(const std::string& path) {
  const std::string geometry = run({"convert", path, "-fx", "r>0.7&&g>0.7&&b<0.4?1:0", "-format", "%@", "info:"}).out;
  Box b;
  if (std::sscanf(geometry.c_str(), "%dx%d+%d+%d", &b.w, &b.h, &b.x, &b.y) != 4 || b.w <= 1 || b.h <= 1)
    return std::nullopt;
  return b;
}

std::optional<Box> windowBox(Window w) {
  const Output o = run({"xwininfo", "-id", std::to_string(w)});
  if (o.status != 0) return std::nullopt;
  Box b;
  int found = 0;
  std::istringstream in(o.out);
  std::string line;
  while (std::getline(in, line)) {
    found += std::sscanf(line.c_str(), " Absolute upper-left X: %d", &b.x) == 1;
    found += std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &b.y) == 1;
    found += std::sscanf(line.c_str(), " Width: %d", &b.w) == 1;
    found += std::sscanf(line.c_str(), " Height: %d", &b.h) == 1;
  }
  if (found != 4) return std::nullopt;
  return b;
}

std::optional<double> redShare(const std::string& path, Box crop) {
  const std::string geometry = std::to_string(crop.w) + "x" + std::to_string(crop.h) + "+" + std::to_string(crop.x) +
                               "+" + std::to_string(crop.y);
  const Output o = run({"convert", path, "-crop", geometry, "+repage", "-fx", "r>0.8&&g<0.2&&b<0.2?1:0", "-format",
                        "%[fx:mean]", "info:"});
  double share = 0;
  if (o.status != 0 || std::sscanf(o.out.c_str(), "%lf", &share) != 1) return std::nullopt;
  return share;
}

namespace {

std::string preparedForReading(const std::string& path, const std::string& tag, int scale, std::optional<Box> crop) {
  const std::string out = path + "." + tag + ".png";
  std::vector<std::string> args = {"convert", path};
  if (crop) {
    args.insert(args.end(), {"-crop",
                             std::to_string(crop->w) + "x" + std::to_string(crop->h) + "+" + std::to_string(crop->x) +
                                 "+" + std::to_string(crop->y),
                             "+repage"});
  }
  args.insert(args.end(), {"-resize", std::to_string(scale * 100) + "%", "-colorspace", "Gray", "-bordercolor", "white",
                           "-border", "20", out});
  run(args);
  return out;
}

}  // namespace

std::vector<std::string> readWords(const std::string& path, const std::string& lang, int psm, int scale,
                                   std::optional<Box> crop) {
  const std::string image = preparedForReading(path, lang + std::to_string(scale), scale, crop);
  std::istringstream in(run({"tesseract", image, "stdout", "-l", lang, "--psm", std::to_string(psm)}, {}, 30s).out);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::vector<std::string> readLines(const std::string& path, const std::string& lang, int psm, int scale) {
  const std::string image = preparedForReading(path, lang + std::to_string(scale), scale, std::nullopt);
  std::istringstream in(run({"tesseract", image, "stdout", "-l", lang, "--psm", std::to_string(psm)}, {}, 30s).out);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool messageReadsAs(const std::string& path, const std::vector<std::string>& words, std::string* seen) {
  const std::optional<Box> icon = yellowBox(path);
  int width = 0, height = 0;
  std::sscanf(run({"identify", "-format", "%w %h", path}).out.c_str(), "%d %d", &width, &height);
  if (!icon || width <= 0) {
    *seen = "<no warning icon>";
    return false;
  }
  // The text stands right of the icon, within its height.
  Box text;
  text.x = icon->x + icon->w + 8;  // past its outline and shadow
  text.y = std::max(0, icon->y - 4);
  text.w = width - text.x - 2;
  text.h = std::min(height - text.y, icon->h + 8);
  seen->clear();
  for (int scale : {4, 5, 3}) {
    const auto hangul = readWords(path, "kor", 7, scale, text);
    const auto latin = readWords(path, "eng", 7, scale, text);
    bool all = hangul.size() == words.size() && latin.size() == words.size();
    for (size_t i = 0; all && i < words.size(); ++i) {
      const bool ascii = std::all_of(words[i].begin(), words[i].end(), [](char c) { return (c & 0x80) == 0; });
      all = (ascii ? latin[i] : hangul[i]) == words[i];
    }
    auto joined = [](const std::vector<std::string>& v) {
      std::string out;
      for (const auto& w : v) out += (out.empty() ? "" : " ") + w;
      return out;
    };
    *seen += "[x" + std::to_string(scale) + " kor: " + joined(hangul) + " | eng: " + joined(latin) + "] ";
    if (all) return true;
  }
  return false;
}

}  // namespace vl::e2e
