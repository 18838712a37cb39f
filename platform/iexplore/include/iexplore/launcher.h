// Finding and starting the browser process, and the private profiles it runs in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vl::iexplore {

// Splits text into words the way a POSIX shell does, without running one and without
// expanding anything ($, `, ~ and wildcards stay as they are): blanks (space, tab, newline)
// separate words; single quotes keep what they enclose as it is; double quotes keep it too,
// except that a backslash there escapes $ ` " \ and newline; an unquoted backslash keeps the
// next character (a backslash-newline is removed). Quotes may make an empty word. Nothing, with
// the reason in *error, for a quote that is never closed.
std::optional<std::vector<std::string>> splitShellWords(std::string_view text, std::string* error = nullptr);

// The browser to run and the arguments the user gave it.
struct BrowserCommand {
  std::string executable;              // an absolute path, or the setting's path as given
  std::vector<std::string> arguments;  // from the setting, after the program's name
};

// What the search for the browser found: the command, or, for the user, one line for each
// program tried and why it could not be used.
struct BrowserSearch {
  std::optional<BrowserCommand> command;
  std::vector<std::string> problems;
};

// The browser to run: the setting (the VELLOC_BROWSER variable) when it holds a word, else the
// first of chromium, chromium-browser, google-chrome found on the search path. The setting is
// a command split as splitShellWords() does: its first word is the program, the others are
// given to the browser. A program without a '/' is a name looked up on the search path; with
// one, a path used as it is. A setting that names nothing usable is not replaced by the
// defaults. Only absolute directories of the search path count: an empty or relative entry
// would make the current directory decide which program runs. An unset path means the system's
// default path.
BrowserSearch findBrowser(const char* setting, const char* searchPath);

// findBrowser's program alone; nothing when there is none.
std::optional<std::string> findBrowserExecutable(const char* setting, const char* searchPath);

// The program that a path, or a name on the search path, names (not split into words). Each
// candidate that cannot be used adds a line to `problems`: "<prefix><path> <why>" for a file
// that is not a program ("does not exist", "is not executable", ...), "<prefix><name>: not
// found on PATH" for a name no directory holds. A later directory of the path may still hold
// the program, and then it is returned.
std::optional<std::string> findProgram(std::string_view program, std::string_view prefix, const char* searchPath,
                                       std::vector<std::string>& problems);

struct LaunchOptions {
  std::string executable;
  std::string profileDir;
  bool headless = false;
  bool noSandbox = false;
  bool wayland = false;  // a Wayland display and no X display: use Chromium's Wayland backend
  bool keepStderr = false;
  // Give the browser the extra copy of its command pipe's write end (below), so that it stays
  // open after the tool has ended.
  bool outlive = true;
  // A descriptor the browser is given to hold for as long as it runs, on the next free number
  // after the pipes' (ProfileKeeper::browserFd); -1 for none.
  int keeperFd = -1;
  std::vector<std::string> proxyArgs;  // see proxy_setting.h
  // More switches; a --disable-features among them is merged with the quiet browser's.
  std::vector<std::string> extraArgs;
};

// The command line for these options (argv[0] included): a quiet browser (quiet_browser.h).
std::vector<std::string> browserArguments(const LaunchOptions& options);

// The browser's environment: the given one, with TMPDIR in the profile (<profile>/tmp, unless
// the path of the socket Chromium makes there would be too long and the inherited TMPDIR can
// be used) and the crash handler's reports in <profile>/Crash Reports, so that what the browser
// leaves goes with its profile.
std::vector<std::string> browserEnvironment(const LaunchOptions& options, const char* const* environment);

struct LaunchedBrowser {
  pid_t pid = -1;
  int commandFd = -1;  // our end of the browser's fd 3
  int eventFd = -1;    // our end of the browser's fd 4
};

// Starts the browser in a session of its own with the debugging pipe on fds 3 and 4, (with
// outlive) a second copy of the command pipe's write end on fd 5: the browser then never sees
// end-of-file on its command pipe, so it keeps running after the tool has ended; and the
// keeper's descriptor after those. stdin and (unless keepStderr) stdout/stderr are /dev/null;
// no other descriptor of ours reaches it. A profile is
// given its directories and the quiet browser's preferences first. On failure returns nothing
// and sets errno.
std::optional<LaunchedBrowser> spawnBrowser(const LaunchOptions& options);

// The start time of a process (clock ticks since boot, from /proc), which tells a process
// apart from a later one that got the same pid. Nothing for a process that is gone or a zombie.
std::optional<unsigned long long> processStartTime(pid_t pid);

// Whether any process of the group still runs (zombies, which do nothing more, do not count).
bool processGroupRuns(pid_t group);

// Each browser runs in a directory of its own under one root that belongs to this user, with
// an owner file naming the process it is kept for (its keeper's, then the browser's) by pid and
// start time. Its keeper removes it once the browser has ended; one left behind (a keeper that
// was killed) is removed at the next start when that process is gone, and one whose owner file
// is not written yet (a start under way, or a start that failed hard) only once it is an hour
// old.
class ProfileStore {
 public:
  // Under $TMPDIR (or /tmp): velloc-<uid>, made 0700 with its first profile. A root that is
  // not a directory of ours with no access for others (a symlink, another user's) is not used:
  // the session's runtime directory's or /tmp's is then, or profiles go straight into $TMPDIR
  // and no cleanup happens.
  static ProfileStore standard();
  explicit ProfileStore(std::string root, bool shared = true) : root_(std::move(root)), shared_(shared) {}

  const std::string& root() const { return root_; }
  // The standard root's name in its temporary directory: velloc-<uid>.
  static std::string standardRootName();

  // A new empty private directory (0700), the root made first if needed; nothing on failure.
  // Nothing keeps it: ProfileKeeper::start makes one that is kept from the first moment.
  std::optional<std::string> create() const;
  // Writes the owner file of a directory. False on failure.
  static bool claim(const std::string& dir, pid_t pid);
  // Removes the directories of browsers that have ended; returns how many went.
  int removeDead() const;

  // Removes a directory tree without following any symbolic link (a link is removed, never
  // its target). False when something could not be removed. A browser's profile whose browser
  // has ended: with the instance socket's directory that the browser kept outside it, if any.
  static bool removeTree(const std::string& dir);

  static constexpr std::string_view kOwnerFile = "velloc-owner";
  static constexpr std::string_view kPrefix = "profile-";
  // A profile's name in a root that is not shared (the temporary directory itself).
  static constexpr std::string_view kUnsharedPrefix = "velloc-profile-";

 private:
  friend class ProfileKeeper;
  std::string root_;
  bool shared_ = true;
};

// The keeper of a browser's profile: a process of its own, started before the profile exists,
// that makes the profile and removes it once nothing can use it any more, whenever and however
// the tool ends: once the browser and every process of its group have ended, or at once when
// no browser was started in it. It is no child of the tool's (nothing waits for it) and holds
// nothing of the tool's. A standard root (ProfileStore) left empty goes too.
//
// It learns of the browser from the tool (watch()), or, when the tool ended before it could
// say, from the browser itself: the browser holds browserFd() from its very start, so the
// keeper can tell that one was started and which it is.
class ProfileKeeper {
 public:
  // Starts a keeper that makes a new private profile in the store. Nothing when none could be
  // started or it could not make the profile; errno says why.
  static std::optional<ProfileKeeper> start(const ProfileStore& store);

  ProfileKeeper(ProfileKeeper&& other) noexcept;
  ProfileKeeper& operator=(ProfileKeeper&& other) noexcept;
  // Lets go of the keeper; if no browser was given to it, it takes it that none was started
  // (and removes the profile, unless a browser holds browserFd()).
  ~ProfileKeeper();

  const std::string& profile() const { return profile_; }
  // The descriptor to give the browser (LaunchOptions::keeperFd); -1 once let go.
  int browserFd() const { return line_; }
  // The browser started in the profile: our child, not yet reaped, leading a process group of
  // its own. The keeper watches it from now on, and this object lets go of it. False when the
  // keeper could not be told (it then finds the browser by its descriptor once we have ended).
  bool watch(pid_t browser);

 private:
  ProfileKeeper(std::string profile, int line) : profile_(std::move(profile)), line_(line) {}
  std::string profile_;
  int line_ = -1;  // our end of the keeper's socket
};

}  // namespace vl::iexplore
