// Scratch directories and environment settings for a test's own scope.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vl::test {

// A new private directory <TMPDIR or /tmp>/<prefix>-XXXXXX; throws when none can be made.
std::string makeTempDir(const std::string& prefix);
// Removes a directory and everything in it, even where a test took the write permission away.
void removeTree(const std::string& dir);
// The names in a directory (not . and ..), sorted; none when it cannot be read.
std::vector<std::string> namesIn(const std::string& dir);

// Sets an environment variable for a scope (nullptr: unset), and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vl::test
