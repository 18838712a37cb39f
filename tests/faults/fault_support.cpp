#include "fault_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VellocApp.h"
#include "VellocDlg.h"
#include "cstring_bytes.h"
#include "user/input.h"
#include "user/winuser.h"

namespace vl::test {

std::vector<int> WatchingBackend::wait(std::optional<Millis> deadline, std::span<const int> fds) {
  ++waits_;
  for (int fd : fds) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ++closedFdWaits_;
  }
  lastFds_.assign(fds.begin(), fds.end());
  return HeadlessBackend::wait(deadline, fds);
}

void WatchingBackend::windowChanged(HWND hwnd, unsigned changes) {
  if (keepEventLog_) HeadlessBackend::windowChanged(hwnd, changes);
}

BackendScope::BackendScope(vl::ui::HeadlessBackend::ClockMode mode, bool keepEventLog) {
  vl::user::resetWindowSystem();
  backend_ = std::make_shared<WatchingBackend>(mode, keepEventLog);
  vl::user::setBackend(backend_);
}

BackendScope::~BackendScope() {
  vl::user::resetWindowSystem();
  vl::user::setBackend(nullptr);
}

Script& Script::then(std::string what, std::function<bool()> ready, std::function<void()> action, Millis limit) {
  steps_.push_back(Step{std::move(what), std::move(ready), std::move(action), limit});
  return *this;
}

Script& Script::pause(Millis d) {
  auto until = std::make_shared<std::optional<Millis>>();
  return then(
      "pause",
      [this, until, d] {
        if (!*until) *until = backend_.now() + d;
        return backend_.now() >= **until;
      },
      [] {}, d + 5s);
}

Script& Script::pressEscape() {
  // To the dialog itself: once it is up, and no message box would take the key.
  return then(
      "the dialog up, no message box open",
      [this] {
        CVellocDlg* dlg = programDialog();
        return dlg && dlg->m_hWnd && ::IsWindowVisible(dlg->m_hWnd) && backend_.openMessageBoxes().empty();
      },
      [] { vl::user::input::pressKey(VK_ESCAPE); });
}

void Script::start() {
  // From the program's loop: the first look comes once the program runs.
  if (!steps_.empty()) {
    const Millis deadline = backend_.now() + steps_[0].limit;
    backend_.after(0ms, [this, deadline] { poll(0, deadline); });
  }
}

void Script::poll(std::size_t index, Millis deadline) {
  Step& step = steps_[index];
  if (step.ready()) {
    step.action();
    next_ = index + 1;
    if (next_ < steps_.size()) poll(next_, backend_.now() + steps_[next_].limit);
    return;
  }
  if (backend_.now() >= deadline) {
    ADD_FAILURE() << "timed out waiting for: " << step.what;
    failed_ = true;
    vl::user::input::pressKey(VK_ESCAPE);
    return;
  }
  backend_.after(20ms, [this, index, deadline] { poll(index, deadline); });
}

int runProgram() {
  char name[] = "velloc";
  char* argv[] = {name, nullptr};
  const int code = AfxWinMain(1, argv);
  theApp.m_pMainWnd = nullptr;
  return code;
}

CVellocDlg* programDialog() { return static_cast<CVellocDlg*>(theApp.m_pMainWnd); }

std::string logOf(CVellocDlg* dlg) {
  if (dlg == nullptr || dlg->m_hWnd == nullptr) return {};
  CWnd* edit = dlg->GetDlgItem(IDC_EDIT_LOG);
  if (edit == nullptr) return {};
  CString text;
  edit->GetWindowText(text);
  return bytes(text);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vl::test
