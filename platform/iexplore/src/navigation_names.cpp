// Names: a frame's record carries the frame's own name, its browsing context's (window.name:
// what a target= reaches), as it stands when the navigation starts.
//
// The protocol's name (Page.getFrameTree, Page.frameNavigated) is that name but in one case:
// for a frame whose owner element is in the same renderer (a frame of its parent's site),
// Chromium gives the owner's id attribute when the frame's own name is empty, so that
// <iframe id="x"> comes out named "x". A frame of another site, in a renderer of its own, has
// no owner there and its name comes as it is. So a name reported for a frame whose owner may
// be local, and that is not empty, is checked before its records go: when the owner's id
// (DOM.getFrameOwner, DOM.describeNode) differs from it, it is the frame's own; when it is the
// same, the frame's window.name, read in an isolated world (which the page's script cannot
// reach), tells. Until the check answers, the frame goes by its best guess: the name reported,
// or what the last check made of the same report.
#include <algorithm>

#include "iexplore/navigation_tracker.h"
#include "json_util.h"

namespace vl::iexplore {
namespace {

// Where the frame's own name is read; created in a frame only when the owner's id is in doubt.
constexpr const char* kNamesWorld = "velloc-names";

struct TreeName {
  std::string name;
  bool ownerHere = false;  // its parent is in the same tree: its owner element is in that renderer
};

void collectNames(const Json& node, std::unordered_map<std::string, TreeName>& out, int depth, int maxDepth) {
  if (depth > maxDepth) return;
  const Json& frame = json::objectAt(node, "frame");
  if (std::string id = json::text(frame, "id"); !id.empty()) out[id] = TreeName{json::text(frame, "name"), depth > 0};
  if (const Json* children = json::member(node, "childFrames"); children && children->is_array())
    for (const Json& c : *children) collectNames(c, out, depth + 1, maxDepth);
}

// The id attribute among a DOM.describeNode node's attributes (name, value, name, value...).
std::string idAttribute(const Json& node) {
  const Json* attributes = json::member(node, "attributes");
  if (!attributes || !attributes->is_array()) return {};
  for (std::size_t i = 0; i + 1 < attributes->size(); i += 2) {
    const Json& name = (*attributes)[i];
    const Json& value = (*attributes)[i + 1];
    if (name.is_string() && name.get<std::string>() == "id" && value.is_string()) return value.get<std::string>();
  }
  return {};
}

}  // namespace

bool NavigationTracker::nameDue(const Frame& f) const { return !f.top && (f.nameGen != 0 || f.check.awaited != 0); }

const std::string& NavigationTracker::owingSession(const Frame& f) const {
  return f.nameGen != 0 ? f.nameSession : f.session;
}

void NavigationTracker::waitForName(Frame& f, std::uint64_t seq) {
  if (f.nameGen != 0) {
    f.waitingForName.push_back(NameWait{seq, false, f.nameGen});
  } else if (f.check.awaited != 0) {
    f.waitingForName.push_back(NameWait{seq, true, f.check.awaited});
  }
}

bool NavigationTracker::ownerMayBeLocal(const Frame& f) const {
  if (f.pageMain) return false;
  auto p = frames_.find(f.parent);
  // Not knowing where the parent is, the name is checked all the same.
  return p == frames_.end() || p->second.session.empty() || p->second.session == f.session;
}

void NavigationTracker::askName(Frame& f) {
  if (!send_ || f.pageMain || f.session.empty()) return;
  bool moved = false;
  if (f.nameGen != 0 && f.nameSession != f.session) {
    // Moved to another process while it waited: asked again there.
    f.nameGen = 0;
    moved = true;
  }
  NameQueries& q = names_[f.session];
  if (f.nameGen != 0 && f.nameGen > q.sent) return;  // the next request, sent after now, answers it
  if (f.nameGen == 0) q.waiting.push_back(f.id);
  f.nameSession = f.session;
  if (q.inFlight) {
    q.wanted = true;
    f.nameGen = q.sent + 1;
  } else {
    f.nameGen = ++q.sent;
    q.inFlight = true;
    askTree(f.session, q.sent);
  }
  if (!moved) return;
  // What waited for the old session's answer waits for the new one's.
  for (NameWait& w : f.waitingForName) {
    if (w.check) continue;
    w.gen = f.nameGen;
    if (Held* h = held(f.ref.id, w.seq)) h->session = f.session;
  }
}

void NavigationTracker::askTree(const std::string& session, std::uint64_t gen) {
  send_(session, "Page.getFrameTree", Json::object(),
        [this, session, gen](const CdpReply& r) { namesAnswered(session, gen, r); });
}

void NavigationTracker::namesAnswered(const std::string& session, std::uint64_t gen, const CdpReply& reply) {
  auto it = names_.find(session);
  if (ended_ || it == names_.end()) return;
  it->second.inFlight = false;
  heard_[session] = now_();
  std::unordered_map<std::string, TreeName> names;
  if (reply.ok) collectNames(json::objectAt(reply.result, "frameTree"), names, 0, kMaxFrameDepth);
  std::vector<std::string> answered;
  std::vector<std::pair<std::string, std::string>> toCheck;
  std::vector<std::string> still;
  std::vector<std::string> moved;
  for (const std::string& id : it->second.waiting) {
    Frame* f = find(id);
    if (!f || f->nameGen == 0 || f->nameSession != session) continue;
    if (auto n = names.find(id); n != names.end()) {
      if (n->second.ownerHere && !n->second.name.empty()) {
        toCheck.emplace_back(id, n->second.name);
      } else {
        f->name = n->second.name;
        answered.push_back(id);
      }
    } else if (reply.ok && f->session != session) {
      moved.push_back(id);  // gone to another process: asked there, or named by its commit
      continue;
    } else {
      answered.push_back(id);  // no answer: the name known
    }
    if (f->nameGen > gen) still.push_back(id);
  }
  it->second.waiting = std::move(still);
  const bool again = it->second.wanted && !it->second.waiting.empty();
  it->second.wanted = false;
  if (again) {
    it->second.inFlight = true;
    askTree(session, ++it->second.sent);
  }
  for (const std::string& id : answered)
    if (Frame* f = find(id)) nameKnown(*f, gen);
  for (const auto& [id, reported] : toCheck)
    if (Frame* f = find(id)) nameToCheck(*f, gen, reported);
  for (const std::string& id : moved)
    if (Frame* f = find(id)) askName(*f);
}

void NavigationTracker::nameKnown(Frame& f, std::uint64_t upTo) {
  // What waited for this answer (or an earlier one) goes with the name as it is now; with
  // kAll, whatever it waited for.
  if (f.nameGen <= upTo) f.nameGen = 0;
  if (upTo == kAll) f.check.awaited = 0;
  std::vector<NameWait> still;
  for (const NameWait& w : f.waitingForName) {
    if (upTo != kAll && (w.check || w.gen > upTo)) {
      still.push_back(w);
    } else if (Held* h = held(f.ref.id, w.seq)) {
      h->event.targetFrameName = f.name;
      h->waits &= ~kName;
    }
  }
  f.waitingForName = std::move(still);
  flush();
}

void NavigationTracker::nameToCheck(Frame& f, std::uint64_t upTo, const std::string& reported) {
  NameCheck& c = f.check;
  f.name = reported == c.lastReported ? c.lastName : reported;
  if (f.nameGen <= upTo) f.nameGen = 0;
  c.reported = reported;
  if (c.inFlight) {
    c.wanted = true;
    c.awaited = c.sent + 1;
  } else {
    sendCheck(f);
    c.awaited = c.sent;
  }
  for (NameWait& w : f.waitingForName) {
    if (w.check || w.gen > upTo) continue;
    w.check = true;
    w.gen = c.awaited;
    if (Held* h = held(f.ref.id, w.seq)) {
      h->event.targetFrameName = f.name;
      h->session = f.session;
    }
  }
}

void NavigationTracker::sendCheck(Frame& f) {
  NameCheck& c = f.check;
  const std::uint64_t gen = ++c.sent;
  c.inFlight = true;
  c.session = f.session;
  const std::string id = f.id;
  const std::string reported = c.reported;
  const std::string session = f.session;
  auto describe = [this, id, gen, reported, session](std::int64_t node) {
    send_(session, "DOM.describeNode", Json{{"backendNodeId", node}},
          [this, id, gen, reported, session](const CdpReply& r) { ownerDescribed(id, gen, reported, session, r); });
  };
  if (c.ownerNode != 0) {
    describe(c.ownerNode);
    return;
  }
  send_(session, "DOM.getFrameOwner", Json{{"frameId", id}}, [this, id, gen, reported, describe](const CdpReply& r) {
    Frame* f = find(id);
    double node = 0;
    if (ended_ || !f) return;
    if (!r.ok || !json::number(r.result, "backendNodeId", node) || node < 1) {
      checkAnswered(id, gen, reported, reported);
      return;
    }
    f->check.ownerNode = static_cast<std::int64_t>(node);
    describe(f->check.ownerNode);
  });
}

void NavigationTracker::ownerDescribed(const std::string& frameId, std::uint64_t gen, const std::string& reported,
                                       const std::string& session, const CdpReply& r) {
  if (ended_ || !find(frameId)) return;
  if (!r.ok || idAttribute(json::objectAt(r.result, "node")) != reported) {
    checkAnswered(frameId, gen, reported, reported);
    return;
  }
  // The owner's id, or a name the same as it: the frame's own window.name tells which.
  auto failed = [this, frameId, gen, reported] { checkAnswered(frameId, gen, reported, reported); };
  send_(session, "Page.createIsolatedWorld", Json{{"frameId", frameId}, {"worldName", kNamesWorld}},
        [this, frameId, gen, reported, session, failed](const CdpReply& world) {
          double context = 0;
          if (ended_ || !find(frameId)) return;
          if (!world.ok || !json::number(world.result, "executionContextId", context)) {
            failed();
            return;
          }
          send_(session, "Runtime.evaluate",
                Json{{"expression", "window.name"},
                     {"contextId", static_cast<std::int64_t>(context)},
                     {"returnByValue", true},
                     {"silent", true}},
                [this, frameId, gen, reported, failed](const CdpReply& value) {
                  const Json& result = json::objectAt(value.result, "result");
                  if (!value.ok || json::member(value.result, "exceptionDetails") ||
                      json::text(result, "type") != "string") {
                    failed();
                    return;
                  }
                  checkAnswered(frameId, gen, reported, json::text(result, "value"));
                });
        });
}

void NavigationTracker::checkAnswered(const std::string& frameId, std::uint64_t gen, const std::string& reported,
                                      const std::string& name) {
  Frame* f = ended_ ? nullptr : find(frameId);
  if (!f) return;
  NameCheck& c = f->check;
  if (!c.inFlight || gen != c.sent) return;  // one its session's end has let go of
  c.inFlight = false;
  c.lastReported = reported;
  c.lastName = name;
  heard_[c.session] = now_();
  // The latest question's answer is the frame's name; an older one's only names what asked it.
  if (c.awaited == gen) {
    f->name = name;
    c.awaited = 0;
  }
  std::vector<NameWait> still;
  for (const NameWait& w : f->waitingForName) {
    if (!w.check || w.gen > gen) {
      still.push_back(w);
    } else if (Held* h = held(f->ref.id, w.seq)) {
      h->event.targetFrameName = name;
      h->waits &= ~kName;
    }
  }
  f->waitingForName = std::move(still);
  if (c.wanted) {
    c.wanted = false;
    if (c.awaited > gen) sendCheck(*f);
  }
  flush();
}

void NavigationTracker::sessionGone(const std::string& sessionId) {
  captures_.sessionGone(sessionId);
  heard_.erase(sessionId);
  // Checks it owed are answered with what is known.
  for (auto& [id, f] : frames_) {
    if (!f.check.inFlight || f.check.session != sessionId) continue;
    f.check.inFlight = false;
    f.check.wanted = false;
    if (f.check.awaited != 0 || !f.waitingForName.empty()) nameKnown(f, kAll);
  }
  auto it = names_.find(sessionId);
  if (it == names_.end()) return;
  std::vector<std::string> waiting = std::move(it->second.waiting);
  names_.erase(it);
  for (const std::string& id : waiting)
    if (Frame* f = find(id); f && f->nameGen != 0) nameKnown(*f, kAll);
}

}  // namespace vl::iexplore
