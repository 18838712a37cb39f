// Finding and starting the browser, and its profiles, with stand-in executables (no Chromium).
#include "iexplore_chromium/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "iexplore_chromium/engine.h"
#include "iexplore_chromium/quiet_browser.h"
#include "eventually.h"

namespace vl::iexplore {
namespace {

using namespace std::chrono_literals;

// A directory for one test, removed with its contents at the end. The removal goes through
// ProfileStore::removeTree, so links a test planted inside are deleted as links and what they
// point to stays.
class TempDir {
 public:
  TempDir() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and gives /tmp.
    path_ = std::string(env && *env ? env : "/tmp") + "/velloc-launcher-test-XXXXXX";
    // mkdtemp replaces the six X in place, so path_ holds the real name afterwards.
    if (!::mkdtemp(path_.data())) throw std::runtime_error("mkdtemp");
  }
  ~TempDir() { ProfileStore::removeTree(path_); }
  const std::string& path() const { return path_; }
  // Division binds tighter than addition, so t / "a" + ":" is the path inside the directory
  // followed by a colon; the tests build search paths and messages this way.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The temporary stream is closed at the end of its statement, so the text is complete before the
// mode changes and before a test runs the file; Linux refuses to execute a file still open for
// writing. The chmod gives the exact mode whatever the umask is.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// A missing file reads as empty text; the fake browser tests use that to tell whether a script
// wrote its pid.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at the name itself without following it, so a link whose target is missing still exists.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Sorted because readdir promises no order. Names that begin with a dot are left out, and a
// directory that can't be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps an environment variable's value for the test's duration.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied, since a later setenv may overwrite what getenv pointed to. No value at
    // all is kept apart from an empty one, so the destructor can unset a variable that was not
    // there before.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FindBrowserExecutable, SettingSearchPathAndOrder) {
  TempDir t;
  ::mkdir((t / "a").c_str(), 0755);
  ::mkdir((t / "b").c_str(), 0755);
  ::mkdir((t / "b/chromium").c_str(), 0755);  // a directory is no program
  // The less preferred name is put in the first directory and the preferred one in the second, so
  // a search that went directory by directory would give the wrong answer.
  writeFile(t / "a/google-chrome", "#!/bin/sh\n", 0755);
  writeFile(t / "b/chromium-browser", "#!/bin/sh\n", 0755);
  writeFile(t / "a/plain", "not executable", 0644);
  writeFile(t / "a/mybrowser", "#!/bin/sh\n", 0755);
  const std::string path = t / "a" + ":" + t / "b";

  // chromium-browser comes before google-chrome whatever the directories' order.
  EXPECT_EQ(findBrowserExecutable(nullptr, path.c_str()), t / "b/chromium-browser");
  EXPECT_EQ(findBrowserExecutable("", path.c_str()), t / "b/chromium-browser");
  EXPECT_EQ(findBrowserExecutable("  ", path.c_str()), t / "b/chromium-browser");  // no word: unset
  EXPECT_EQ(findBrowserExecutable("mybrowser", path.c_str()), t / "a/mybrowser");
  // A setting with a slash is used as a path, so it is found with nothing to search.
  EXPECT_EQ(findBrowserExecutable((t / "a/mybrowser").c_str(), ""), t / "a/mybrowser");
  // A setting that names nothing usable is not replaced by a search.
  EXPECT_EQ(findBrowserExecutable((t / "a/missing").c_str(), path.c_str()), std::nullopt);
  EXPECT_EQ(findBrowserExecutable((t / "a/plain").c_str(), path.c_str()), std::nullopt);
  EXPECT_EQ(findBrowserExecutable("missing", path.c_str()), std::nullopt);
  EXPECT_EQ(findBrowserExecutable(nullptr, ""), std::nullopt);
}

// Each case pairs a text with the words it must split into. Quotes and backslashes group
// characters and then vanish, as in a'b'"c"d, which is the single word abcd; dollar signs, tildes,
// stars and backquotes stay plain text.
TEST(SplitShellWords, AsAShellSplitsWordsWithoutExpanding) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"chromium", {"chromium"}},
      {"  chromium   --incognito\t--lang=ko\n", {"chromium", "--incognito", "--lang=ko"}},
      {"'/opt/My Browser/chrome' --x", {"/opt/My Browser/chrome", "--x"}},
      {"\"/opt/My Browser/chrome\"", {"/opt/My Browser/chrome"}},
      {"/opt/My\\ Browser/chrome", {"/opt/My Browser/chrome"}},
      {"a'b'\"c\"d", {"abcd"}},                       // quoted parts join the word around them
      {"'' \"\" x", {"", "", "x"}},                    // quotes make empty words
      {"'a\\b' \"a\\b\" a\\b", {"a\\b", "a\\b", "ab"}},  // a backslash in single quotes stays
      {"\"\\$x \\` \\\" \\\\\"", {"$x ` \" \\"}},          // what a backslash escapes in double quotes
      {"'\"' \"'\"", {"\"", "'"}},
      {"$HOME ~ * `id` $(id)", {"$HOME", "~", "*", "`id`", "$(id)"}},  // nothing is expanded or run
      {"a\\\nb", {"ab"}},                            // a backslash-newline joins lines
      {"\"a\\\nb\"", {"ab"}},
      {"a\\", {"a\\"}},                              // a backslash at the end stays, as in sh
      {"--user-agent=\"X Y\"", {"--user-agent=X Y"}},
  };
  for (const auto& c : cases) {
    auto words = splitShellWords(c.text);
    ASSERT_TRUE(words) << c.text;
    EXPECT_EQ(*words, c.words) << c.text;
  }
  std::string error;
  EXPECT_EQ(splitShellWords("chromium '--x", &error), std::nullopt);
  EXPECT_EQ(error, "a single quote is not closed");
  // The backslash makes the last quote part of the word, so the one opened before --x stays open
  // to the end.
  EXPECT_EQ(splitShellWords("chromium \"--x\\\"", &error), std::nullopt);
  EXPECT_EQ(error, "a double quote is not closed");
}

// What was tried and why it failed, one line each, as the user reads them.
TEST(FindBrowser, SaysWhatWasTriedAndWhy) {
  TempDir t;
  ::mkdir((t / "a").c_str(), 0755);
  ::mkdir((t / "b").c_str(), 0755);
  writeFile(t / "a/chromium", "#!/bin/sh\n", 0644);  // there, but not executable
  ::mkdir((t / "a/google-chrome").c_str(), 0755);
  writeFile(t / "b/mybrowser", "#!/bin/sh\n", 0755);
  writeFile(t / "plain", "x", 0644);
  const std::string path = t / "a" + ":" + t / "b";
  struct Case {
    // No value stands for an unset variable and is passed on as a null pointer.
    std::optional<std::string> setting;
    std::string path;
    std::vector<std::string> problems;
  } cases[] = {
      {std::nullopt, path,
       {"chromium: " + t / "a/chromium" + " is not executable", "chromium-browser: not found on PATH",
        "google-chrome: " + t / "a/google-chrome" + " is a directory"}},
      {std::nullopt, ":relative:.", {"chromium: not found: PATH has no absolute directory",
                                     "chromium-browser: not found: PATH has no absolute directory",
                                     "google-chrome: not found: PATH has no absolute directory"}},
      {"nosuch --x", path, {"VELLOC_BROWSER: nosuch: not found on PATH"}},
      {t / "missing", path, {"VELLOC_BROWSER: " + t / "missing" + " does not exist"}},
      {t / "plain" + " --x", path, {"VELLOC_BROWSER: " + t / "plain" + " is not executable"}},
      {t / "plain/x", path, {"VELLOC_BROWSER: " + t / "plain/x" + " does not exist"}},
      {"mybrowser 'a", path, {"VELLOC_BROWSER cannot be read as a command: a single quote is not closed"}},
  };
  for (const auto& c : cases) {
    auto search = findBrowser(c.setting ? c.setting->c_str() : nullptr, c.path.c_str());
    EXPECT_FALSE(search.command) << c.setting.value_or("(unset)");
    EXPECT_EQ(search.problems, c.problems) << c.setting.value_or("(unset)");
  }

  // Found: the arguments come with it, and what was passed over on the way is not news.
  auto search = findBrowser("mybrowser --incognito '--user-agent=A B'", path.c_str());
  ASSERT_TRUE(search.command);
  EXPECT_EQ(search.command->executable, t / "b/mybrowser");
  EXPECT_THAT(search.command->arguments, ::testing::ElementsAre("--incognito", "--user-agent=A B"));
  EXPECT_TRUE(search.problems.empty());
  // The file of the same name in the first directory is still not executable. The search must go
  // past it to this one and, having succeeded, report no problem.
  writeFile(t / "b/chromium", "#!/bin/sh\n", 0755);
  search = findBrowser(nullptr, path.c_str());
  ASSERT_TRUE(search.command);
  EXPECT_EQ(search.command->executable, t / "b/chromium");
  EXPECT_TRUE(search.command->arguments.empty());
  EXPECT_TRUE(search.problems.empty());
}

// The working directory itself holds a program named chromium, so a lookup that treated an empty
// entry, "." or "./" as the current directory would find it.
TEST(FindBrowserExecutable, RelativeAndEmptyPathEntriesAreNotSearched) {
  TempDir t;
  writeFile(t / "chromium", "#!/bin/sh\n", 0755);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  auto a = findBrowserExecutable(nullptr, "");
  auto b = findBrowserExecutable(nullptr, ":.:./");
  auto c = findBrowserExecutable("chromium", ".");
  // Goes back before t is destroyed; otherwise later tests would run in a directory that no longer
  // exists.
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(a, std::nullopt);
  EXPECT_EQ(b, std::nullopt);
  EXPECT_EQ(c, std::nullopt);
}

// Fixed places are checked by position: the program, the pipe switch and the profile come first,
// and about:blank comes last. The quiet switches may stand anywhere between.
TEST(BrowserArguments, PipeProfileAndSwitches) {
  LaunchOptions o;
  o.executable = "/usr/bin/chromium";
  o.profileDir = "/tmp/p";
  auto args = browserArguments(o);
  ASSERT_GE(args.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 3),
              ::testing::ElementsAre("/usr/bin/chromium", "--remote-debugging-pipe", "--user-data-dir=/tmp/p"));
  for (const auto& s : quietSwitches()) EXPECT_THAT(args, ::testing::Contains(s));
  const std::string features = "--disable-features=" + std::string(quietDisabledFeatures());
  // Without extra arguments the feature list is the last switch, right before the page.
  EXPECT_EQ(args[args.size() - 2], features);
  EXPECT_EQ(args.back(), "about:blank");
  EXPECT_THAT(args, ::testing::Not(::testing::Contains("--no-sandbox")));

  o.noSandbox = true;
  o.headless = true;
  o.proxyArgs = {"--proxy-server=http://p:1"};
  // The browser honours only the last --disable-features: the caller's join the quiet ones.
  o.extraArgs = {"--lang=ko", "--disable-features=Foo,Bar", "--disable-features="};
  args = browserArguments(o);
  EXPECT_THAT(args, ::testing::Contains("--no-sandbox"));
  EXPECT_THAT(args, ::testing::Contains("--headless=new"));
  EXPECT_THAT(args, ::testing::Contains("--proxy-server=http://p:1"));
  // The extra arguments end up as the joined feature list, then --lang=ko, then the page. The
  // empty --disable-features= adds nothing, not even a comma, and neither of the caller's feature
  // switches remains on its own.
  EXPECT_EQ(args[args.size() - 2], "--lang=ko");
  EXPECT_EQ(args[args.size() - 3], features + ",Foo,Bar");
  EXPECT_EQ(std::count_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--disable-features", 0) == 0; }), 1);
  EXPECT_EQ(args.back(), "about:blank");
}

// Checks which TMPDIR the browser gets. The profile's own tmp directory is preferred, the user's
// is kept when the profile's path is too long for a socket, and the profile's is used after all
// when the user's can't be used.
TEST(BrowserEnvironment, TheBrowsersLeftoversGoIntoItsProfile) {
  TempDir t;
  const std::string shortProfile = t / "p";
  // Linux gives a Unix socket's path 108 bytes. Under /tmp the test directory's name takes 32, so
  // with the slash and 80 letters the profile alone has 113.
  const std::string longProfile = t / std::string(80, 'x');
  const std::string userTmp = "TMPDIR=" + t.path();
  struct Case {
    const char* what;
    std::string profile;
    std::vector<std::string> inherited;
    std::string tmpdir;  // empty: as inherited
  } cases[] = {
      {"a short path", shortProfile, {userTmp, "HOME=/home/u"}, "TMPDIR=" + shortProfile + "/tmp"},
      {"no TMPDIR of the user's", shortProfile, {"HOME=/home/u"}, "TMPDIR=" + shortProfile + "/tmp"},
      {"the socket's path would be too long", longProfile, {userTmp, "HOME=/home/u"}, ""},
      {"too long, and the user's cannot be used", longProfile, {"TMPDIR=/nonexistent", "HOME=/home/u"},
       "TMPDIR=" + longProfile + "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaunchOptions o;
    o.profileDir = c.profile;
    std::vector<const char*> environment;
    for (const auto& e : c.inherited) environment.push_back(e.c_str());
    // The list ends with a null pointer, as environ does. The pointers refer to strings in the
    // case table, which outlives the call.
    environment.push_back(nullptr);
    const auto env = browserEnvironment(o, environment.data());
    EXPECT_THAT(env, ::testing::Contains("HOME=/home/u"));
    EXPECT_THAT(env, ::testing::Contains("BREAKPAD_DUMP_LOCATION=" + c.profile + "/Crash Reports"));
    // Exactly one entry must be left: with the inherited TMPDIR beside the new one, the directory
    // used would depend on which of them a program finds first.
    const auto tmpdirs = std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; });
    if (c.tmpdir.empty()) {
      EXPECT_THAT(env, ::testing::Contains(userTmp));
      EXPECT_EQ(tmpdirs, 1);
    } else {
      EXPECT_THAT(env, ::testing::Contains(c.tmpdir));
      EXPECT_EQ(tmpdirs, 1);
    }
  }
}

TEST(QuietPreferences, WrittenPrivatelyIntoTheProfileOnce) {
  TempDir t;
  // The Default directory does not exist yet, so the call has to make it as well.
  ASSERT_TRUE(writeQuietPreferences(t.path()));
  struct stat st;
  ASSERT_EQ(::stat((t / "Default/Preferences").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto prefs = nlohmann::json::parse(readFile(t / "Default/Preferences"));
  EXPECT_EQ(prefs["search"]["suggest_enabled"], false);
  EXPECT_EQ(prefs["default_search_provider_data"]["template_url_data"]["new_tab_url"], "");
  // A link planted at the name is not written through.
  TempDir u;
  ::mkdir((u / "Default").c_str(), 0700);
  // The link's target does not exist, so an ordinary create through the link would make it. The
  // call must fail and leave the target absent.
  ASSERT_EQ(::symlink((t / "target").c_str(), (u / "Default/Preferences").c_str()), 0);
  EXPECT_FALSE(writeQuietPreferences(u.path()));
  EXPECT_FALSE(exists(t / "target"));
}

TEST(NavigableUrl, PathsBecomeFileUrls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\tmp\\velloc123.htm", "file:///tmp/velloc123.htm"},
      {"C:\\tmp\\a b#c%.htm", "file:///tmp/a%20b%23c%25.htm"},
      {"/srv/x?y.html", "file:///srv/x%3Fy.html"},
      {"\\tmp\\\xED\x95\x9C.htm", "file:///tmp/%ED%95%9C.htm"},
      {"about:blank", "about:blank"},
      {"http://127.0.0.1:8080/a?b#c", "http://127.0.0.1:8080/a?b#c"},
      {"file:///etc/hostname", "file:///etc/hostname"},
      {"example.com/x", "http://example.com/x"},
      {"\\\\server\\share\\a.htm", "file:////server/share/a.htm"},
      {"", "about:blank"},
  };
  for (const auto& c : cases) EXPECT_EQ(navigableUrl(c.in), c.out) << c.in;
}

TEST(ProfileStore, CreatesPrivateDirectoriesAndClaimsThem) {
  TempDir t;
  ProfileStore store(t.path());
  auto dir = store.create();
  ASSERT_TRUE(dir);
  struct stat st;
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Finding the text at position 0 means the path starts with it: the profile lies directly in the
  // store's root under a "profile-" name.
  EXPECT_EQ(dir->rfind(t / "profile-", 0), 0u);
  ASSERT_TRUE(ProfileStore::claim(*dir, ::getpid()));
  std::string owner = readFile(*dir + "/velloc-owner");
  // The owner is a pid and that process's start time, because a pid alone may be given to another
  // process later. removeDead() goes by this pair.
  EXPECT_EQ(owner, std::to_string(::getpid()) + " " + std::to_string(*processStartTime(::getpid())) + "\n");
  EXPECT_FALSE(ProfileStore::claim(*dir, ::getpid()));  // never overwritten
}

// Sets up one directory for each state a profile can be in, then checks which are removed and that
// nothing outside the root is touched.
TEST(ProfileStore, RemovesOnlyTheProfilesOfEndedBrowsers) {
  TempDir t;
  TempDir outside;
  writeFile(outside / "precious", "keep");
  ProfileStore store(t.path());
  // Each directory gets a file and a filled subdirectory, so removing it needs a walk through the
  // tree.
  auto mk = [&](const std::string& name) {
    ::mkdir((t / name).c_str(), 0700);
    writeFile(t / name + "/Cookies", "x");
    ::mkdir((t / name + "/Default").c_str(), 0700);
    writeFile(t / name + "/Default/History", "y");
  };
  mk("profile-live");
  writeFile(t / "profile-live/velloc-owner", std::to_string(::getpid()) + " " +
                                                 std::to_string(*processStartTime(::getpid())) + "\n");
  mk("profile-reused-pid");  // our pid, but a start time of another process
  writeFile(t / "profile-reused-pid/velloc-owner", std::to_string(::getpid()) + " 1\n");
  mk("profile-dead");
  // Far above the highest pid Linux hands out, 4194304, so no running process can own this
  // profile.
  writeFile(t / "profile-dead/velloc-owner", "2147483000 5\n");
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "profile-dead/link").c_str()), 0);
  mk("profile-starting");  // no owner yet, and recent
  mk("profile-abandoned");  // no owner, and old
  // Two hours back, for access and modification time alike. It is set after mk() has filled the
  // directory, since adding entries would make the modification time new again.
  timespec old[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
  ::utimensat(AT_FDCWD, (t / "profile-abandoned").c_str(), old, 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "profile-symlink").c_str()), 0);
  // Its owner is gone too, but the name lacks the "profile-" prefix, so it is not the store's to
  // remove.
  mk("other");
  writeFile(t / "other/velloc-owner", "2147483000 5\n");

  // The three are profile-reused-pid, profile-dead and profile-abandoned. The link named like a
  // profile stays, and so does what it leads to.
  EXPECT_EQ(store.removeDead(), 3);
  EXPECT_THAT(entries(t.path()), ::testing::ElementsAre("other", "profile-live", "profile-starting", "profile-symlink"));
  EXPECT_EQ(readFile(outside / "precious"), "keep");
  EXPECT_TRUE(exists(t / "profile-live/Default/History"));
}

// Puts links to a directory and to a file into the tree, and a fifo, which would block a remover
// that opened it for reading. All must be unlinked by name.
TEST(ProfileStore, RemoveTreeNeverFollowsLinks) {
  TempDir t;
  TempDir outside;
  writeFile(outside / "precious", "keep");
  ::mkdir((t / "tree").c_str(), 0700);
  ::mkdir((t / "tree/sub").c_str(), 0700);
  writeFile(t / "tree/sub/file", "x");
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "tree/sub/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "precious").c_str(), (t / "tree/filelink").c_str()), 0);
  ::mkfifo((t / "tree/fifo").c_str(), 0600);
  EXPECT_TRUE(ProfileStore::removeTree(t / "tree"));
  EXPECT_FALSE(exists(t / "tree"));
  EXPECT_EQ(readFile(outside / "precious"), "keep");

  // A link given as the tree itself is removed as a link.
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "link").c_str()), 0);
  EXPECT_TRUE(ProfileStore::removeTree(t / "link"));
  EXPECT_FALSE(exists(t / "link"));
  EXPECT_TRUE(exists(outside / "precious"));
  // A tree that is not there counts as removed, so a caller need not check first.
  EXPECT_TRUE(ProfileStore::removeTree(t / "never-was"));
}

// A browser whose profile's path is too long for its socket keeps the socket in a directory of
// its own in the temporary directory, which Chromium leaves there when it is killed.
TEST(ProfileStore, AnEndedBrowsersSocketDirectoryOutsideTheProfileGoesWithIt) {
  // One state of the socket's directory, and whether it should vanish with the profile. The first
  // case is the plain one; each of the others changes a single thing that must make the directory
  // stay.
  struct Case {
    const char* what;
    mode_t mode;
    const char* alsoThere;  // another file in the socket's directory
    bool relativeLink;
    const char* linkTail;   // what the profile's link names in that directory
    bool gone;
  };
  const Case cases[] = {
      {"as a killed browser leaves it", 0700, nullptr, false, "SingletonSocket", true},
      {"with something else in it", 0700, "precious", false, "SingletonSocket", false},
      {"open to others", 0755, nullptr, false, "SingletonSocket", false},
      {"named by a relative link", 0700, nullptr, true, "SingletonSocket", false},
      {"named as something else", 0700, nullptr, false, "SingletonCookie", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    TempDir profiles;
    const std::string socketDir = tmp / "org.chromium.Chromium.Ab12Cd";
    ASSERT_EQ(::mkdir(socketDir.c_str(), 0700), 0);
    ::chmod(socketDir.c_str(), c.mode);
    // Binding creates the socket's file and closing the descriptor leaves it there, just as when a
    // browser is killed.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = socketDir + "/SingletonSocket";
    // The copy below includes the final NUL, so the path must be strictly shorter than the field.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);
    ASSERT_EQ(::symlink("1234567890", (socketDir + "/SingletonCookie").c_str()), 0);
    if (c.alsoThere) writeFile(socketDir + "/" + c.alsoThere, "keep");

    const std::string profile = profiles / "profile-x";
    ASSERT_EQ(::mkdir(profile.c_str(), 0700), 0);
    // From the profile, ../../ leads to the directory that holds both temporary directories, and
    // the substr keeps the path from tmp's own name on. The relative link therefore reaches the
    // same socket, and it is refused for its form, not because it leads nowhere.
    const std::string linked = c.relativeLink ? "../../" + socketPath.substr(tmp.path().rfind('/') + 1)
                                              : socketDir + "/" + c.linkTail;
    ASSERT_EQ(::symlink(linked.c_str(), (profile + "/SingletonSocket").c_str()), 0);
    ASSERT_EQ(::symlink("1234567890", (profile + "/SingletonCookie").c_str()), 0);
    ASSERT_EQ(::symlink("host-4242", (profile + "/SingletonLock").c_str()), 0);

    // The profile itself goes in every case; the cases differ only in what happens to the
    // directory outside it.
    EXPECT_TRUE(ProfileStore::removeTree(profile));
    EXPECT_FALSE(exists(profile));
    EXPECT_EQ(!exists(socketDir), c.gone);
    if (!c.gone) {
      EXPECT_TRUE(exists(socketPath));
    }
    if (c.alsoThere) {
      EXPECT_EQ(readFile(socketDir + "/" + c.alsoThere), "keep");
    }
  }
}

TEST(ProfileStore, StandardRootIsPrivateToTheUser) {
  TempDir t;
  // Declared after t, so it is destroyed first: TMPDIR has its old value again before the
  // directory disappears.
  EnvGuard guard("TMPDIR");
  ::setenv("TMPDIR", t.path().c_str(), 1);
  ProfileStore store = ProfileStore::standard();
  EXPECT_EQ(store.root(), t / ("velloc-" + std::to_string(::geteuid())));
  // Made with its first profile, not before.
  struct stat st;
  // Asking for the standard store creates nothing; the root appears with the first create().
  EXPECT_NE(::lstat(store.root().c_str(), &st), 0);
  auto first = store.create();
  ASSERT_TRUE(first);
  ASSERT_EQ(::lstat(store.root().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One of ours open to others is closed to them when it is taken.
  ASSERT_EQ(::chmod(store.root().c_str(), 0755), 0);
  // Calling standard() again is enough to bring the mode from 0755 back to 0700, without making a
  // profile.
  EXPECT_EQ(ProfileStore::standard().root(), store.root());
  ASSERT_EQ(::lstat(store.root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A root someone planted as a link elsewhere is not used.
  TempDir t2;
  TempDir elsewhere;
  ::setenv("TMPDIR", t2.path().c_str(), 1);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (t2 / ("velloc-" + std::to_string(::geteuid()))).c_str()), 0);
  ProfileStore fallback = ProfileStore::standard();
  // Another private root is taken (the runtime directory's, or /tmp's), never the link.
  const std::string link = t2 / ("velloc-" + std::to_string(::geteuid()));
  EXPECT_NE(fallback.root(), link);
  auto dir = fallback.create();
  ASSERT_TRUE(dir);
  ASSERT_EQ(::lstat(fallback.root().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(dir->rfind(fallback.root() + "/", 0), 0u);
  // Nothing was made through the planted link either.
  EXPECT_TRUE(entries(elsewhere.path()).empty());
  // The fallback root may lie outside the test's own directories, so the profile made there is
  // removed by hand.
  ProfileStore::removeTree(*dir);
}

TEST(ProcessGroupRuns, ZombiesDoNotCount) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Both parent and child call setpgid, so the group exists before the first check whichever of
  // them runs first. The child then sleeps until it is killed.
  if (child == 0) {
    ::setpgid(0, 0);
    ::pause();
    ::_exit(0);
  }
  ::setpgid(child, child);
  EXPECT_TRUE(processGroupRuns(child));
  ::kill(child, SIGKILL);
  siginfo_t info{};
  // Wait for its end without reaping it: a zombie of the group is left.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(processGroupRuns(child));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(processGroupRuns(child));
}

// The hint that closes the detail of a failed browser start. The tests compare it word for word,
// so a change to the engine's wording has to be made here too.
constexpr const char* kChooseBrowser =
    "VELLOC_BROWSER chooses the browser: a Chromium-based browser's name on PATH or its path, then any "
    "arguments for it (see velloc(1))";

TEST(Start, NoBrowserIsNotFound) {
  TempDir t;
  EnvGuard path("PATH");
  EnvGuard setting("VELLOC_BROWSER");
  EngineOptions o;
  // Profiles go into the test's directory, so the last check can see whether a failed start left
  // one behind.
  o.profiles = ProfileStore(t.path());

  ::setenv("VELLOC_BROWSER", (t / "missing").c_str(), 1);
  auto result = ChromiumEngine::start(o);
  EXPECT_EQ(result.status, StartStatus::NotFound);
  EXPECT_EQ(result.detail, "VELLOC_BROWSER: " + t / "missing" + " does not exist\n" + kChooseBrowser);
  ::unsetenv("VELLOC_BROWSER");
  ::setenv("PATH", "", 1);
  result = ChromiumEngine::start(o);
  EXPECT_EQ(result.status, StartStatus::NotFound);
  // With no setting the detail begins with the lines of the search and still ends with the hint.
  EXPECT_THAT(result.detail, ::testing::StartsWith("chromium: not found"));
  EXPECT_THAT(result.detail, ::testing::EndsWith(kChooseBrowser));
  EXPECT_TRUE(entries(t.path()).empty());  // no profile made for nothing
}

// The setting's words after the program's reach the browser, each as one argument, after the
// launcher's own switches and before the first page.
TEST(Start, TheSettingsArgumentsReachTheBrowser) {
  TempDir t;
  TempDir profiles;
  EnvGuard setting("VELLOC_BROWSER");
  ::mkdir((t / "My Browser").c_str(), 0755);
  writeFile(t / "My Browser/fake", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + t / "args" + "\n",
            0755);
  ::setenv("VELLOC_BROWSER", ("'" + t / "My Browser/fake" + "' --incognito \"--user-agent=A B\" x\\ y").c_str(), 1);
  EngineOptions o;
  o.profiles = ProfileStore(profiles.path());
  o.extraArgs = {"--from-the-options"};
  auto result = ChromiumEngine::start(o);
  // The start fails because the script ends without answering; what matters here is the file it
  // wrote first.
  EXPECT_EQ(result.status, StartStatus::ExecFailure);  // it exits at once, having written them down
  std::istringstream lines(readFile(t / "args"));
  std::vector<std::string> args;
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(args[0], "--remote-debugging-pipe");
  EXPECT_THAT(std::vector<std::string>(args.end() - 5, args.end()),
              ::testing::ElementsAre("--incognito", "--user-agent=A B", "x y", "--from-the-options", "about:blank"));
}

// A wrong proxy setting starts no browser, which would connect without the proxy.
TEST(Start, AWrongProxySettingStartsNoBrowser) {
  TempDir t;
  TempDir profiles;
  EnvGuard proxy("VELLOC_PROXY");
  // The script's only effect is the file "ran", so its absence proves that the browser was not
  // started.
  writeFile(t / "browser", "#!/bin/sh\necho ran > " + (t / "ran") + "\n", 0755);
  ::setenv("VELLOC_PROXY", "127.0.0.1:31x8", 1);
  EngineOptions o;
  o.executable = t / "browser";
  o.profiles = ProfileStore(profiles.path());
  auto result = ChromiumEngine::start(o);
  EXPECT_EQ(result.status, StartStatus::ExecFailure);
  EXPECT_THAT(result.detail, ::testing::StartsWith("VELLOC_PROXY=\"127.0.0.1:31x8\": the port is not a number"));
  EXPECT_FALSE(exists(t / "ran"));
  EXPECT_TRUE(entries(profiles.path()).empty());
}

// A script that stands in for a browser which fails to start in one particular way. In
// waitsForTimeout it says whether the launcher can notice only by running out of time.
struct FakeBrowser {
  const char* name;
  const char* script;  // %s: the directory for the pid files
  bool waitsForTimeout;
  const char* says;    // the first line of the start's detail, after the program's path
};

// GoogleTest finds this function by the parameter's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const FakeBrowser& f, std::ostream* os) { *os << f.name; }

class FakeBrowserTest : public ::testing::TestWithParam<FakeBrowser> {};

TEST_P(FakeBrowserTest, IsAnExecFailureAndLeavesNothingBehind) {
  TempDir t;
  TempDir profiles;
  const FakeBrowser& fake = GetParam();
  char script[1024];
  // The directory is passed twice, for the pid file and the child file. Scripts with fewer
  // placeholders ignore the rest.
  std::snprintf(script, sizeof script, fake.script, t.path().c_str(), t.path().c_str());
  writeFile(t / "browser", script, 0755);

  EngineOptions o;
  o.executable = t / "browser";
  o.profiles = ProfileStore(profiles.path());
  // The expected messages below contain "1.5 s", so this value and those texts have to change
  // together.
  o.startTimeout = 1500ms;
  const auto before = std::chrono::steady_clock::now();
  auto result = ChromiumEngine::start(o);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(result.status, StartStatus::ExecFailure) << result.detail;
  EXPECT_FALSE(result.engine);
  EXPECT_EQ(result.detail, t / "browser" + ": " + fake.says + "\n" + kChooseBrowser);
  if (fake.waitsForTimeout) {
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 10s);  // the bound holds (generously: this is no speed measurement)
  }
  // The process is gone, killed and reaped (no zombie left); the one it started was killed
  // with it (its reaping is for whoever inherited it).
  if (std::string pid = readFile(t / "pid"); !pid.empty()) {
    // A zombie still has its entry in /proc, so a missing entry shows that the process was reaped
    // as well as killed.
    EXPECT_FALSE(exists("/proc/" + std::to_string(std::stol(pid)))) << pid;
  }
  if (std::string child = readFile(t / "child"); !child.empty()) {
    // SIGKILL takes its moment to land: watch the process end rather than look once.
    const pid_t pid = static_cast<pid_t>(std::stol(child));
    // A pidfd becomes readable when its process ends, even before it is reaped. If the process is
    // already gone the call fails and there is nothing to wait for.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 5000), 1) << child;
      ::close(fd);
    }
    EXPECT_FALSE(processStartTime(pid)) << child;
  }
  // The profile made for the failed start has been removed too.
  EXPECT_TRUE(entries(profiles.path()).empty());
}

// The scripts use descriptor 4, on which the browser writes its messages. The garbage case sends
// three complete frames that answer nothing, so it too runs into the timeout. ClosesThePipe closes
// the descriptor before starting its child, which would otherwise inherit it and keep the pipe
// open, hiding the end of the stream. CannotRun exists and is executable, yet exec reports "No
// such file" because its interpreter is missing. The case names become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeBrowserTest,
    ::testing::Values(
        FakeBrowser{"NeverAnswers", "#!/bin/sh\necho $$ > %s/pid\nsleep 1000 &\necho $! > %s/child\nwait\n", true,
                    "did not answer within 1.5 s; it was ended"},
        FakeBrowser{"AnswersGarbage",
                    "#!/bin/sh\necho $$ > %s/pid\nprintf '{bad json\\0[1,2]\\0{\"id\":\"x\"}\\0' >&4\nsleep 1000 &\n"
                    "echo $! > %s/child\nwait\n",
                    true, "did not answer within 1.5 s; it was ended"},
        FakeBrowser{"EndsAtOnce", "#!/bin/sh\necho $$ > %s/pid\nexit 3\n", false,
                    "exited with status 3 during start-up, before it answered"},
        FakeBrowser{"KilledBySignal", "#!/bin/sh\necho $$ > %s/pid\nkill -SEGV $$\n", false,
                    "was ended by signal 11 (Segmentation fault) during start-up, before it answered"},
        FakeBrowser{"ClosesThePipe", "#!/bin/sh\necho $$ > %s/pid\nexec 4>&-\nsleep 1000 &\necho $! > %s/child\nwait\n",
                    false, "closed its DevTools pipe without answering (is it a Chromium-based browser?); it was ended"},
        FakeBrowser{"CannotRun", "#!/nonexistent/interpreter\n", false,
                    "cannot run it: No such file or directory (its interpreter or loader is missing)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vl::iexplore
