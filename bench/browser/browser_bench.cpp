// Velloc against the browser alone, side by side in one run.
//
//   (a) start: from spawning the process to the start page loaded. Velloc: until the start
//       page's DocumentComplete reaches the program's browser connection (which reports the
//       top-level page's completion to the dialog). The minimal client: until the same page's
//       load event.
//   (b) a page of N frames (half of them cross-origin) loaded L times, one after the other:
//       from the first navigation to the last load complete. Velloc records every frame's
//       navigation in its log meanwhile; the minimal client has only page events on.
//   Memory: Velloc's own VmRSS/VmHWM after a number of recorded navigations, with the log's size;
//       and meanwhile how long the window went without answering (a 10 ms timer's lateness)
//       and how long a new record waited to be painted.
//
// Each repetition runs one process of each, Velloc, the minimal client and (for diagnosis) the
// client with Velloc's protocol or with each variant of it asked for, and any other build of
// Velloc asked for (--also-velloc: an earlier one, to compare a change), each taking each place
// in turn; every process is a fresh start with a fresh profile, and its browser is ended before the
// next one starts. The figures are medians over the repetitions. Exits non-zero only when a run
// fails (or its log is not what the loads should have made of it), never for a target missed.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "iexplore/browser_process.h"
#include "iexplore_chromium/launcher.h"

extern char** environ;

namespace {

using vl::test::HttpServer;
using Clock = std::chrono::steady_clock;

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Options {
  int reps = 11;
  int loads = 10;
  int frames = 100;
  int pauseMs = 300;
  int memoryLoads = 1000;  // 0: no memory run
  int memoryFrames = 9;    // frames of the memory run's page: 10 navigations per load
  int memoryEvery = 100;
  std::string velloc;
  std::string client;
  bool keepTemp = false;
  bool protocolClient = true;  // also run clients with Velloc's protocol
  // and which of it (see minimal_client.cpp): one client per entry, each measured side by side
  std::vector<std::string> protocols;
  // other builds of Velloc (an earlier one, say), each measured side by side with this one
  std::vector<std::string> otherVellocs;
};

// A browser's CPU time (ms, user and system) by the kind of its processes. Ended renderers count
// in their zygote's children's time, ended helpers in the browser's.
struct CpuSplit {
  double browser = 0;   // the browser's own process (its UI and the DevTools protocol's end)
  double renderer = 0;  // renderers and the zygotes they are forked from
  double gpu = 0;
  double other = 0;     // utility processes: the network service, storage, audio
  double total() const { return browser + renderer + gpu + other; }
};

struct Load {
  long long begin = 0;
  long long end = 0;
};

struct Memory {
  long loads = 0;
  long records = 0;
  long logBytes = 0;
  long rssKb = 0;
  long hwmKb = 0;
  // Since the previous point: the longest lateness of the 10 ms timer, how many ticks were
  // over 50 ms late, of how many; the longest and the 99th percentile wait of a record for its
  // paint, of how many records.
  double lagMaxMs = -1;
  long lagOver50 = 0, ticks = 0;
  double shownMaxMs = -1, shownP99Ms = -1;
  long shownRecords = 0;
};

struct Run {
  long long spawned = 0;
  long long started = 0;
  std::string startUrl;
  pid_t browserPid = -1;
  std::string profile;
  std::vector<Load> loads;
  std::vector<Memory> memory;
  std::vector<std::string> notes;
  double cpuStartMs = 0;          // the process's CPU time (user + system) when its start page had loaded
  double cpuEndMs = 0;            // and at its end
  double browserSpawnMs = -1;     // from the process's start to its browser's, in clock ticks' steps
  CpuSplit browserCpuStart;       // the browser's processes' CPU time when the start page had loaded
  CpuSplit browserCpuEnd;         // and when the run reported its end
  long trackedFrames = -1;        // Velloc: the frames its browser server still knows at the end
  long openNavigations = -1;      // and the navigations it still holds open
  std::string error;
  bool done = false;
  int exitStatus = -1;

  double startMs() const { return (started - spawned) / 1e6; }
  double loadsMs() const { return loads.empty() ? 0 : (loads.back().end - loads.front().begin) / 1e6; }
  double browserLoadsCpuMs() const { return browserCpuEnd.total() - browserCpuStart.total(); }
  double browserLoadsCpuMs(double CpuSplit::*part) const { return browserCpuEnd.*part - browserCpuStart.*part; }
};

std::string g_temp;  // the private temporary directory of this run
std::string g_childLog;

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string selfDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

// The frames page: frame i is same-origin (127.0.0.1) when i is even, cross-origin (localhost,
// another site) when odd. Nothing is cached, so every load fetches every document.
void servePages(HttpServer& server) {
  auto framesPage = [&server](const HttpServer::Request& req) {
    auto query = [&](const std::string& key) {
      const std::string needle = key + "=";
      std::size_t at = req.target.find(needle);
      if (at == std::string::npos) return std::string();
      at += needle.size();
      return req.target.substr(at, req.target.find('&', at) - at);
    };
    const std::string load = query("load");
    const int count = std::max(0, std::atoi(query("frames").c_str()));
    std::string html = "<!doctype html><html><head><title>frames " + load + "</title></head><body>\n";
    for (int i = 0; i < count; ++i) {
      const std::string host = i % 2 == 0 ? "127.0.0.1" : "localhost";
      html += "<iframe name=\"f" + std::to_string(i) + "\" width=\"60\" height=\"40\" src=\"" +
              server.url("/f?load=" + load + "&amp;i=" + std::to_string(i), host) + "\"></iframe>\n";
    }
    html += "</body></html>\n";
    HttpServer::Response r;
    r.body = std::move(html);
    r.headers = {{"Cache-Control", "no-store"}};
    return r;
  };
  server.route("/frames", framesPage);
  server.route("/f", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = "<!doctype html><html><body>frame</body></html>\n";
    r.headers = {{"Cache-Control", "no-store"}};
    return r;
  });
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

void parseLine(Run& run, const std::string& line) {
  const auto w = split(line);
  if (w.empty()) return;
  try {
    if (w[0] == "start" && w.size() >= 3) {
      run.started = std::stoll(w[1]);
      run.startUrl = w[2];
    } else if (w[0] == "browser" && w.size() >= 2) {
      run.browserPid = static_cast<pid_t>(std::stol(w[1]));
      if (w.size() >= 3) run.profile = w[2];
    } else if (w[0] == "load" && w.size() >= 4) {
      run.loads.push_back({std::stoll(w[2]), std::stoll(w[3])});
    } else if (w[0] == "mem" && w.size() >= 6) {
      run.memory.push_back({std::stol(w[1]), std::stol(w[2]), std::stol(w[3]), std::stol(w[4]), std::stol(w[5])});
      // A long memory run shows how far it has come.
      std::fprintf(stderr, "  %s records, %.2f MB of log, VmRSS %.1f MB, load average %s\n", w[2].c_str(),
                   std::stol(w[3]) / 1e6, std::stol(w[4]) / 1024.0, loadAverage().c_str());
    } else if ((w[0] == "lag" || w[0] == "shown") && w.size() >= 5 && !run.memory.empty() &&
               run.memory.back().loads == std::stol(w[1])) {
      Memory& m = run.memory.back();
      if (w[0] == "lag") {
        m.lagMaxMs = std::stod(w[2]);
        m.lagOver50 = std::stol(w[3]);
        m.ticks = std::stol(w[4]);
      } else {
        m.shownMaxMs = std::stod(w[2]);
        m.shownP99Ms = std::stod(w[3]);
        m.shownRecords = std::stol(w[4]);
        std::fprintf(stderr, "    since the last: unanswered at most %.0f ms (%ld of %ld ticks over 50 ms late), "
                     "a record shown after at most %.0f ms (99%%: %.0f ms)\n",
                     m.lagMaxMs, m.lagOver50, m.ticks, m.shownMaxMs, m.shownP99Ms);
      }
    } else if (w[0] == "cpu" && w.size() >= 4) {
      const double ms = (std::stod(w[2]) + std::stod(w[3])) / 1000.0;
      (w[1] == "start" ? run.cpuStartMs : run.cpuEndMs) = ms;
    } else if (w[0] == "state" && w.size() >= 3) {
      run.trackedFrames = std::stol(w[1]);
      run.openNavigations = std::stol(w[2]);
    } else if (w[0] == "note") {
      run.notes.push_back(line.substr(5));
    } else if (w[0] == "error") {
      run.error = line.substr(6);
    } else if (w[0] == "done") {
      run.done = true;
    }
  } catch (const std::exception&) {
    run.notes.push_back("unreadable report line: " + line);
  }
}

// Which part of a browser a process is, from its "--type=" switch. Chromium's helpers rewrite
// their command line as one string, its words apart by spaces.
double CpuSplit::*kindOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = line.find("--type=");
  if (at == std::string::npos) return &CpuSplit::browser;
  const std::size_t end = line.find_first_of(std::string(" \0", 2), at);
  const std::string type = line.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
  if (type == "renderer" || type == "zygote") return &CpuSplit::renderer;
  if (type == "gpu-process") return &CpuSplit::gpu;
  return &CpuSplit::other;
}

// The CPU time (user and system, with that of its children that have ended) of every process in
// a process group: a browser and all it started.
CpuSplit groupCpu(pid_t group) {
  CpuSplit split;
  if (group <= 0) return split;
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  DIR* proc = ::opendir("/proc");
  if (!proc) return split;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(text.substr(paren + 2));
    std::vector<std::string> f;
    std::string w;
    while (fields >> w && f.size() < 16) f.push_back(w);
    // f[0] is field 3 (state); f[2] field 5 (process group); f[11..14] fields 14..17.
    if (f.size() < 15 || std::atol(f[2].c_str()) != group) continue;
    double ms = 0;
    for (int i = 11; i <= 14; ++i) ms += std::atof(f[i].c_str()) * 1000.0 / static_cast<double>(ticks);
    split.*kindOf(e->d_name) += ms;
  }
  ::closedir(proc);
  return split;
}

void reapOrphans() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Ends a browser the run left running (its own process group), waits until every process of it
// has gone, and removes its profile.
void endBrowser(const Run& run) {
  if (run.browserPid > 0) {
    for (int sig : {SIGTERM, SIGKILL}) {
      ::kill(-run.browserPid, sig);
      const auto until = Clock::now() + std::chrono::seconds(sig == SIGTERM ? 5 : 10);
      bool gone = false;
      while (Clock::now() < until) {
        reapOrphans();
        if (::kill(-run.browserPid, 0) != 0 && errno == ESRCH) {
          gone = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (gone) break;
    }
  }
  if (!run.profile.empty() && run.profile.rfind(g_temp + "/", 0) == 0)
    vl::iexplore::ProfileStore::removeTree(run.profile);
}

Run runOnce(const std::string& exe, const std::map<std::string, std::string>& settings, std::chrono::seconds timeout) {
  Run run;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    // The harness's own settings never leak in from outside; the diagnostic ones may.
    const bool diagnostic = key == "VELLOC_BENCH_TRACE" || key == "VELLOC_BENCH_COUNT";
    if (settings.count(key) == 0 && (diagnostic || key.rfind("VELLOC_BENCH_", 0) != 0)) env.push_back(kv);
  }
  for (const auto& [k, v] : settings) env.push_back(k + "=" + v);
  env.push_back("VELLOC_BENCH_REPORT_FD=3");
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, g_childLog.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);

  pid_t pid = -1;
  run.spawned = nowNs();
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  if (rc != 0) {
    ::close(report[0]);
    run.error = "cannot run " + exe + ": " + std::strerror(rc);
    return run;
  }

  const auto deadline = Clock::now() + timeout;
  std::string pending;
  bool eof = false;
  while (!eof) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.error = "timed out";
      break;
    }
    pollfd p{report[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof = true;
      break;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      parseLine(run, line);
      if (line.rfind("browser ", 0) == 0 && run.browserPid > 0) {
        // Both start times in clock ticks since boot (10 ms apart on this kernel): coarse, but
        // unaffected by how the process got there.
        const auto self = vl::iexplore::processStartTime(pid);
        const auto browser = vl::iexplore::processStartTime(run.browserPid);
        if (self && browser)
          run.browserSpawnMs = (static_cast<double>(*browser) - static_cast<double>(*self)) * 1000.0 /
                               static_cast<double>(::sysconf(_SC_CLK_TCK));
      }
      if (line.rfind("start ", 0) == 0 && run.browserPid > 0) run.browserCpuStart = groupCpu(run.browserPid);
      if (line == "done") run.browserCpuEnd = groupCpu(run.browserPid);
    }
  }
  ::close(report[0]);
  if (!eof) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitStatus = status;
  if (run.error.empty() && !run.done)
    run.error = "ended before its report was complete (status " + std::to_string(status) + ")";
  endBrowser(run);
  return run;
}

std::map<std::string, std::string> loadSettings(const HttpServer& server, int loads, int frames, int pauseMs,
                                                int memEvery) {
  return {{"VELLOC_BENCH_URL", server.url("/frames?frames=" + std::to_string(frames) + "&load={n}")},
          {"VELLOC_BENCH_LOADS", std::to_string(loads)},
          {"VELLOC_BENCH_PAUSE_MS", std::to_string(pauseMs)},
          {"VELLOC_BENCH_MEM_EVERY", std::to_string(memEvery)}};
}

std::string childLogTail() {
  std::ifstream in(g_childLog);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::string out;
  for (std::size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
    out += "    " + lines[i] + "\n";
  return out;
}

void check(const Run& run, const char* what, long expectedRecords, int expectedLoads) {
  std::string problem = run.error;
  if (problem.empty() && static_cast<int>(run.loads.size()) != expectedLoads)
    problem = std::to_string(run.loads.size()) + " loads reported, " + std::to_string(expectedLoads) + " expected";
  if (problem.empty() && expectedRecords >= 0 && (run.memory.empty() || run.memory.back().records != expectedRecords))
    problem = "the log holds " + std::to_string(run.memory.empty() ? -1 : run.memory.back().records) + " records, " +
              std::to_string(expectedRecords) + " expected";
  for (const auto& n : run.notes) std::fprintf(stderr, "  note (%s): %s\n", what, n.c_str());
  if (!problem.empty()) {
    std::fprintf(stderr, "browser_bench: the %s run failed: %s\n  its output:\n%s", what, problem.c_str(),
                 childLogTail().c_str());
    throw std::runtime_error("run failed");
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string list(const std::vector<double>& v) {
  std::string out;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%s%.0f", out.empty() ? "" : " ", x);
    out += buf;
  }
  return out;
}

void usage() {
  std::fprintf(stderr,
               "usage: browser_bench [--reps N (0: the memory run alone)] [--loads N] [--frames N] [--pause-ms N]\n"
               "                     [--memory-loads N] [--memory-frames N] [--memory-every N]\n"
               "                     [--velloc PATH] [--client PATH] [--no-protocol-client]\n"
               "                     [--protocol velloc[+nonet][+nocapture|+noruntime|+noscript][+nonames][+noattach]\n"
               "                                [+lifecycle][+nowait][+nobuffer]]...\n"
               "                     [--also-velloc PATH]... [--keep]\n"
               "  --protocol may be given more than once: one client per variant, all side by side\n"
               "  (default: velloc); --also-velloc measures another build of Velloc beside this one\n");
}

Options parse(int argc, char** argv) {
  Options o;
  const std::string dir = selfDir();
  o.velloc = dir + "/bench_browser_velloc";
  o.client = dir + "/bench_browser_minimal";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](int& out) {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (!end || *end || n < 0 || n > 1'000'000) throw std::invalid_argument("bad value for " + a);
      out = static_cast<int>(n);
    };
    if (a == "--help" || a == "-h")
      throw std::invalid_argument("");
    else if (a == "--reps")
      number(o.reps);
    else if (a == "--loads")
      number(o.loads);
    else if (a == "--frames")
      number(o.frames);
    else if (a == "--pause-ms")
      number(o.pauseMs);
    else if (a == "--memory-loads")
      number(o.memoryLoads);
    else if (a == "--memory-frames")
      number(o.memoryFrames);
    else if (a == "--memory-every")
      number(o.memoryEvery);
    else if (a == "--velloc" && i + 1 < argc)
      o.velloc = argv[++i];
    else if (a == "--client" && i + 1 < argc)
      o.client = argv[++i];
    else if (a == "--keep")
      o.keepTemp = true;
    else if (a == "--no-protocol-client")
      o.protocolClient = false;
    else if (a == "--protocol" && i + 1 < argc)
      o.protocols.push_back(argv[++i]);
    else if (a == "--also-velloc" && i + 1 < argc)
      o.otherVellocs.push_back(argv[++i]);
    else
      throw std::invalid_argument("unknown argument " + a);
  }
  if (o.loads < 1) throw std::invalid_argument("--loads must be at least 1");
  if (o.reps < 1 && o.memoryLoads < 1) throw std::invalid_argument("nothing to run: --reps 0 and --memory-loads 0");
  if (!o.protocolClient) o.protocols.clear();
  else if (o.protocols.empty()) o.protocols.push_back("velloc");
  return o;
}

int benchMain(const Options& o) {
  // Browsers outlive the processes that started them; as their subreaper we can reap them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base == '/' ? base : "/tmp") + "/velloc-bench-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  g_temp = templ;
  g_childLog = g_temp + "/children.log";
  const std::string runtimeDir = g_temp + "/runtime";
  ::mkdir(runtimeDir.c_str(), 0700);
  const std::map<std::string, std::string> common = {{"TMPDIR", g_temp}, {"XDG_RUNTIME_DIR", runtimeDir}};
  auto with = [&](std::map<std::string, std::string> s) {
    s.insert(common.begin(), common.end());
    return s;
  };
  struct Cleanup {
    const Options& o;
    ~Cleanup() {
      if (!o.keepTemp) vl::iexplore::ProfileStore::removeTree(g_temp);
    }
  } cleanup{o};

  std::printf(
      "browser: %s; display: %s; %d repetitions; (b) %d loads of %d frames; %u CPUs, load average %s\n",
      vl::iexplore::findBrowserExecutable(std::getenv("VELLOC_BROWSER"), std::getenv("PATH")).value_or("none").c_str(),
      std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none (headless)", o.reps, o.loads, o.frames,
      std::thread::hardware_concurrency(), loadAverage().c_str());
  std::fflush(stdout);

  const auto perRun = std::chrono::seconds(300);
  const long recordsPerRun = static_cast<long>(o.loads) * (o.frames + 1);

  if (o.reps > 0) {
    // Warm-up, not counted: the caches are filled, and Velloc's start page is found for the client.
    std::string startUrl;
    {
      HttpServer server;
      servePages(server);
      Run v = runOnce(o.velloc, with(loadSettings(server, 1, o.frames, 0, 0)), perRun);
      check(v, "warm-up Velloc", o.frames + 1, 1);
      startUrl = v.startUrl;
      if (startUrl.rfind("file://", 0) != 0) {
        std::fprintf(stderr, "browser_bench: Velloc's start page is %s, not a file\n", startUrl.c_str());
        return 1;
      }
      auto s = loadSettings(server, 1, o.frames, 0, 0);
      s["VELLOC_BENCH_START_URL"] = startUrl;
      Run m = runOnce(o.client, with(s), perRun);
      check(m, "warm-up client", -1, 1);
    }

    // Velloc, the browser alone, and (unless left out) clients that ask of the browser what
    // Velloc's browser server asks, or a variant of it, with nothing of Velloc's own.
    // Other builds of Velloc come after the protocol clients.
    enum Who { kVelloc, kAlone, kProtocol };
    const int kOther = kProtocol + static_cast<int>(o.protocols.size());
    const int kinds = kOther + static_cast<int>(o.otherVellocs.size());
    std::vector<std::string> names = {"Velloc", "alone"};
    for (const auto& p : o.protocols) names.push_back(o.protocols.size() == 1 ? std::string("protocol") : p);
    for (std::size_t i = 0; i < o.otherVellocs.size(); ++i) names.push_back("Velloc#" + std::to_string(i + 2));
    std::vector<std::vector<Run>> runs(static_cast<std::size_t>(kinds));
    for (int rep = 0; rep < o.reps; ++rep) {
      for (int k = 0; k < kinds; ++k) {
        const int who = (k + rep) % kinds;  // each takes each place in turn
        HttpServer server;
        servePages(server);
        auto s = loadSettings(server, o.loads, o.frames, o.pauseMs, 0);
        const bool velloc = who == kVelloc || who >= kOther;
        if (!velloc) s["VELLOC_BENCH_START_URL"] = startUrl;
        if (who >= kProtocol && who < kOther)
          s["VELLOC_BENCH_PROTOCOL"] = o.protocols[static_cast<std::size_t>(who - kProtocol)];
        const std::string& exe =
            who == kVelloc  ? o.velloc
            : who >= kOther ? o.otherVellocs[static_cast<std::size_t>(who - kOther)]
                            : o.client;
        Run run = runOnce(exe, with(s), perRun);
        check(run, names[who].c_str(), velloc ? recordsPerRun : -1, o.loads);
        runs[who].push_back(std::move(run));
      }
      std::printf("  repetition %d: (a)", rep + 1);
      for (int w = 0; w < kinds; ++w) std::printf(" %s %.0f ms", names[w].c_str(), runs[w].back().startMs());
      std::printf("; (b)");
      for (int w = 0; w < kinds; ++w) std::printf(" %s %.0f ms", names[w].c_str(), runs[w].back().loadsMs());
      std::printf("\n");
      std::fflush(stdout);
    }
    auto column = [&](int who, double (*f)(const Run&)) {
      std::vector<double> out;
      for (const auto& r : runs[who]) out.push_back(f(r));
      return out;
    };
    auto startOf = [](const Run& r) { return r.startMs(); };
    auto loadsOf = [](const Run& r) { return r.loadsMs(); };
    auto paired = [&](int who, double (*f)(const Run&)) {
      std::vector<double> out;
      for (std::size_t i = 0; i < runs[who].size(); ++i) out.push_back(f(runs[who][i]) / f(runs[kAlone][i]));
      return median(out);
    };

    // The targets are judged by the median of the per-repetition ratios: each repetition's
    // clients ran close together in time, under much the same load.
    constexpr double kTarget = 1.05;
    const double ratioA = median(column(kVelloc, startOf)) / median(column(kAlone, startOf));
    const double ratioB = median(column(kVelloc, loadsOf)) / median(column(kAlone, loadsOf));
    const double pairedA = paired(kVelloc, startOf), pairedB = paired(kVelloc, loadsOf);
    std::printf("\n| | Velloc | browser alone | ratio of medians | per repetition | target |\n|---|---|---|---|---|---|\n");
    std::printf("| (a) start to start page loaded | %.0f ms | %.0f ms | %.3f | %.3f | %.2f %s |\n",
                median(column(kVelloc, startOf)), median(column(kAlone, startOf)), ratioA, pairedA, kTarget,
                pairedA <= kTarget ? "met" : "missed");
    std::printf("| (b) %d loads of %d frames | %.0f ms | %.0f ms | %.3f | %.3f | %.2f %s |\n", o.loads, o.frames,
                median(column(kVelloc, loadsOf)), median(column(kAlone, loadsOf)), ratioB, pairedB, kTarget,
                pairedB <= kTarget ? "met" : "missed");
    std::printf("\n(medians of %d repetitions; per repetition: the median of each repetition's ratio)\n", o.reps);
    for (int w = kOther; w < kinds; ++w) {
      std::printf("%s (%s): (a) %.0f ms, ratio %.3f (per repetition %.3f); (b) %.0f ms, ratio %.3f (per repetition %.3f)\n",
                  names[w].c_str(), o.otherVellocs[static_cast<std::size_t>(w - kOther)].c_str(), median(column(w, startOf)),
                  median(column(w, startOf)) / median(column(kAlone, startOf)), paired(w, startOf), median(column(w, loadsOf)),
                  median(column(w, loadsOf)) / median(column(kAlone, loadsOf)), paired(w, loadsOf));
    }
    for (int w = kProtocol; w < kOther; ++w) {
      std::printf(
          "Velloc's protocol (%s) alone (no window, COM or log): (a) %.0f ms, ratio %.3f (per repetition %.3f);"
          " (b) %.0f ms, ratio %.3f (per repetition %.3f)\n",
          o.protocols[static_cast<std::size_t>(w - kProtocol)].c_str(), median(column(w, startOf)),
          median(column(w, startOf)) / median(column(kAlone, startOf)), paired(w, startOf), median(column(w, loadsOf)),
          median(column(w, loadsOf)) / median(column(kAlone, loadsOf)), paired(w, loadsOf));
    }
    for (int w = 0; w < kinds; ++w) {
      std::printf("raw, ms, %-8s (a) %s\n                  (b) %s\n", names[w].c_str(),
                  list(column(w, startOf)).c_str(),
                  list(column(w, loadsOf)).c_str());
    }
    // One load at a time, all repetitions pooled: less exposed to a slow stretch of the machine.
    auto perLoad = [&](int who) {
      std::vector<double> out;
      for (const auto& r : runs[who])
        for (const auto& l : r.loads) out.push_back((l.end - l.begin) / 1e6);
      return median(out);
    };
    std::printf("one load (median of all %d): Velloc %.0f ms, alone %.0f ms, ratio %.3f", o.reps * o.loads,
                perLoad(kVelloc), perLoad(kAlone), perLoad(kVelloc) / perLoad(kAlone));
    for (int w = kProtocol; w < kinds; ++w)
      std::printf("; %s %.0f ms, ratio %.3f", names[w].c_str(), perLoad(w), perLoad(w) / perLoad(kAlone));
    std::printf("\nfrom the process's start to its browser's (median, 10 ms steps):");
    for (int w = 0; w < kinds; ++w)
      std::printf(" %s %.0f ms;", names[w].c_str(), median(column(w, [](const Run& r) { return r.browserSpawnMs; })));
    std::printf("\nCPU time (median, ms), (a) the process / (b) the process, its browser:");
    for (int w = 0; w < kinds; ++w) {
      std::printf(" %s (a) %.0f (b) %.0f, %.0f;", names[w].c_str(),
                  median(column(w, [](const Run& r) { return r.cpuStartMs; })),
                  median(column(w, [](const Run& r) { return r.cpuEndMs - r.cpuStartMs; })),
                  median(column(w, [](const Run& r) { return r.browserLoadsCpuMs(); })));
    }
    std::printf("\nthe browser's CPU time over (b) by its processes (median, ms), browser / renderers / GPU / "
                "utilities:");
    for (int w = 0; w < kinds; ++w) {
      std::printf(" %s", names[w].c_str());
      const char* sep = " ";
      for (double CpuSplit::*part : {&CpuSplit::browser, &CpuSplit::renderer, &CpuSplit::gpu, &CpuSplit::other}) {
        std::vector<double> v;
        for (const Run& r : runs[w]) v.push_back(r.browserLoadsCpuMs(part));
        std::printf("%s%.0f", sep, median(v));
        sep = " / ";
      }
      std::printf(";");
    }
    std::printf("\nload average now %s\n", loadAverage().c_str());
    std::printf("Velloc's log after each (b) run: %ld records (%d loads x (page + %d frames))\n", recordsPerRun,
                o.loads,
                o.frames);
    std::fflush(stdout);
  }

  if (o.memoryLoads > 0) {
    HttpServer server;
    servePages(server);
    const long records = static_cast<long>(o.memoryLoads) * (o.memoryFrames + 1);
    const auto started = Clock::now();
    Run run = runOnce(o.velloc, with(loadSettings(server, o.memoryLoads, o.memoryFrames, 0, o.memoryEvery)),
                      std::chrono::seconds(3600));
    check(run, "memory", records, o.memoryLoads);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("\nVelloc's own memory: %d loads of a page with %d frames (%ld recorded navigations) in %.0f s\n",
                o.memoryLoads, o.memoryFrames, records, seconds);
    std::printf(
        "\n| recorded navigations | log size | VmRSS | 40 MB + 3 x log | VmHWM | longest unanswered (ticks > 50 ms late)"
        " | record to paint, longest (p99) |\n|---|---|---|---|---|---|---|\n");
    for (const auto& m : run.memory) {
      const double target = 40.0 + 3.0 * m.logBytes / 1048576.0;
      std::printf("| %ld | %.2f MB | %.1f MB | %.1f MB %s | %.1f MB | %.0f ms (%ld of %ld) | %.0f ms (%.0f ms) |\n",
                  m.records, m.logBytes / 1e6, m.rssKb / 1024.0, target,
                  m.rssKb / 1024.0 <= target ? "met" : "missed", m.hwmKb / 1024.0, m.lagMaxMs, m.lagOver50, m.ticks,
                  m.shownMaxMs, m.shownP99Ms);
    }
    std::printf("(MB = 2^20 bytes for memory, 10^6 for the log's size; the columns on the right are for the stretch"
                " since the row above)\n");
    if (run.memory.size() >= 2) {
      const auto& a = run.memory.front();
      const auto& b = run.memory.back();
      std::printf("\ngrowth: %.0f bytes of resident memory per recorded navigation (log: %.0f bytes per record)\n",
                  (b.rssKb - a.rssKb) * 1024.0 / std::max(1L, b.records - a.records),
                  static_cast<double>(b.logBytes - a.logBytes) / std::max(1L, b.records - a.records));
    }
    std::printf(
        "frames its browser server still knows at the end: %ld (the page's and its %d frames), open navigations: %ld\n",
        run.trackedFrames, o.memoryFrames, run.openNavigations);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = parse(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "browser_bench: %s\n", e.what());
    usage();
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return benchMain(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "browser_bench: %s\n", e.what());
    return 1;
  }
}
