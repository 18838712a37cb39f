/*
 * Collects Qt's messages in a list, instead of printing them, while a StartWatch lives; its
 * destructor restores the previous handler and replays them in order. A fatal message first goes
 * to the callback as one reason picked from the list, and if the callback returns, the list and
 * the fatal message are printed. Qt's handler is a plain function, so the state is global and only
 * one watch can be live at a time.
 */
#include "start_watch.h"

#include <QString>
#include <QtGlobal>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vl::ui::qt {
namespace {

// Owns copies of the strings, since QMessageLogContext holds bare pointers that need not outlive
// the handler's call.
struct Said {
  QtMsgType type;
  std::string category, file, function;
  int line;
  QString text;
};

std::function<void(const std::string&)> g_cannotStart;
std::vector<Said> g_said;
QtMessageHandler g_previous = nullptr;

// The platform's own complaint says what is wrong ("could not connect to display :1"); the
// plugin loader's comes next; Qt's closing advice last.
std::string reason(const QString& fatal) {
  const Said* best = nullptr;
  for (const auto& s : g_said) {
    if (s.category.rfind("qt.qpa", 0) != 0) continue;
    if (s.category != "qt.qpa.plugin") return s.text.trimmed().toStdString();
    if (!best) best = &s;
  }
  if (best) return best->text.trimmed().toStdString();
  return fatal.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && g_cannotStart) {
    g_cannotStart(reason(text));
    // It returned: Qt's way, then.
  }
  if (type == QtFatalMsg) {
    // Must come before the replay: otherwise qt_message_output would re-enter hold, which appends
    // to g_said while the loop walks it.
    qInstallMessageHandler(g_previous);
    for (const auto& s : g_said) {
      QMessageLogContext c(s.file.c_str(), s.line, s.function.c_str(), s.category.c_str());
      qt_message_output(s.type, c, s.text);
    }
    qt_message_output(type, context, text);
    return;
  }
  g_said.push_back(Said{type, context.category ? context.category : "", context.file ? context.file : "",
                        context.function ? context.function : "", context.line, text});
}

}  // namespace

StartWatch::StartWatch(std::function<void(const std::string&)> cannotStart) {
  g_cannotStart = std::move(cannotStart);
  g_said.clear();
  g_previous = qInstallMessageHandler(&hold);
}

StartWatch::~StartWatch() {
  qInstallMessageHandler(g_previous);
  for (const auto& s : g_said) {
    QMessageLogContext c(s.file.c_str(), s.line, s.function.c_str(), s.category.c_str());
    qt_message_output(s.type, c, s.text);
  }
  g_said.clear();
  g_cannotStart = nullptr;
}

}  // namespace vl::ui::qt
