// Names: a frame's record carries the frame's own name, its browsing context's (window.name:
// what a target= reaches), as it stands when the navigation starts.
//
// The protocol's name (Page.getFrameTree, Page.frameNavigated) is that name but in one case:
// for a frame whose owner element is in the same renderer (a frame of its parent's site),
// Chromium gives the owner's id attribute when the frame's own name is empty, so that
// <iframe id="x"> comes out named "x". A frame of another site, in a renderer of its own, has
// no owner there and its name comes as it is. So a name reported for a frame whose owner may
// be local, and that is not empty, is checked before its records go: when no frame element of
// the parent's document has it for its id, it is the frame's own; when one has, the frame's
// window.name tells. Both are read in an isolated world of the document (which the page's
// script cannot reach). The parent's ids are asked when the navigation starts, beside the
// frame tree, one evaluation for all of its frames that start meanwhile, so that a page
// starting a thousand frames asks its busy renderer a few times and not a thousand. Frame
// elements inside shadow trees are not seen by it: such a frame with an id and no name is
// taken by the id. Until the check answers, the frame goes by its best guess: the name
// reported, or what the last check made of the same report, or none once the parent's ids show
// that only frame elements without a name attribute have the reported one.
#include <algorithm>

#include "iexplore_chromium/navigation_tracker.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {
namespace {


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

// Evaluations of a document's frame elements' ids sent at most this often while more are asked
// for.
constexpr std::chrono::milliseconds kIdsSpacing{200};

}  // namespace

const char* NavigationTracker::ownerIdsExpression() {
  return "Array.from(document.querySelectorAll('iframe[id],frame[id],object[id],embed[id],fencedframe[id]'),"
         " function (e) { return [e.id, (e.getAttribute('name') || '') !== '']; })"
         ".filter(function (o) { return o[0] !== ''; })";
}

bool NavigationTracker::nameDue(const Frame& f) const { return !f.top && f.question.has_value(); }

const std::string& NavigationTracker::owingSession(const Frame& f) const {
  return f.question && f.question->tree != 0 ? f.nameSession : f.session;
}

void NavigationTracker::waitForName(Frame& f, std::uint64_t seq) {
  if (!f.question) return;
  NameWait w = *f.question;
  w.seq = seq;
  f.waitingForName.push_back(std::move(w));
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
  std::uint64_t send = 0;
  if (f.nameGen == 0 || f.nameGen <= q.sent) {  // else the next request, sent after now, answers it
    if (f.nameGen == 0) q.waiting.push_back(f.id);
    f.nameSession = f.session;
    if (q.inFlight) {
      q.wanted = true;
      f.nameGen = q.sent + 1;
    } else {
      f.nameGen = send = ++q.sent;
      q.inFlight = true;
    }
  }
  if (moved) {
    // What waited for the old session's answer waits for the new one's.
    for (NameWait& w : f.waitingForName) {
      if (w.tree == 0) continue;
      w.tree = f.nameGen;
      if (NameHold* h = held(f.ref.id, w.seq) ? nameHold(w.seq) : nullptr) h->session = f.session;
    }
  }
  // What is asked is set out first: an answer may come at once (a connection that has ended).
  // The parent's ids of frame elements are asked beside the name, so that the answer to
  // whether the name is the frame's own comes with it.
  f.question = NameWait{0, f.nameGen, f.parent, 0, 0, false, {}};
  const std::string id = f.id;
  const std::string session = f.session;
  if (Frame* p = find(f.parent); p && ownerMayBeLocal(f)) {
    const std::uint64_t owner = askIds(*p, session);
    if (Frame* again = find(id); again && again->question) again->question->owner = owner;
  }
  if (send != 0) askTree(session, send);
}

void NavigationTracker::askTree(const std::string& session, std::uint64_t gen) {
  request(session, "Page.getFrameTree", Json::object(),
        [this, session, gen](const CdpReply& r) { namesAnswered(session, gen, r); });
}

void NavigationTracker::namesAnswered(const std::string& session, std::uint64_t gen, const CdpReply& reply) {
  auto it = names_.find(session);
  if (ended_ || it == names_.end()) return;
  it->second.inFlight = false;
  heard_[session] = now_();
  std::unordered_map<std::string, TreeName> names;
  if (reply.ok) collectNames(json::objectAt(reply.result, "frameTree"), names, 0, kMaxFrameDepth);
  std::vector<std::pair<std::string, TreeName>> answered;
  std::vector<std::string> still;
  std::vector<std::string> moved;
  for (const std::string& id : it->second.waiting) {
    Frame* f = find(id);
    if (!f || f->nameGen == 0 || f->nameSession != session) continue;
    if (auto n = names.find(id); n != names.end()) {
      answered.emplace_back(id, n->second);
    } else if (reply.ok && f->session != session) {
      moved.push_back(id);  // gone to another process: asked there, or named by its commit
      continue;
    } else {
      answered.emplace_back(id, TreeName{f->name, false});  // no answer: the name known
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
  for (const auto& [id, n] : answered)
    if (Frame* f = find(id)) nameTold(*f, gen, n.name, n.ownerHere && !n.name.empty());
  for (const std::string& id : moved)
    if (Frame* f = find(id)) askName(*f);
}

void NavigationTracker::nameKnown(Frame& f) {
  f.nameGen = 0;
  f.question.reset();
  for (const NameWait& w : f.waitingForName) {
    if (Held* h = held(f.ref.id, w.seq)) {
      h->event.targetFrameName = f.name;
      h->waits &= ~kName;
    }
  }
  f.waitingForName.clear();
  flush();
}

void NavigationTracker::nameTold(Frame& f, std::uint64_t upTo, const std::string& reported, bool toCheck) {
  const bool outer = !f.settling;
  f.settling = true;  // what answers at once meanwhile settles after
  const std::uint64_t before = requests_;
  if (f.nameGen != 0 && f.nameGen <= upTo) f.nameGen = 0;
  f.name = toCheck && reported == f.check.lastReported ? f.check.lastName : reported;
  std::uint64_t owner = 0;
  Frame* parent = find(f.parent);
  auto tell = [&](NameWait& w) {
    w.tree = 0;
    w.reported = reported;
    w.toCheck = toCheck;
    w.read = 0;
    if (toCheck && (w.owner == 0 || w.parent != f.parent) && parent) {
      w.parent = f.parent;
      w.owner = owner != 0 ? owner : (owner = askIds(*parent, f.session));
    }
  };
  for (NameWait& w : f.waitingForName) {
    if (w.tree == 0 || w.tree > upTo) continue;
    tell(w);
    if (Held* h = held(f.ref.id, w.seq)) {
      h->event.targetFrameName = f.name;
      if (NameHold* n = nameHold(w.seq)) n->session = f.session;
    }
  }
  // A commit tells what a record raised from now on waits for.
  if (f.question && (upTo == kAll || (f.question->tree != 0 && f.question->tree <= upTo))) {
    if (upTo == kAll) f.question->owner = 0;
    tell(*f.question);
  }
  if (outer) {
    f.settling = false;
    settleNames(f);
  } else {
    f.settleAgain = true;
  }
  if (requests_ != before) reasked(f);
}

void NavigationTracker::settleNames(Frame& f) {
  // An answer that comes at once (a connection that has ended) settles again once this is done.
  if (f.settling) {
    f.settleAgain = true;
    return;
  }
  f.settling = true;
  do {
    f.settleAgain = false;
    settleOnce(f);
  } while (f.settleAgain);
  f.settling = false;
}

void NavigationTracker::settleOnce(Frame& f) {
  const std::uint64_t before = requests_;
  NameCheck& c = f.check;
  std::uint64_t read = 0;  // asked once for all that need it now
  std::optional<std::string> guess;  // a verdict's name until the read answers
  // The verdict on a wait's name, once everything it needs is known.
  auto verdict = [&](NameWait& w) -> std::optional<std::string> {
    if (w.tree != 0) return std::nullopt;
    if (!w.toCheck) return w.reported;
    const Frame* p = w.owner != 0 ? find(w.parent) : nullptr;
    if (p && p->check.ids.answered < w.owner) return std::nullopt;
    const std::vector<NameCheck::Owner>* owners = p && p->check.idsKnown ? &p->check.owners : nullptr;
    auto hasIt = [&](const NameCheck::Owner& o) { return o.id == w.reported; };
    if (owners && std::none_of(owners->begin(), owners->end(), hasIt)) return w.reported;
    // A frame element's id, or a name the same as one (or the ids not known): the frame's own
    // window.name tells.
    if (w.read == 0) w.read = read != 0 ? read : (read = askRead(f));
    // Unread (a renderer that does not answer in time, a document going as it is read), the
    // likelier name: none when only frame elements without a name attribute have that id.
    const bool byId = owners && std::none_of(owners->begin(), owners->end(),
                                             [&](const NameCheck::Owner& o) { return hasIt(o) && o.named; });
    if (c.read.answered < w.read) {
      if (byId) guess = std::string();
      return std::nullopt;
    }
    if (c.readKnown) return c.windowName;
    return byId ? std::string() : w.reported;
  };
  std::vector<NameWait> still;
  for (NameWait& w : f.waitingForName) {
    guess.reset();
    const std::optional<std::string> name = verdict(w);
    if (!name) {
      if (Held* h = guess ? held(f.ref.id, w.seq) : nullptr) h->event.targetFrameName = *guess;
      still.push_back(std::move(w));
      continue;
    }
    if (w.toCheck) {
      c.lastReported = w.reported;
      c.lastName = *name;
    }
    if (!f.question) f.name = *name;
    if (Held* h = held(f.ref.id, w.seq)) {
      h->event.targetFrameName = *name;
      h->waits &= ~kName;
    }
  }
  f.waitingForName = std::move(still);
  if (f.question) {
    guess.reset();
    if (const std::optional<std::string> name = verdict(*f.question)) {
      if (f.question->toCheck) {
        c.lastReported = f.question->reported;
        c.lastName = *name;
      }
      f.name = *name;
      f.question.reset();
    } else if (guess) {
      f.name = *guess;
    }
  }
  if (requests_ != before) reasked(f);
  flush();
}

std::uint64_t NavigationTracker::askIds(Frame& parent, const std::string& session) {
  // An evaluation in flight may predate the frame's own element: one sent from now on answers.
  // A busy renderer answers them in turn seconds later: a new one goes every kIdsSpacing while
  // frames keep starting, so that a frame is not left to wait for the one after the next.
  Asked& a = parent.check.ids;
  a.session = session;
  if (a.inFlight == 0 || now_() - a.lastSent >= kIdsSpacing) {
    sendIds(parent);
    return a.sent;
  }
  a.wanted = true;
  return a.sent + 1;
}

std::uint64_t NavigationTracker::askRead(Frame& f) {
  Asked& a = f.check.read;
  if (a.inFlight) {
    a.wanted = true;
    return a.sent + 1;
  }
  a.session = f.session;
  sendRead(f);
  return a.sent;
}

void NavigationTracker::sendIds(Frame& parent) {
  NameCheck& c = parent.check;
  const std::uint64_t gen = ++c.ids.sent;
  ++c.ids.inFlight;
  c.ids.wanted = false;
  c.ids.lastSent = now_();
  const std::string id = parent.id;
  const std::string session = c.ids.session;
  auto evaluate = [this, id, gen, session](std::int64_t context) {
    request(session, "Runtime.evaluate",
          Json{{"expression", ownerIdsExpression()}, {"contextId", context}, {"returnByValue", true}, {"silent", true}},
          [this, id, gen](const CdpReply& r) {
            const Json* value = json::member(json::objectAt(r.result, "result"), "value");
            std::vector<NameCheck::Owner> owners;
            bool known = r.ok && !json::member(r.result, "exceptionDetails") && value && value->is_array();
            if (known)
              for (const Json& v : *value)
                if (v.is_array() && v.size() == 2 && v[0].is_string() && v[1].is_boolean())
                  owners.push_back({v[0].get<std::string>(), v[1].get<bool>()});
            idsAnswered(id, gen, known, std::move(owners));
          });
  };
  if (c.context != 0 && c.contextSession == session) {
    evaluate(c.context);
    return;
  }
  request(session, "Page.createIsolatedWorld", Json{{"frameId", id}, {"worldName", kNamesWorld}},
        [this, id, gen, session, evaluate](const CdpReply& world) {
          Frame* p = ended_ ? nullptr : find(id);
          double context = 0;
          if (!p) return;
          if (!world.ok || !json::number(world.result, "executionContextId", context)) {
            idsAnswered(id, gen, false, {});
            return;
          }
          p->check.context = static_cast<std::int64_t>(context);
          p->check.contextSession = session;
          evaluate(p->check.context);
        });
}

void NavigationTracker::sendRead(Frame& f) {
  Asked& a = f.check.read;
  const std::uint64_t gen = ++a.sent;
  a.inFlight = 1;
  const std::string id = f.id;
  const std::string session = a.session;
  request(session, "Page.createIsolatedWorld", Json{{"frameId", id}, {"worldName", kNamesWorld}},
        [this, id, gen, session](const CdpReply& world) {
          double context = 0;
          if (!world.ok || !json::number(world.result, "executionContextId", context)) {
            readAnswered(id, gen, false, {});
            return;
          }
          request(session, "Runtime.evaluate",
                Json{{"expression", "window.name"},
                     {"contextId", static_cast<std::int64_t>(context)},
                     {"returnByValue", true},
                     {"silent", true}},
                [this, id, gen](const CdpReply& value) {
                  const Json& result = json::objectAt(value.result, "result");
                  const bool known = value.ok && !json::member(value.result, "exceptionDetails") &&
                                     json::text(result, "type") == "string";
                  readAnswered(id, gen, known, known ? json::text(result, "value") : std::string());
                });
        });
}

void NavigationTracker::idsAnswered(const std::string& frameId, std::uint64_t gen, bool known,
                                    std::vector<NameCheck::Owner> owners) {
  Frame* p = ended_ ? nullptr : find(frameId);
  if (!p) return;
  NameCheck& c = p->check;
  if (c.ids.inFlight == 0) return;  // one its session's end let go of
  --c.ids.inFlight;
  if (gen <= c.ids.answered) return;  // a later one told already
  c.ids.answered = gen;
  c.idsKnown = known;
  c.owners = std::move(owners);
  if (!known) c.context = 0;  // its document gone, perhaps: a world is made afresh next time
  heard_[c.ids.session] = now_();
  if (c.ids.wanted) sendIds(*p);
  std::vector<std::string> children;
  for (const auto& [id, f] : frames_)
    if (f.parent == frameId && (!f.waitingForName.empty() || f.question)) children.push_back(id);
  for (const std::string& id : children)
    if (Frame* f = find(id)) settleNames(*f);
}

void NavigationTracker::readAnswered(const std::string& frameId, std::uint64_t gen, bool known,
                                     const std::string& name) {
  Frame* f = ended_ ? nullptr : find(frameId);
  if (!f) return;
  Asked& a = f->check.read;
  if (a.inFlight == 0 || a.sent != gen) return;
  a.inFlight = 0;
  a.answered = gen;
  f->check.readKnown = known;
  f->check.windowName = name;
  heard_[a.session] = now_();
  if (a.wanted) {
    a.wanted = false;
    a.session = f->session;
    sendRead(*f);
  }
  settleNames(*f);
}

void NavigationTracker::sessionGone(const std::string& sessionId) {
  captures_.sessionGone(sessionId);
  heard_.erase(sessionId);
  // What it owed of the frames' checks is given up: what waits goes with the names known.
  for (auto& [id, f] : frames_) {
    bool gaveUp = false;
    for (Asked* a : {&f.check.ids, &f.check.read}) {
      if (a->inFlight == 0 || a->session != sessionId) continue;
      a->inFlight = 0;
      a->wanted = false;
      a->answered = a->sent;
      gaveUp = true;
    }
    if (!gaveUp) continue;
    f.check.context = 0;
    std::vector<std::string> children;
    for (const auto& [cid, c] : frames_)
      if ((cid == id || c.parent == id) && (!c.waitingForName.empty() || c.question)) children.push_back(cid);
    for (const std::string& cid : children)
      if (Frame* c = find(cid)) nameKnown(*c);
  }
  auto it = names_.find(sessionId);
  if (it == names_.end()) return;
  std::vector<std::string> waiting = std::move(it->second.waiting);
  names_.erase(it);
  for (const std::string& id : waiting)
    if (Frame* f = find(id); f && f->nameGen != 0) nameKnown(*f);
}

}  // namespace vl::iexplore
