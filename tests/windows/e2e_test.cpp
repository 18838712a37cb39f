// velloc.exe under Wine with Wine's own Internet Explorer, driven from outside the program as a
// user drives it: its windows found on the desktop, the address typed into the browser, the
// About entry picked from the system menu, the browser's process ended, Esc pressed. With
// VELLOC_SHOTS set, pictures of what the user sees go to the "shots" folder beside the test.
//
// Wine's browser here has no HTML engine: it announces navigations (BeforeNavigate2,
// DownloadBegin) but never completes them, so nothing below waits for a page to load.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program_text.h"

namespace {

using vl::test::kBrowserClosed;

const char kDialogTitle[] = "Velloc - BeforeNavigate";
// "추적 IE 종료" as the box shows it, in UTF-16.
const std::wstring kBrowserClosedW = L"\uCD94\uC801 IE \uC885\uB8CC";

std::string testFolder() {
  char exe[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe);
  dir.resize(dir.rfind('\\') + 1);
  return dir;
}

std::string className(HWND h) {
  char cls[64] = {};
  ::GetClassNameA(h, cls, sizeof cls);
  return cls;
}

// Another process's window text, through WM_GETTEXT as any program reads it.
std::string textOf(HWND h) {
  const LRESULT n = ::SendMessageA(h, WM_GETTEXTLENGTH, 0, 0);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  const LRESULT got = ::SendMessageA(h, WM_GETTEXT, n + 1, (LPARAM)s.data());
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return s;
}
std::wstring textOfW(HWND h) {
  const LRESULT n = ::SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  const LRESULT got = ::SendMessageW(h, WM_GETTEXT, n + 1, (LPARAM)s.data());
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return s;
}

DWORD processOf(HWND h) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(h, &pid);
  return pid;
}

BOOL CALLBACK collectWindow(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

std::vector<HWND> topLevelWindows() {
  std::vector<HWND> all;
  ::EnumWindows(&collectWindow, (LPARAM)&all);
  return all;
}

HWND findWindow(const std::function<bool(HWND)>& match) {
  for (HWND h : topLevelWindows())
    if (::IsWindowVisible(h) && match(h)) return h;
  return nullptr;
}

template <class F>
auto waitFor(DWORD ms, F probe) -> decltype(probe()) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    auto v = probe();
    if (v || ::GetTickCount() - start >= ms) return v;
    ::Sleep(50);
  }
}

struct ChildSearch {
  const char* cls;
  const char* parentCls;
  HWND found;
};

BOOL CALLBACK matchChild(HWND h, LPARAM l) {
  auto* s = reinterpret_cast<ChildSearch*>(l);
  if (className(h) == s->cls && className(::GetParent(h)) == s->parentCls) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

HWND childOfClass(HWND parent, const char* cls, const char* parentCls) {
  ChildSearch s{cls, parentCls, nullptr};
  ::EnumChildWindows(parent, &matchChild, (LPARAM)&s);
  return s.found;
}

// A picture of a part of the screen, as a 24-bit BMP.
void shoot(const char* name, RECT r) {
  char flag[8] = {};
  if (::GetEnvironmentVariableA("VELLOC_SHOTS", flag, sizeof flag) == 0) return;
  const std::string dir = testFolder() + "shots";
  ::CreateDirectoryA(dir.c_str(), nullptr);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  const DWORD stride = ((w * 3) + 3) & ~3u;
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + stride * h;
  std::ofstream out(dir + "\\" + name + ".bmp", std::ios::binary);
  out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  out.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
  out.write(static_cast<const char*>(bits), stride * h);
  ::SelectObject(mem, old);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
}

RECT rectOf(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  return r;
}

RECT unionOf(RECT a, RECT b) {
  RECT u;
  ::UnionRect(&u, &a, &b);
  return u;
}

// The newest start page written since `since`.
std::string newestStartPage(const FILETIME& since) {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  WIN32_FIND_DATAA fd;
  HANDLE f = ::FindFirstFileA((std::string(dir) + "btw*.htm").c_str(), &fd);
  std::string best;
  FILETIME bestTime = since;
  if (f == INVALID_HANDLE_VALUE) return best;
  do {
    if (::CompareFileTime(&fd.ftLastWriteTime, &bestTime) >= 0) {
      bestTime = fd.ftLastWriteTime;
      best = std::string(dir) + fd.cFileName;
    }
  } while (::FindNextFileA(f, &fd));
  ::FindClose(f);
  return best;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message boxes of a process, by handle.
std::vector<HWND> messageBoxesOf(DWORD pid) {
  std::vector<HWND> boxes;
  for (HWND h : topLevelWindows())
    if (::IsWindowVisible(h) && processOf(h) == pid && className(h) == "#32770" && ::GetDlgItem(h, 0xFFFF) &&
        textOf(h) != kDialogTitle)
      boxes.push_back(h);
  return boxes;
}

class VellocUnderWine : public testing::Test {
 protected:
  void SetUp() override {
    ::GetSystemTimeAsFileTime(&started_);
    // The file system's times are coarse: a page written in the same tick counts.
    ULARGE_INTEGER t{{started_.dwLowDateTime, started_.dwHighDateTime}};
    t.QuadPart -= 20000000;  // 2 s
    started_ = FILETIME{t.LowPart, t.HighPart};
    // Wine's RPC service can still name the browser server of a process that has just ended
    // (RPC_S_SERVER_UNAVAILABLE, -2147023174) for some seconds: the program says so, as it
    // must, and is started again a little later, for up to half a minute. Any other failure is
    // the test's.
    for (int attempt = 0;; ++attempt) {
      std::string told;
      ASSERT_NO_FATAL_FAILURE(start(&told));
      if (told.find("-2147023174") == std::string::npos || attempt == 9) {
        ASSERT_TRUE(told.empty()) << "the program said: " << told;
        break;
      }
      std::printf("the browser's server was unavailable (attempt %d); starting again\n", attempt + 1);
      ::TerminateProcess(pi_.hProcess, 98);
      ::WaitForSingleObject(pi_.hProcess, 10000);
      ::CloseHandle(pi_.hProcess);
      ::CloseHandle(pi_.hThread);
      pi_ = PROCESS_INFORMATION{};
      ::Sleep(3000);
    }
    ASSERT_NE(dialog_, nullptr) << "the dialog never showed";
    browser_ = waitFor(30000, [&] { return findWindow([&](HWND h) { return className(h) == "IEFrame"; }); });
    ASSERT_NE(browser_, nullptr) << "no browser window";
  }
  // Starts velloc.exe and waits for its dialog, or for a message box that comes first (a failed
  // start), whose text goes to *told.
  void start(std::string* told) {
    std::string exe = testFolder() + VELLOC_EXE_FROM_TEST;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    ASSERT_TRUE(::CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
        << exe << ": error " << ::GetLastError();
    const DWORD pid = pi_.dwProcessId;
    const DWORD begun = ::GetTickCount();
    dialog_ = nullptr;
    while (dialog_ == nullptr && told->empty() && ::GetTickCount() - begun < 60000) {
      for (HWND box : messageBoxesOf(pid)) *told = textOf(::GetDlgItem(box, 0xFFFF));
      dialog_ = findWindow([&](HWND h) { return processOf(h) == pid && textOf(h) == kDialogTitle; });
      ::Sleep(50);
    }
  }
  void TearDown() override {
    if (pi_.hProcess != nullptr) {
      if (::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(pi_.hProcess, 99);
      ::CloseHandle(pi_.hProcess);
      ::CloseHandle(pi_.hThread);
    }
    if (browser_ != nullptr && ::IsWindow(browser_)) endBrowser();
  }
  void endBrowser() {
    const DWORD pid = processOf(browser_);
    HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(p, nullptr);
    ::TerminateProcess(p, 1);
    ::WaitForSingleObject(p, 10000);
    ::CloseHandle(p);
    forgetEndedServers();
  }
  // Windows' COM forgets the class objects of a server whose process has ended; Wine's RPC
  // service can go on naming the ended browser's (RPC_S_SERVER_UNAVAILABLE) for longer than
  // the next start waits (every time here when the next start comes from this same process).
  // Ending that service makes it forget: Wine starts it again when it is next needed.
  static void forgetEndedServers() {
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = ::Process32First(snap, &pe); more; more = ::Process32Next(snap, &pe)) {
      if (::lstrcmpiA(pe.szExeFile, "rpcss.exe") != 0) continue;
      if (HANDLE s = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pe.th32ProcessID)) {
        ::TerminateProcess(s, 1);
        ::WaitForSingleObject(s, 5000);
        ::CloseHandle(s);
      }
    }
    ::CloseHandle(snap);
  }
  // The browser's process ends; the dialog tells once. Returns the box, still open.
  HWND browserEndsAndTheBoxOpens() {
    endBrowser();
    HWND box = waitFor(5000, [&] {
      auto boxes = messageBoxesOf(pi_.dwProcessId);
      return boxes.empty() ? HWND{} : boxes[0];
    });
    EXPECT_NE(box, nullptr) << "no message after the browser's end";
    return box;
  }
  void escEnds() {
    ::PostMessageA(dialog_, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_EQ(::WaitForSingleObject(pi_.hProcess, 15000), WAIT_OBJECT_0) << "Esc did not end the program";
    DWORD code = 99;
    ::GetExitCodeProcess(pi_.hProcess, &code);
    EXPECT_EQ(code, 0u);
  }

  PROCESS_INFORMATION pi_{};
  FILETIME started_{};
  HWND dialog_ = nullptr;
  HWND browser_ = nullptr;
};

TEST_F(VellocUnderWine, FromStartToEscAgainstWinesBrowser) {
  // Placed over the browser's right edge, centred on it, and topmost.
  RECT dlg{}, ie{};
  waitFor(10000, [&] {
    dlg = rectOf(dialog_);
    ie = rectOf(browser_);
    return dlg.right == ie.right;
  });
  EXPECT_EQ(dlg.right, ie.right);
  EXPECT_EQ(dlg.top, ie.top + std::abs((ie.bottom - ie.top) - (dlg.bottom - dlg.top)) / 2);
  EXPECT_TRUE(::GetWindowLongA(dialog_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_NE(processOf(browser_), pi_.dwProcessId);  // the browser is a process of its own

  // The start page: 116 bytes in the temporary directory, the last a zero.
  const std::string page = newestStartPage(started_);
  ASSERT_FALSE(page.empty()) << "no start page written";
  const std::string bytes = fileBytes(page);
  EXPECT_EQ(bytes.size(), 116u);
  EXPECT_EQ(bytes.substr(0, 8), "<html>\r\n");
  EXPECT_EQ(bytes.back(), '\0');

  // A URL typed into the browser's address bar and sent with Enter is logged.
  HWND address = childOfClass(browser_, "Edit", "ComboBox");
  if (address == nullptr) address = childOfClass(browser_, "Edit", "ComboBoxEx32");
  ASSERT_NE(address, nullptr) << "no address bar";
  const char typed[] = "http://127.0.0.1:9/typed?q=velloc";
  ::SendMessageA(address, WM_SETTEXT, 0, (LPARAM)typed);
  ::PostMessageA(address, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::PostMessageA(address, WM_KEYUP, VK_RETURN, 0xC01C0001);
  const std::string record = vl::test::record(typed);
  HWND log = ::GetDlgItem(dialog_, 1000);
  ASSERT_NE(log, nullptr);
  const bool logged = waitFor(15000, [&] { return textOf(log).rfind(record, 0) == 0; });
  EXPECT_TRUE(logged) << "the log reads:\n" << textOf(log);
  shoot("dialog_over_browser", unionOf(ie, dlg));

  // The About entry of the system menu: the file's version and the two links.
  ::PostMessageA(dialog_, WM_SYSCOMMAND, 0x0010, 0);
  HWND about = waitFor(10000, [&] {
    return findWindow([&](HWND h) { return processOf(h) == pi_.dwProcessId && textOf(h) == "About..."; });
  });
  ASSERT_NE(about, nullptr) << "no About box";
  EXPECT_EQ(textOf(::GetDlgItem(about, 1006)), "ver. 0.1.0.0");
  EXPECT_EQ(textOf(::GetDlgItem(about, 1005)).rfind("mailto:", 0), 0u);
  EXPECT_EQ(textOf(::GetDlgItem(about, 1007)).rfind("http://", 0), 0u);
  ::Sleep(300);  // drawn
  shoot("about_box", rectOf(about));
  ::PostMessageA(about, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(waitFor(5000, [&] { return !::IsWindow(about); }));

  // The browser's process ends: the message once, in the dialog's own loop.
  HWND box = browserEndsAndTheBoxOpens();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(textOf(box), "velloc");
  EXPECT_EQ(textOf(::GetDlgItem(box, 0xFFFF)), kBrowserClosed);
  EXPECT_EQ(::GetWindow(box, GW_OWNER), dialog_);
  ::PostMessageA(box, WM_COMMAND, IDOK, 0);
  ::Sleep(3000);  // three more ticks of the watch
  EXPECT_TRUE(messageBoxesOf(pi_.dwProcessId).empty()) << "told more than once";
  EXPECT_TRUE(::IsWindow(dialog_));

  escEnds();
}

// Run with a Korean locale (code page 949) and a Korean font set up in the prefix: the message
// reads right. The picture of it is read back with OCR by the suite's next test.
TEST_F(VellocUnderWine, TheKoreanMessageReadsRight) {
  ASSERT_EQ(::GetACP(), 949u) << "this run needs a Korean locale (LC_ALL=ko_KR.UTF-8)";
  HWND box = browserEndsAndTheBoxOpens();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(textOfW(::GetDlgItem(box, 0xFFFF)), kBrowserClosedW);
  ::Sleep(300);
  shoot("korean_message_box", rectOf(box));
  shoot("korean_message_text", rectOf(::GetDlgItem(box, 0xFFFF)));
  ::PostMessageA(box, WM_COMMAND, IDOK, 0);
  escEnds();
}

}  // namespace
