// Turns the browser's page and network events into Internet Explorer's event model.
//
// Chromium reports a navigation as frameRequestedNavigation (renderer-initiated ones: the reason,
// and where the result goes), frameStartedNavigating (before any request), the document request
// (post data, headers), the commit (frameNavigated), and for the loading state of a frame
// frameStartedLoading/frameStoppedLoading. The tracker keeps one open navigation per frame and
// raises, for each:
//   BeforeNavigate2 once its request is known (or at the commit when there is none: about:blank,
//     back/forward-cache restores; or when it ends first), in the place the navigation's start
//     gave it. Its values are completed before it goes out: a frame's name is asked of the
//     frame tree of the session that reports the frame (Page.getFrameTree, one request in
//     flight per session, answering every frame that waits there), as the name stands when the
//     navigation starts, and checked against the frame's owner element where the protocol may
//     have put the owner's id in its place (see "names" in navigation_names.cpp); a body the
//     request event does not carry (file parts) is asked for (Network.getRequestPostData) and
//     completed with the files' bytes the page's submission handed over for this very
//     navigation, once the request's Content-Length (Network.requestWillBeSentExtraInfo)
//     agrees (see upload_capture.h and upload_body.h), or ends where they would begin. While a
//     BeforeNavigate2 waits for such an answer, every later event waits behind it
//     (hold_queue.h), so that the records come out in the order the browser started the
//     navigations.
//   DocumentComplete exactly once after it, whatever the outcome: the frame stopping (its load,
//     an error, a 204, a download, Page.stopLoading), a navigation replacing it, the frame or its
//     window going, the browser ending.
// For the first tab's page (the top-level object), the loading state brackets
// DownloadBegin/DownloadEnd; DownloadBegin is held until the navigation's BeforeNavigate2 is out
// (or the owner would take it for a refresh), and the top-level DocumentComplete comes after
// DownloadEnd, last (but for a frame's record still waiting for its name). A reload (navigationType reload, unless the page asked for it otherwise:
// a meta refresh to the same URL is a navigation) raises nothing in any frame or window, and in
// the first tab only DownloadBegin/DownloadEnd; frames created during it raise nothing while it
// runs. Same-document navigations: a fragment navigation raises BeforeNavigate2 and
// DocumentComplete at once (no download); history API changes raise nothing.
//
// Every tab and window is a page of its own, its main frame an object of its own (the first
// tab's is the top-level object): a window the page opened is named by its opening
// (Page.windowOpen: the name it gave, "_blank" for such a link), one the user opened has no
// name. A tab the browser opens with its navigation under way (a middle click) starts that
// navigation before its session can see it: once the session is set up (pageReady) the
// navigation the opener asked for is raised, without its request's details. The browser's own
// new tab page (chrome://newtab, chrome://new-tab-page...) raises nothing in a tab, nor does a
// navigation of the browser's own replaced by another of its own before it asked anything (a
// search engine's page standing in for the new tab page).
//
// A back/forward navigation sends no body: Chromium takes a POST result from its cache (or shows
// its "Confirm Form Resubmission" page when it has none) and never posts again, so such a
// record has no post data or headers, whatever the history entry's request held.
//
// Headers reported are the request's headers minus those the browser puts on requests itself
// (isBrowserHeader: Accept*, Cache-Control, Connection, Content-Length, Cookie, DNT, Host,
// Origin, Pragma, Priority, Purpose, Referer, Upgrade-Insecure-Requests, User-Agent,
// X-Client-Data and every Sec-*), as "Name: value\r\n" lines sorted by name (byte order). For a
// form post that leaves its Content-Type line; a navigation the client starts has none.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "iexplore/engine_events.h"
#include "iexplore/hold_queue.h"
#include "iexplore_chromium/cdp_dispatch.h"
#include "iexplore_chromium/upload_capture.h"

namespace vl::iexplore {

class NavigationTracker {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(EngineEvent&&)>;
  // Sends a command to a session; the handler runs once, with the reply or with ok=false.
  using Send = std::function<void(const std::string& session, std::string_view method, Json params,
                                  CdpDispatch::ReplyHandler onReply)>;

  // Without `send` nothing is asked of the browser: names and bodies are what the events carry.
  explicit NavigationTracker(Sink sink, Send send = {}, std::function<Clock::time_point()> now = &Clock::now);

  // The first tab: its main frame is the top-level object; set once.
  void setTopPage(const std::string& targetId);
  const std::string& topPage() const { return topPage_; }
  // Another tab or window (its main frame id is the target id), opened by a page or not.
  void addPage(const std::string& targetId, bool openedByPage);
  // The page's session is set up: a first navigation it could not see is caught up with.
  void pageReady(const std::string& targetId);

  // A Page/Network/Runtime/Inspector event of a session whose frames belong to the given page.
  void onEvent(const std::string& pageTarget, const std::string& sessionId, std::string_view method,
               const Json& params);

  // Navigate2 from the client: raises BeforeNavigate2 and DownloadBegin now. The returned serial
  // (0: nothing raised, the page is gone) is handed back with the reply to Page.navigate.
  std::uint64_t clientNavigate(const std::string& url);
  void clientNavigateReply(std::uint64_t serial, const CdpReply& reply);

  // A page went away (a tab or window closed). The last one gone ends the browser's model.
  void pageGone(const std::string& pageTarget);
  // A session went away: what was asked of it is answered with what is known.
  void sessionGone(const std::string& sessionId);
  // A renderer crashed: the navigations of the frames it showed end.
  void sessionCrashed(const std::string& sessionId);
  // The browser process ended: every open navigation ends, then Quit.
  void browserGone();

  // A record held for an answer goes out at the latest holdLimit() after its navigation
  // started; one held for its frame's name waits on while the renderer that owes the name has
  // not had the question yet (the browser passes commands on in order: a command answered
  // after it tells it has) or keeps reporting (a page building a thousand frames answers only
  // after seconds), until that renderer has had the question and been silent for holdLimit()
  // (busy in a script, or hung), and in any case after kMaxHold. The other sessions of the page
  // do not keep it waiting. Everything after a held record waits behind it.
  static constexpr std::chrono::milliseconds holdLimit() { return std::chrono::milliseconds(1000); }
  static constexpr std::chrono::seconds kMaxHold{30};
  std::optional<Clock::time_point> nextDeadline() const { return order_.nextDeadline(); }
  void onTimer() { order_.onTimer(); }

  bool ended() const { return ended_; }
  // The first tab is open.
  bool topOpen() const;
  std::size_t pagesOpen() const { return pages_.size(); }
  std::size_t openNavigations() const;
  bool downloadOpen() const;
  std::size_t heldEvents() const { return order_.size(); }
  std::size_t frameCount() const { return frames_.size(); }

  // Where a document's frame elements' ids (ownerIdsExpression()) and a frame's own window.name
  // are read when a reported name is checked (see navigation_names.cpp).
  static constexpr const char* kNamesWorld = "velloc-names";
  static const char* ownerIdsExpression();

  static bool isBrowserHeader(std::string_view name);
  static std::string extraHeaders(const Json& headers);
  // The exact bytes of a request's body from its postDataEntries (or, lacking those, postData).
  static std::string postDataBytes(const Json& request);

 private:
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};
  // Parent chains longer than this are taken for what a careless peer made up (a cycle).
  static constexpr int kMaxFrameDepth = 64;

  // What a held record waits for: its frame's name, its body, the request that tells its
  // details (its place is kept from the navigation's start).
  enum Wait : unsigned { kName = 1, kBody = 2, kDetails = 4 };

  struct Nav {
    std::uint64_t serial = 0;
    std::string loaderId;
    std::string url;     // what was asked for: BeforeNavigate2's URL
    std::string docUrl;  // the committed document's: DocumentComplete's URL
    bool started = false;  // reported by the browser (a client navigation: not yet)
    bool client = false;
    bool pageAsked = false;   // a page asked for it (frameRequestedNavigation), here or for a new tab
    bool announced = false;   // BeforeNavigate2 raised or held (or nothing to raise)
    bool suppressed = false;  // raises no BeforeNavigate2/DocumentComplete
    bool reload = false;
    bool requestSeen = false;
    std::string postData;
    bool hasPostData = false;
    std::string headers;
    std::string requestId;      // the request whose body is still to be asked for
    std::string bodyRequest;    // the request whose body was asked for
    std::string contentType;
    Candidates uploads;         // what the frame's submissions handed over for it
    bool loadingSeen = false;   // top-level: the browser is loading for it
    bool downloadOpen = false;  // top-level: DownloadBegin raised
    bool history = false;       // back/forward: nothing is posted again
    std::uint64_t slot = 0;     // its BeforeNavigate2's place among the events going out
  };
  // Requests of one kind about one frame to its renderer: one in flight, another sent once it is
  // answered if one was asked for meanwhile.
  struct Asked {
    std::uint64_t sent = 0;      // the last one's number
    std::uint64_t answered = 0;  // the last one answered (or given up)
    unsigned inFlight = 0;
    bool wanted = false;
    std::string session;  // where the ones in flight went
    Clock::time_point lastSent{};
  };
  // What tells whether a name the protocol reports for a frame is its own or its owner's id:
  // as a parent, the ids of the frame elements in its document; as a child, its own window.name.
  struct NameCheck {
    Asked ids;                   // Runtime.evaluate in the document's names world, a few in flight
    std::int64_t context = 0;    // that world's execution context (0: to be made)
    std::string contextSession;
    bool idsKnown = false;       // the last answer told them
    struct Owner {
      std::string id;
      bool named = false;  // it has a name attribute of its own
    };
    std::vector<Owner> owners;
    Asked read;
    bool readKnown = false;
    std::string windowName;
    std::string lastReported;    // the last verdict: what was reported, and what it was
    std::string lastName;
  };
  // A record waiting for its frame's name: for the frame tree's answer `tree` (of the frame's
  // session); once the name is told (by it or by a commit), and if it may be the owner's id,
  // for the parent's ids of frame elements `owner` (asked when the navigation started, or
  // once needed), and if the name told is among them, for the frame's window.name read `read`.
  struct NameWait {
    std::uint64_t seq = 0;
    std::uint64_t tree = 0;  // 0: told
    std::string parent;
    std::uint64_t owner = 0;
    std::uint64_t read = 0;
    bool toCheck = false;
    std::string reported;
  };
  struct Frame {
    std::string id;
    FrameRef ref;
    std::string page;
    std::string parent;   // the frame whose document holds it (none for a page's main frame)
    std::string session;  // the session that last reported it
    std::string name;     // its own name (window.name) as last known
    bool pageMain = false;  // main frame of its page target
    bool top = false;
    bool bornInReload = false;
    bool navigatedOnce = false;
    std::optional<Nav> nav;
    std::string lastLoaderId;  // of its last finished navigation
    // The reason and URL of the navigation the frame's document last asked for.
    std::string requestedReason;
    std::string requestedUrl;
    // Its name is asked of its session's frame tree: the answer of that request or a later one.
    std::uint64_t nameGen = 0;
    std::string nameSession;
    NameCheck check;
    // What a record raised now waits for: set when a navigation starts (or a commit tells a
    // name still to be checked), cleared once its name is known.
    std::optional<NameWait> question;
    bool settling = false;     // its waits are being settled: a settling asked meanwhile comes after
    bool settleAgain = false;
    // Its held BeforeNavigate2s, each with the answer it needs.
    std::vector<NameWait> waitingForName;
  };
  struct Page {
    bool openedByPage = false;
    bool ready = false;
  };
  struct WindowOpen {
    std::string url;
    std::string name;
  };
  struct NameQueries {
    std::uint64_t sent = 0;  // requests sent (the last one's number)
    bool inFlight = false;
    bool wanted = false;  // another one is due once the one in flight is answered
    std::vector<std::string> waiting;
  };
  // A body asked for (Network.getRequestPostData) for a held BeforeNavigate2, with what it is
  // completed and checked with.
  struct Body {
    std::uint64_t object = 0;
    std::uint64_t seq = 0;
    std::string frame;
    std::string contentType;
    Candidates uploads;
    std::optional<std::string> reported;
    std::optional<std::uint64_t> contentLength;  // from the headers sent
    bool ended = false;                          // its navigation is over
    std::string askedIn;                         // the session last asked
    int asking = 0;                              // questions not answered yet
    bool committed = false;                      // its document has committed
    bool again = false;                          // to be asked again once it has
    bool retried = false;
  };
  using Held = HoldQueue::Entry;
  // What a record held for its frame's name waits on.
  struct NameHold {
    std::string session;  // the renderer that owes the name
    std::uint64_t mark = 0;  // the requests sent before its question was (see request())
    std::optional<Clock::time_point> delivered;  // when the browser had passed its question on
  };

  Frame* find(const std::string& frameId);
  Frame& obtain(const std::string& frameId, const std::string& pageTarget, const std::string& sessionId);
  void setParent(Frame& f, const std::string& parent);
  void forget(const std::string& frameId);
  void dropDescendants(const std::string& frameId);
  bool inReload(const Frame& f) const;
  bool suppressedFor(const Frame& f) const;

  void requestedNavigation(Frame& f, const Json& params);
  void startedNavigating(Frame& f, const Json& params);
  void requestWillBeSent(Frame& f, const Json& params);
  void navigated(Frame& f, const Json& frame);
  void withinDocument(Frame& f, const Json& params);
  void lifecycle(Frame& f, const Json& params);
  void startedLoading(Frame& f);
  void stoppedLoading(Frame& f);
  void detached(Frame& f, const Json& params);
  // Names a window by its opening; true for a tab opened for a page's link.
  bool firstNavigation(Frame& f, const std::string& url);

  void askName(Frame& f);
  void askTree(const std::string& session, std::uint64_t gen);
  void namesAnswered(const std::string& session, std::uint64_t gen, const CdpReply& reply);
  // Everything waiting for the frame's name goes with the name as it is now.
  void nameKnown(Frame& f);
  // The frame tree's answer `upTo` (or a commit: kAll) tells `reported`, which may be the
  // owner's id when `toCheck`.
  void nameTold(Frame& f, std::uint64_t upTo, const std::string& reported, bool toCheck);
  // Takes each wait as far as what is known lets it; those with a verdict go.
  void settleNames(Frame& f);
  void settleOnce(Frame& f);
  // The next evaluation of the parent's frame elements' ids sent after now (its number), of
  // the frame's window.name.
  std::uint64_t askIds(Frame& parent, const std::string& session);
  std::uint64_t askRead(Frame& f);
  void sendIds(Frame& parent);
  void sendRead(Frame& f);
  void idsAnswered(const std::string& frameId, std::uint64_t gen, bool known, std::vector<NameCheck::Owner> owners);
  void readAnswered(const std::string& frameId, std::uint64_t gen, bool known, const std::string& name);
  // Whether the frame's owner element may be in the renderer of the session that reports it.
  bool ownerMayBeLocal(const Frame& f) const;
  // A record raised now for the frame waits for the answer due, if any, which the renderer of
  // owingSession(f) owes.
  bool nameDue(const Frame& f) const;
  const std::string& owingSession(const Frame& f) const;
  void waitForName(Frame& f, std::uint64_t seq);
  void askBody(Frame& f, Nav& n, std::uint64_t seq);
  void askForBody(Body& b, const std::string& session, const std::string& requestId);
  void askAgain(const Frame& f, Body& b, const std::string& requestId);
  void bodyAnswered(const std::string& requestId, const CdpReply& reply);
  void bodyCommitted(const Frame& f, const std::string& requestId);
  void lengthKnown(const Json& params);
  void bodyEnded(const std::string& requestId);
  void settleBody(const std::string& requestId);

  // Sends a command for a name; its reply tells that the browser has passed on everything sent
  // before it (passedOn()). A probe (a command the browser answers itself) is sent while a
  // record waits for a name whose question is not known to have been passed on.
  void request(const std::string& session, std::string_view method, Json params, CdpDispatch::ReplyHandler onReply);
  void passedOn(std::uint64_t upTo);
  void probe();
  // The name waits of these records ask anew: the question is the latest request.
  void reasked(Frame& f);

  // A navigation that starts keeps its record's place among the events going out.
  void reserve(Frame& f, Nav& n);
  void unreserve(Nav& n);
  void detailsLapsed(FrameRef ref, std::uint64_t seq);
  void announce(Frame& f, Nav& n);
  void raiseBeforeNavigate2(Frame& f, const std::string& url, Nav* n);
  void beginDownloadIfDue(Nav& n);
  void finish(Frame& f);
  void emit(EngineEvent::Kind kind, FrameRef frame = {}, std::string url = {});
  // Queues an event waiting for `waits`; one waiting for a name waits on the renderer of
  // `session`.
  std::uint64_t hold(EngineEvent&& e, unsigned waits, const std::string& session);
  Held* held(std::uint64_t object, std::uint64_t seq) { return order_.find(seq, FrameRef{object}); }
  NameHold* nameHold(std::uint64_t seq);
  void release(std::uint64_t object, std::uint64_t seq, unsigned waits) { order_.release(seq, FrameRef{object}, waits); }
  void flush() { order_.flush(); }
  void flushAll() { order_.flushAll(); }
  // The hold queue's hooks: an event going out, when a held one stops holding the rest, and
  // one that went before its details came.
  void sent(std::uint64_t seq, EngineEvent&& e);
  Clock::time_point deadline(const Held& h) const;
  void lapsed(FrameRef ref, std::uint64_t seq, unsigned waits);

  Sink sink_;
  Send send_;
  std::function<Clock::time_point()> now_;
  std::string topPage_;
  bool topClosed_ = false;
  std::unordered_map<std::string, Frame> frames_;
  std::unordered_map<std::string, Page> pages_;
  std::unordered_map<std::string, NameQueries> names_;
  std::deque<WindowOpen> windowOpens_;
  std::deque<std::string> newTabUrls_;  // navigations a page asked to open in a new tab or window
  UploadCaptures captures_;
  std::unordered_map<std::string, Body> bodies_;                  // by request id
  std::deque<std::pair<std::string, std::uint64_t>> lengths_;    // Content-Lengths told before their request
  std::deque<std::uint64_t> unstarted_;  // our Navigate2 calls the browser has not started yet
  // Events not yet raised, in the order they are due: each waits behind all before it.
  HoldQueue order_;
  std::unordered_map<std::uint64_t, NameHold> nameHolds_;  // by place
  std::unordered_map<std::string, Clock::time_point> heard_;  // when each session last spoke
  std::uint64_t requests_ = 0;  // requests for names sent (request()), and probes
  std::uint64_t passedOn_ = 0;  // the browser has passed on those up to this one
  bool probing_ = false;
  std::uint64_t nextRef_ = 1;
  std::uint64_t nextSerial_ = 1;
  bool topLoading_ = false;
  bool ended_ = false;
};

}  // namespace vl::iexplore
