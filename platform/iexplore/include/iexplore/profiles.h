// The private profiles the browsers run in, and the keeper that removes each once its browser has
// ended, however the tool ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace vl::iexplore {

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
