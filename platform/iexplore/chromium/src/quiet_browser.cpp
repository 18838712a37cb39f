#include "iexplore_chromium/quiet_browser.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::iexplore {
namespace {

// Each one found calling home by a recording proxy; what it did:
//   AutofillServerCommunication    field type predictions for every form (content-autofill)
//   OptimizationHints...           page hints and prediction models (optimizationguide-pa)
//   NetworkTimeServiceQuerying     the network time (clients2)
//   MediaRouter                    casting: device discovery on the local network
//   Translate                      the translate script for a page in another language
constexpr std::string_view kDisabledFeatures =
    "AutofillServerCommunication,OptimizationHints,OptimizationHintsFetching,OptimizationGuideModelDownloading,"
    "OptimizationTargetPrediction,NetworkTimeServiceQuerying,MediaRouter,Translate";

// The profile's preferences, merged by the browser with its defaults:
//   alternate_error_pages        suggestions for a page that failed to load, from a service
//   browser, spellcheck          spell checking, whose dictionary is downloaded on the first
//                                text field; with no dictionary it stays off
//   credentials_enable_*         the password manager, which looks up the sites of saved
//                                passwords (affiliations) and checks them for leaks
//   default_search_provider_data the address bar's search: DuckDuckGo (the browser's own
//                                default here) without its suggestion service and without a
//                                new tab page of its own, which every new tab would load
//   net                          no preconnecting or prefetching of what the user may visit
//   profile                      no leak check of passwords typed into a page's form
//   safebrowsing                 no lookups of visited sites, no list updates
//   search                       no suggestions while typing in the address bar
//   translate                    no offer to translate a page
constexpr std::string_view kPreferences = R"json({
 "alternate_error_pages": {"enabled": false},
 "browser": {"enable_spellchecking": false},
 "credentials_enable_autosignin": false,
 "credentials_enable_service": false,
 "default_search_provider_data": {"template_url_data": {
  "short_name": "DuckDuckGo", "keyword": "duckduckgo.com",
  "url": "https://duckduckgo.com/?q={searchTerms}",
  "suggestions_url": "", "new_tab_url": "", "favicon_url": "",
  "prepopulate_id": 0, "safe_for_autoreplace": false, "input_encodings": ["UTF-8"],
  "synced_guid": "5c1f6c5e-2a7e-4b8e-9a63-0d2f5d7e4a11"}},
 "net": {"network_prediction_options": 2},
 "profile": {"password_manager_leak_detection": false},
 "safebrowsing": {"enabled": false},
 "search": {"suggest_enabled": false},
 "spellcheck": {"dictionaries": [], "dictionary": "", "use_spelling_service": false},
 "translate": {"enabled": false}
}
)json";

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> quietSwitches() {
  return {
      "--disable-client-side-phishing-detection",
      "--disable-domain-reliability",
      // Crash reports stay local (the browser's crash handler still runs; its reports go into
      // the profile, see spawnBrowser).
      "--disable-breakpad",
      // Neither the list of the Google accounts signed in to the web (asked for at every start
      // and retried) nor the on-demand components (the on-device model manifest, asked for
      // despite --disable-component-update) can be turned off: their servers are put on a
      // port that the browser refuses to connect to (9, discard), so no request leaves.
      "--gaia-url=http://127.0.0.1:9",
      "--component-updater=url-source=http://127.0.0.1:9/",
  };
}

std::string_view quietDisabledFeatures() { return kDisabledFeatures; }

bool writeQuietPreferences(const std::string& profileDir) {
  const std::string dir = profileDir + "/Default";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const std::string path = dir + "/Preferences";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, kPreferences);
  const int err = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = err;
  return written && closed;
}

}  // namespace vl::iexplore
