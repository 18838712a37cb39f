// Turns the browser's page and network events into Internet Explorer's event model.
//
// Chromium reports a navigation as frameStartedNavigating (before any request), then the
// document request (post data, headers), the commit (frameNavigated), the load lifecycle event
// (only in a session that has them on; the engine leaves them off), and for the loading state of
// a frame frameStartedLoading/frameStoppedLoading. The tracker
// keeps one open navigation per frame and raises, for each:
//   BeforeNavigate2 once its request is known (or at the commit when there is none: about:blank,
//     back/forward-cache restores; or when it ends first). A frame's BeforeNavigate2 also waits
//     until the frame's name is known, which for a new frame is at its commit.
//   DocumentComplete exactly once after it, whatever the outcome: the frame's load, the frame
//     stopping (an error, a 204, a download, Page.stopLoading), a navigation replacing it, the
//     frame or its window going, the browser ending.
// For the top-level page, the loading state brackets DownloadBegin/DownloadEnd; DownloadBegin is
// held until the navigation's BeforeNavigate2 is out (or the owner would take it for a refresh),
// and the top-level DocumentComplete comes after DownloadEnd, last. A top-level reload raises
// only DownloadBegin/DownloadEnd, and frames created during it raise nothing while it runs.
// Same-document navigations: a fragment navigation raises BeforeNavigate2 and DocumentComplete
// at once (no download); history API changes raise nothing.
//
// Headers reported are the request's headers minus those the browser puts on requests itself
// (isBrowserHeader: Accept*, Cache-Control, Connection, Content-Length, Cookie, DNT, Host,
// Origin, Pragma, Priority, Purpose, Referer, Upgrade-Insecure-Requests, User-Agent,
// X-Client-Data and every Sec-*), as "Name: value\r\n" lines sorted by name (byte order). For a
// form post that leaves its Content-Type line; a navigation the client starts has none.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "iexplore/cdp_connection.h"
#include "iexplore/engine_events.h"

namespace vl::iexplore {

class NavigationTracker {
 public:
  using Sink = std::function<void(EngineEvent&&)>;

  explicit NavigationTracker(Sink sink) : sink_(std::move(sink)) {}

  // The page target whose main frame is the top-level page; set once.
  void setTopPage(const std::string& targetId);
  const std::string& topPage() const { return topPage_; }
  // A window the page opened; its main frame id is the target id.
  void addPopup(const std::string& targetId);

  // A Page/Network/Inspector event of a session whose frames belong to the given page target.
  void onEvent(const std::string& pageTarget, const std::string& sessionId, std::string_view method,
               const Json& params);

  // Navigate2 from the client: raises BeforeNavigate2 and DownloadBegin now. The returned serial
  // (0: nothing raised, the page is gone) is handed back with the reply to Page.navigate.
  std::uint64_t clientNavigate(const std::string& url);
  void clientNavigateReply(std::uint64_t serial, const CdpReply& reply);

  // A page target went away (a window the page opened was closed, or the top-level page: then
  // the browser counts as ended).
  void pageGone(const std::string& pageTarget);
  // A renderer crashed: the navigations of the frames it showed end.
  void sessionCrashed(const std::string& sessionId);
  // The browser process ended: every open navigation ends, then Quit.
  void browserGone();

  bool ended() const { return ended_; }
  std::size_t openNavigations() const;
  bool downloadOpen() const;
  std::size_t frameCount() const { return frames_.size(); }

  static bool isBrowserHeader(std::string_view name);
  static std::string extraHeaders(const Json& headers);
  // The exact bytes of a request's body from its postDataEntries (or, lacking those, postData).
  static std::string postDataBytes(const Json& request);

 private:
  struct Nav {
    std::uint64_t serial = 0;
    std::string loaderId;
    std::string url;     // what was asked for: BeforeNavigate2's URL
    std::string docUrl;  // the committed document's: DocumentComplete's URL
    bool started = false;  // reported by the browser (a client navigation: not yet)
    bool client = false;
    bool announced = false;   // BeforeNavigate2 raised (or nothing to raise)
    bool suppressed = false;  // raises no BeforeNavigate2/DocumentComplete
    bool reload = false;
    bool requestSeen = false;
    std::string postData;
    bool hasPostData = false;
    std::string headers;
    bool loadingSeen = false;   // top-level: the browser is loading for it
    bool downloadOpen = false;  // top-level: DownloadBegin raised
  };
  struct Frame {
    std::string id;
    FrameRef ref;
    std::string page;
    std::string parent;   // the frame whose document holds it (none for a page's main frame)
    std::string session;  // the session that last reported it
    std::string name;
    bool nameKnown = false;
    bool pageMain = false;  // main frame of its page target
    bool top = false;
    bool bornInReload = false;
    bool navigatedOnce = false;
    std::optional<Nav> nav;
    std::string lastLoaderId;  // of its last finished navigation
  };
  struct WindowOpen {
    std::string url;
    std::string name;
  };

  Frame* find(const std::string& frameId);
  Frame& obtain(const std::string& frameId, const std::string& pageTarget, const std::string& sessionId);
  void forget(const std::string& frameId);
  void dropDescendants(const std::string& frameId);
  bool reloadRunning() const;
  bool suppressedFor(const Frame& f) const;

  void startedNavigating(Frame& f, const Json& params);
  void requestWillBeSent(Frame& f, const Json& params);
  void navigated(Frame& f, const Json& frame);
  void withinDocument(Frame& f, const Json& params);
  void lifecycle(Frame& f, const Json& params);
  void startedLoading(Frame& f);
  void stoppedLoading(Frame& f);
  void detached(Frame& f, const Json& params);
  void firstNavigation(Frame& f, const std::string& url);

  void announce(Frame& f, Nav& n);
  void beginDownloadIfDue(Nav& n);
  void finish(Frame& f);
  void emit(EngineEvent::Kind kind, FrameRef frame = {}, std::string url = {});

  Sink sink_;
  std::string topPage_;
  std::unordered_map<std::string, Frame> frames_;
  std::deque<WindowOpen> windowOpens_;
  std::deque<std::uint64_t> unstarted_;  // our Navigate2 calls the browser has not started yet
  std::uint64_t nextRef_ = 1;
  std::uint64_t nextSerial_ = 1;
  bool topLoading_ = false;
  bool ended_ = false;
};

}  // namespace vl::iexplore
