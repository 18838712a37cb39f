#include "program_harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "cstring_bytes.h"
#include "iexplore/server.h"
#include "iexplore_chromium/engine.h"

namespace vl::test {

using namespace std::chrono_literals;
using vl::iexplore::Json;

void writeFile(const std::string& path, const std::string& content, bool executable) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (executable) ::chmod(path.c_str(), 0755);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool BrowserProcess::alive() const {
  if (pid <= 0) return false;
  auto t = vl::iexplore::processStartTime(pid);
  return t && *t == startTime;
}

std::optional<BrowserProcess> BrowserProcess::of(pid_t pid, std::string profileDir) {
  auto t = vl::iexplore::processStartTime(pid);
  if (pid <= 0 || !t) return std::nullopt;
  return BrowserProcess{pid, *t, std::move(profileDir)};
}

bool endsWithin(pid_t pid, Millis patience) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;  // gone already
  pollfd p{fd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, static_cast<int>(patience.count()))) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return r > 0;
}

bool killBrowser(const BrowserProcess& browser, Millis patience) {
  if (browser.alive()) {
    // The browser leads a session (and so a process group) of its own.
    ::kill(-browser.pid, SIGKILL);
    ::kill(browser.pid, SIGKILL);
  }
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const pid_t r = ::waitpid(browser.pid, nullptr, WNOHANG);
    // Reaped now, or not ours to reap (then a zombie counts as gone).
    if (r == browser.pid || (r < 0 && errno == ECHILD)) return !browser.alive();
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

vl::iexplore::EngineOptions browserOptions(const std::string& profileRoot) {
  vl::iexplore::EngineOptions options;
  options.profiles = vl::iexplore::ProfileStore(profileRoot);
  options.extraArgs = {"--disable-backgrounding-occluded-windows"};
  return options;
}

ProgramRun::~ProgramRun() { stop(); }

bool ProgramRun::start() {
  dlg_ = new CVellocDlg;
  theApp.m_pMainWnd = dlg_;
  startedAt_ = std::chrono::steady_clock::now();
  const BOOL created = dlg_->Create(IDD_VELLOC_DIALOG);
  if (auto* e = engine()) browser_ = BrowserProcess::of(e->pid(), e->profileDir());
  return created != FALSE;
}

void ProgramRun::stop() {
  if (dlg_ == nullptr) return;
  if (::IsWindow(dlg_->m_hWnd)) dlg_->DestroyWindow();
  delete dlg_;
  dlg_ = nullptr;
  theApp.m_pMainWnd = nullptr;
}

CIEComCtrlSink* ProgramRun::sink() const { return dlg_ ? dlg_->m_pSink : nullptr; }

vl::iexplore::ChromiumEngine* ProgramRun::engine() const {
  CIEComCtrlSink* s = sink();
  return s && s->m_pBrowser ? vl::iexplore::chromiumEngineOf(s->m_pBrowser) : nullptr;
}

std::string ProgramRun::log() const {
  if (dlg_ == nullptr) return {};
  CWnd* edit = dlg_->GetDlgItem(IDC_EDIT_LOG);
  if (edit == nullptr) return {};
  CString text;
  edit->GetWindowText(text);
  return bytes(text);
}

bool ProgramRun::runUntil(const std::function<bool()>& pred, Millis limit) {
  return vl::user::runUntil(pred, vl::user::now() + limit);
}

void ProgramRun::runFor(Millis d) {
  vl::user::runUntil([] { return false; }, vl::user::now() + d);
}

bool ProgramRun::idle() const {
  auto* e = engine();
  if (e == nullptr) return true;
  if (e->hasEvents()) return false;
  if (e->ended()) return true;
  return e->tracker().openNavigations() == 0 && !e->tracker().downloadOpen() && e->tracker().heldEvents() == 0;
}

bool ProgramRun::settleAfter(const std::function<bool()>& started, Millis limit) {
  if (!runUntil(started, limit)) return false;
  return settle(limit);
}

bool ProgramRun::settle(Millis limit) {
  const auto until = vl::user::now() + limit;
  while (vl::user::now() < until) {
    if (!vl::user::runUntil([this] { return idle(); }, until)) return false;
    // Stay idle for a moment: the next step of the same navigation would show here.
    runFor(300ms);
    if (idle()) return true;
  }
  return false;
}

std::optional<std::string> ProgramRun::eval(const std::string& script) {
  Json params{{"expression", script}, {"userGesture", true}, {"returnByValue", true}};
  return command("Runtime.evaluate", params.dump());
}

std::optional<std::string> ProgramRun::command(const std::string& method, const std::string& paramsJson,
                                               bool toPage) {
  auto* e = engine();
  if (e == nullptr) return std::nullopt;
  auto result = e->command(method, paramsJson, toPage);
  nudge();
  return result;
}

void ProgramRun::nudge() {
  auto* e = engine();
  if (e != nullptr && !e->connection().closed()) e->connection().send("Browser.getVersion");
}

}  // namespace vl::test
