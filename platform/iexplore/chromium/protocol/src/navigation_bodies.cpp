// What a navigation's request carried that its event left out: the body, asked for
// (Network.getRequestPostData) and completed with the files the page handed over once the
// request's Content-Length agrees (upload_body.h).
#include <algorithm>

#include "iexplore/upload_body.h"
#include "iexplore_chromium/navigation_tracker.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {
namespace {

// The Content-Length among a request's headers as sent.
std::optional<std::uint64_t> contentLength(const Json& headers) {
  if (!headers.is_object()) return std::nullopt;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.key().size() != 14 || !startsWithIgnoreCase(it.key(), "Content-Length") || !it.value().is_string()) continue;
    const std::string& v = it.value().get_ref<const std::string&>();
    if (v.empty() || v.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }
  return std::nullopt;
}

constexpr std::size_t kMaxEarlyLengths = 32;

}  // namespace

void NavigationTracker::askBody(Frame& f, Nav& n, std::uint64_t seq) {
  const std::string requestId = std::move(n.requestId);
  n.requestId.clear();
  n.bodyRequest = requestId;
  for (auto it = bodies_.begin(); it != bodies_.end();)
    it = held(it->second.object, it->second.seq) ? std::next(it) : bodies_.erase(it);
  Body& b = bodies_[requestId];
  b = Body{};
  b.object = f.ref.id;
  b.seq = seq;
  b.frame = f.id;
  b.contentType = n.contentType;
  b.uploads = std::move(n.uploads);
  n.uploads = {};
  auto early = std::find_if(lengths_.begin(), lengths_.end(), [&](const auto& l) { return l.first == requestId; });
  if (early != lengths_.end()) {
    b.contentLength = early->second;
    lengths_.erase(early);
  }
  askForBody(b, f.session, requestId);
}

void NavigationTracker::askForBody(Body& b, const std::string& session, const std::string& requestId) {
  b.askedIn = session;
  ++b.asking;
  send_(session, "Network.getRequestPostData", Json{{"requestId", requestId}},
        [this, requestId](const CdpReply& r) { bodyAnswered(requestId, r); });
}

// A frame's renderer knows the body of its navigation's request only once the document has
// committed, and in the renderer it has committed in (a frame that moved between processes
// leaves the first question unanswered): asked again there, once.
void NavigationTracker::askAgain(const Frame& f, Body& b, const std::string& requestId) {
  b.again = false;
  b.retried = true;
  askForBody(b, f.session, requestId);
}

void NavigationTracker::bodyCommitted(const Frame& f, const std::string& requestId) {
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) return;
  Body& b = it->second;
  b.committed = true;
  if (!b.reported && !b.retried && (b.again || f.session != b.askedIn)) askAgain(f, b, requestId);
}

void NavigationTracker::bodyAnswered(const std::string& requestId, const CdpReply& reply) {
  if (ended_) return;
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) return;
  Body& b = it->second;
  --b.asking;
  if (reply.ok) {
    if (!b.reported) {
      std::string body = json::text(reply.result, "postData");
      if (json::flag(reply.result, "base64Encoded")) body = decodeBase64(body).value_or(std::string());
      b.reported = std::move(body);
    }
    settleBody(requestId);
    return;
  }
  if (b.reported || b.asking > 0) return;  // answered, or still to be
  if (const Frame* f = find(b.frame); f && !f->top && !b.retried && !b.ended) {
    if (b.committed) {
      askAgain(*f, b, requestId);
    } else {
      b.again = true;
    }
    return;
  }
  // Nothing more to be had: the record keeps what the request event had.
  const std::uint64_t object = b.object, seq = b.seq;
  bodies_.erase(it);
  release(object, seq, kBody);
}

void NavigationTracker::lengthKnown(const Json& params) {
  const std::string requestId = json::text(params, "requestId");
  const std::optional<std::uint64_t> length = contentLength(json::objectAt(params, "headers"));
  if (requestId.empty() || !length) return;
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) {
    // Told before the request event (the two come in either order).
    lengths_.emplace_back(requestId, *length);
    if (lengths_.size() > kMaxEarlyLengths) lengths_.pop_front();
    return;
  }
  if (!it->second.contentLength) it->second.contentLength = length;  // a redirect's hops tell it again
  settleBody(requestId);
}

void NavigationTracker::bodyEnded(const std::string& requestId) {
  // The navigation is over: no Content-Length is to come, nor a commit to ask again after.
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) return;
  Body& b = it->second;
  b.ended = true;
  if (!b.reported && b.asking == 0) {
    const std::uint64_t object = b.object, seq = b.seq;
    bodies_.erase(it);
    release(object, seq, kBody);
    return;
  }
  settleBody(requestId);
}

void NavigationTracker::settleBody(const std::string& requestId) {
  auto it = bodies_.find(requestId);
  if (it == bodies_.end() || !it->second.reported) return;
  Body& b = it->second;
  Held* h = held(b.object, b.seq);
  if (!h) {
    bodies_.erase(it);
    return;
  }
  // Until the request's Content-Length is known the record would go with the body up to its
  // first missing file; with it, the files that fit are put in.
  const bool waiting = !b.contentLength && !b.ended && missesFiles(*b.reported, b.contentType);
  h->event.postData = waiting ? completeMultipart(*b.reported, b.contentType, {})
                              : completeUpload(ReportedBody{*b.reported, b.contentType, b.contentLength}, b.uploads);
  if (waiting) return;
  const std::uint64_t object = b.object, seq = b.seq;
  bodies_.erase(it);
  release(object, seq, kBody);
}

}  // namespace vl::iexplore
