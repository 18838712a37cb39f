// Finding the browser's program: the user's setting, or a name on the search path.
#include "iexplore/program_search.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vl::iexplore {
namespace {

// Why a file cannot be run as the browser; nothing when it can.
std::optional<std::string> unusable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return std::string("cannot be examined (") + std::strerror(errno) + ")";
  }
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "is not executable";
  return std::nullopt;
}

std::string defaultSearchPath() {
  std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/usr/bin:/bin";
  std::string path(n, '\0');
  ::confstr(_CS_PATH, path.data(), n);
  path.resize(n - 1);
  return path;
}

std::optional<std::string> lookUp(std::string_view name, const std::string& searchPath, std::string_view subject,
                                  std::vector<std::string>& problems) {
  const std::size_t before = problems.size();
  bool searched = false;
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string dir = searchPath.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    searched = true;
    std::string candidate = dir + "/" + std::string(name);
    auto why = unusable(candidate);
    if (!why) return candidate;
    // Absence is the common case and says nothing; a file that is there but unusable is news.
    if (*why != "does not exist") problems.push_back(std::string(subject) + candidate + " " + *why);
  }
  if (problems.size() == before) {
    problems.push_back(std::string(subject) +
                       (searched ? "not found on PATH" : "not found: PATH has no absolute directory"));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> splitShellWords(std::string_view text, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has begun, even if it is still empty ('' or "")
  enum { Plain, Single, Double } quote = Plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == Single) {
      if (c == '\'') quote = Plain;
      else word.push_back(c);
      continue;
    }
    if (quote == Double) {
      if (c == '"') {
        quote = Plain;
      } else if (c == '\\' && i + 1 < text.size() && std::strchr("$`\"\\\n", text[i + 1])) {
        if (text[++i] != '\n') word.push_back(text[i]);
      } else {
        word.push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'' || c == '"') {
      quote = c == '\'' ? Single : Double;
      inWord = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[++i] != '\n') {
        word.push_back(text[i]);
        inWord = true;
      }
    } else {
      word.push_back(c);  // a backslash at the very end stays, as in sh
      inWord = true;
    }
  }
  if (quote != Plain) {
    if (error) *error = quote == Single ? "a single quote is not closed" : "a double quote is not closed";
    return std::nullopt;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> findProgram(std::string_view program, std::string_view prefix, const char* searchPath,
                                       std::vector<std::string>& problems) {
  if (program.find('/') != std::string_view::npos) {
    const std::string path(program);
    if (auto why = unusable(path)) {
      problems.push_back(std::string(prefix) + path + " " + *why);
      return std::nullopt;
    }
    return path;
  }
  const std::string subject = std::string(prefix) + std::string(program) + ": ";
  return lookUp(program, searchPath ? std::string(searchPath) : defaultSearchPath(), subject, problems);
}

BrowserSearch findBrowser(const char* setting, const char* searchPath, std::span<const std::string_view> names) {
  BrowserSearch search;
  if (setting && *setting) {
    std::string error;
    auto words = splitShellWords(setting, &error);
    if (!words) {
      search.problems.push_back(std::string("VELLOC_BROWSER cannot be read as a command: ") + error);
      return search;
    }
    if (!words->empty()) {
      if (auto exe = findProgram(words->front(), "VELLOC_BROWSER: ", searchPath, search.problems)) {
        search.command = BrowserCommand{*exe, std::vector<std::string>(words->begin() + 1, words->end())};
        search.problems.clear();
      }
      return search;
    }
  }
  for (std::string_view name : names) {
    if (auto exe = findProgram(name, "", searchPath, search.problems)) {
      search.command = BrowserCommand{*exe, {}};
      search.problems.clear();  // the ones passed over do not matter now
      return search;
    }
  }
  return search;
}

}  // namespace vl::iexplore
