// A stand-in for the desktop's opener: a script that records the arguments it was given
// (NUL-separated), its working directory and how often it ran, then behaves as the test asks.
// Installed through VELLOC_OPENER for the fixture's lifetime.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vl::shell::test {

// Test and script talk through files in one temporary directory: the test writes control files
// such as exit or sleep, and the script leaves argv, runs, cwd and finished behind. A control file
// stays until removed, so it affects each later run as well.
class FakeOpener {
 public:
  FakeOpener() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velloc-shell-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so afterwards pattern holds the name of the directory
    // it created.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    // The arguments are gathered in argv.part and then renamed, so a reader never sees half a
    // list. A run is added to runs at the start but to finished only after the sleep and the
    // signal, so a killed run shows up in the first file alone.
    write("opener",
          "#!/bin/sh\n"
          "d=$(dirname \"$0\")\n"
          "echo run >> \"$d/runs\"\n"
          ": > \"$d/argv.part\"\n"
          "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/argv.part\"; done\n"
          "mv \"$d/argv.part\" \"$d/argv\"\n"
          "pwd > \"$d/cwd\"\n"
          "if [ -f \"$d/probe\" ]; then\n"
          "  if [ -e /proc/$$/fd/$(cat \"$d/probe\") ]; then echo open; else echo closed; fi"
          " > \"$d/probe.result\"\n"
          "fi\n"
          "[ -f \"$d/sleep\" ] && sleep \"$(cat \"$d/sleep\")\"\n"
          "[ -f \"$d/signal\" ] && kill -TERM $$\n"
          "echo done >> \"$d/finished\"\n"
          "[ -f \"$d/exit\" ] && exit \"$(cat \"$d/exit\")\"\n"
          "exit 0\n");
    ::chmod(path("opener").c_str(), 0755);
    // saved_ stays empty when the variable was not set, which tells the destructor to unset it and
    // not to restore an empty value.
    if (const char* old = std::getenv("VELLOC_OPENER")) saved_ = old;
    ::setenv("VELLOC_OPENER", path("opener").c_str(), 1);
  }
  ~FakeOpener() {
    if (saved_) ::setenv("VELLOC_OPENER", saved_->c_str(), 1);
    else ::unsetenv("VELLOC_OPENER");
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

  void exitWith(int code) { write("exit", std::to_string(code) + "\n"); }
  // The number is written as decimal text, 0.5 becoming 0.500000, so the system's sleep has to
  // accept fractions.
  void sleepFor(double seconds) { write("sleep", std::to_string(seconds) + "\n"); }
  void killItself() { write("signal", "\n"); }
  void probeFd(int fd) { write("probe", std::to_string(fd) + "\n"); }

  // The arguments after argv[0] of the last run; nullopt when it never ran.
  std::optional<std::vector<std::string>> args() const {
    auto raw = read("argv");
    if (!raw) return std::nullopt;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw->size(); ++i) {
      if ((*raw)[i] == '\0') {
        // Each NUL ends an argument, so the bytes a, NUL, NUL give "a" and an empty string, and
        // nothing is left over after the loop.
        out.push_back(raw->substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }
  int runs() const {
    auto raw = read("runs");
    if (!raw) return 0;
    int n = 0;
    for (char c : *raw) n += c == '\n';
    return n;
  }
  std::string cwd() const { return trimmed(read("cwd").value_or("")); }
  std::string probeResult() const { return trimmed(read("probe.result").value_or("")); }

  // Waits (up to 10 s) until `count` runs have reached their end.
  bool waitFinished(int count) const {
    for (int i = 0; i < 1000; ++i) {
      auto raw = read("finished");
      int n = 0;
      if (raw) for (char c : *raw) n += c == '\n';
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(path(name), ec);
  }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the next opener starts.
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
  }
  // A file that cannot be opened gives nullopt, while an empty one gives an empty string; args()
  // relies on this to tell no run from a run without arguments.
  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  std::string dir_;
  std::optional<std::string> saved_;
};

}  // namespace vl::shell::test
