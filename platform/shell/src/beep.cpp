/*
 * Counts each MessageBeep call and passes its type to one replaceable, process-wide sink, which
 * starts as a BEL byte written to stderr when that is a terminal.
 */
#include <unistd.h>

#include <utility>

#include "shell/shell.h"
#include "shell/shellapi.h"

namespace vl::shell {
namespace {

void terminalBell(UINT) {
  if (::isatty(STDERR_FILENO) == 1) {
    const char bel = '\a';
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, &bel, 1);
  }
}

BeepSink& sink() {
  static BeepSink s = terminalBell;
  return s;
}

std::size_t g_count = 0;

}  // namespace

BeepSink setBeepSink(BeepSink next) {
  // An empty function brings the terminal bell back, so MessageBeep can call the sink unchecked.
  if (!next) next = terminalBell;
  return std::exchange(sink(), std::move(next));
}

std::size_t beepCount() { return g_count; }

}  // namespace vl::shell

BOOL MessageBeep(UINT uType) {
  ++vl::shell::g_count;
  // A copy: the sink may replace itself while it runs.
  const vl::shell::BeepSink s = vl::shell::sink();
  s(uType);
  return TRUE;
}
