// The browser's side of the debugging pipe, played by the fuzzer: arbitrary byte streams (the
// framing), and sequences of protocol messages for random sessions, targets and frames (the
// engine's session handling and the navigation tracker: tabs and windows, requested
// navigations, frame trees and the checks of frames' names, upload bodies and captures),
// interleaved with the client's own Navigate2 calls and the hold timer. No real browser:
// outgoing commands go nowhere, their replies are made up (frame trees, names worlds and what
// evaluations there gave, post data, errors).
//
// Invariants: nothing crashes; no object ever gets a DocumentComplete it was not owed (its
// BeforeNavigate2 count minus DocumentComplete count never goes below zero), no DownloadEnd
// without its DownloadBegin, no event for a frame the engine said was gone, none after Quit;
// and once the pipe ends, everything balances and Quit came exactly once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "iexplore_chromium/engine.h"

namespace {

using vl::iexplore::ChromiumEngine;
using vl::iexplore::CdpConnection;
using vl::iexplore::EngineListener;
using vl::iexplore::FrameRef;
using vl::iexplore::Json;

class Checker : public EngineListener {
 public:
  void onEvent(const vl::iexplore::EngineEvent& e) override {
    using Kind = vl::iexplore::EngineEvent::Kind;
    const FrameRef f = e.frame;
    switch (e.kind) {
      case Kind::BeforeNavigate2:
        live(f);
        ++pending_[f.id];
        break;
      case Kind::DocumentComplete:
        live(f);
        if (--pending_[f.id] < 0) __builtin_trap();
        break;
      case Kind::DownloadBegin:
        alive();
        ++downloads_;
        break;
      case Kind::DownloadEnd:
        alive();
        if (--downloads_ < 0) __builtin_trap();
        break;
      case Kind::Quit:
        alive();
        ++quits_;
        break;
      case Kind::FrameGone:
        live(f);
        if (f.isTopLevel()) __builtin_trap();
        if (pending_[f.id] != 0) __builtin_trap();  // its last event came before it went
        gone_.insert(f.id);
        break;
    }
  }
  void checkBalancedAndEnded() const {
    if (quits_ != 1 || downloads_ != 0) __builtin_trap();
    for (const auto& [id, n] : pending_)
      if (n != 0) __builtin_trap();
  }

 private:
  void alive() const {
    if (quits_ != 0) __builtin_trap();
  }
  void live(FrameRef f) const {
    alive();
    if (gone_.count(f.id)) __builtin_trap();
  }
  std::map<std::uint64_t, int> pending_;
  std::set<std::uint64_t> gone_;
  int downloads_ = 0;
  int quits_ = 0;
};

template <std::size_t N>
Json pick(FuzzedDataProvider& in, const char* const (&choices)[N]) {
  // Now and then a value of the wrong type, as a careless peer might send.
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return Json(7);
    case 1: return Json::array();
    default: return Json(choices[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)]);
  }
}

const char* const kFrames[] = {"T", "F1", "F2", "F3", "P1", "P2", ""};
const char* const kLoaders[] = {"L1", "L2", "L3", "L4", ""};
const char* const kSessions[] = {"S0", "S1", "S2", "S3", "S4"};
const char* const kNavTypes[] = {"differentDocument", "reload", "reloadBypassingCache", "historyDifferentDocument",
                                 "sameDocument", "historySameDocument", "restore", ""};
const char* const kUrls[] = {"http://a/", "http://a/#x", "about:blank", "http://b/\xED\x95\x9C", "", "data:,"};
const char* const kNames[] = {"", "same", "cross", "_blank", "myname"};
const char* const kTargetTypes[] = {"page", "iframe", "worker", "browser_ui"};
const char* const kReasonsAsked[] = {"reload", "metaTagRefresh", "scriptInitiated", "anchorClick", "formSubmissionPost",
                                     "initialFrameNavigation", ""};
const char* const kDispositions[] = {"currentTab", "newTab", "newWindow", "download", ""};
const char* const kContentTypes[] = {"multipart/form-data; boundary=B", "multipart/form-data",
                                     "application/x-www-form-urlencoded", "multipart/form-data; boundary=\"B\""};
const char* const kBodies[] = {
    "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n\r\n--B--\r\n",
    "--B\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nx\r\n--B\r\nContent-Disposition: form-data; "
    "name=\"f\"; filename=\"\"\r\n\r\n\r\n--B--\r\n",
    "--B\r\nContent-Disposition", "a=1", ""};
// What the capture's worlds hand over: a navigate event's files, a formdata event told of and
// read (or left to the navigate event), and what no world sends.
const char* const kCaptures[] = {
    R"({"url":"http://a/","utf8":true,"files":[{"size":2,"bytes":"aGk=","field":"f","name":"a","type":""}]})",
    R"({"url":"http://b/","files":[{"size":9,"bytes":"AA==","field":"f","name":"a"}]})",
    R"({"formdata":1})",
    R"({"formdata":1,"utf8":false,"files":[{"size":2,"bytes":"aGk=","field":"f","name":"a","type":""}]})",
    R"({"formdata":2,"files":null})",
    R"({"files":[{"size":1}]})",
    "[]",
    "nonsense"};
const char* const kContentLengths[] = {"88", "0", "x", "99999999999999999999"};
const char* const kLifecycle[] = {"load", "init", "DOMContentLoaded"};
const char* const kReasons[] = {"remove", "swap"};
const char* const kWithin[] = {"fragment", "historyApi", "other"};
const char* const kResourceTypes[] = {"Document", "Other", "Image"};
const char* const kBase64[] = {"cT0x", "AAEC/w==", "!!", "YQ", ""};

Json message(FuzzedDataProvider& in) {
  const bool browserLevel = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  const Json session = browserLevel ? Json() : pick(in, kSessions);
  Json p = Json::object();
  std::string method;
  switch (in.ConsumeIntegralInRange<int>(0, 16)) {
    case 0: {
      method = "Target.attachedToTarget";
      Json info{{"targetId", pick(in, kFrames)}, {"type", pick(in, kTargetTypes)}};
      if (in.ConsumeBool()) info["openerId"] = pick(in, kFrames);
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) info["subtype"] = "prerender";
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) info["url"] = "devtools://devtools/x";
      p = {{"sessionId", pick(in, kSessions)}, {"targetInfo", info}, {"waitingForDebugger", in.ConsumeBool()}};
      break;
    }
    case 1:
      method = "Target.detachedFromTarget";
      p = {{"sessionId", pick(in, kSessions)}, {"targetId", pick(in, kFrames)}};
      break;
    case 2:
      method = "Page.frameAttached";
      p = {{"frameId", pick(in, kFrames)}, {"parentFrameId", pick(in, kFrames)}};
      break;
    case 3:
      method = "Page.frameDetached";
      p = {{"frameId", pick(in, kFrames)}, {"reason", pick(in, kReasons)}};
      break;
    case 4:
      method = "Page.frameStartedNavigating";
      p = {{"frameId", pick(in, kFrames)}, {"url", pick(in, kUrls)}, {"loaderId", pick(in, kLoaders)},
           {"navigationType", pick(in, kNavTypes)}};
      break;
    case 5: {
      method = "Page.frameNavigated";
      Json f{{"id", pick(in, kFrames)}, {"loaderId", pick(in, kLoaders)}, {"url", pick(in, kUrls)}};
      if (in.ConsumeBool()) f["name"] = pick(in, kNames);
      if (in.ConsumeBool()) f["parentId"] = pick(in, kFrames);
      if (in.ConsumeBool()) f["unreachableUrl"] = pick(in, kUrls);
      p = {{"frame", f}};
      break;
    }
    case 6:
      method = "Page.navigatedWithinDocument";
      p = {{"frameId", pick(in, kFrames)}, {"url", pick(in, kUrls)}, {"navigationType", pick(in, kWithin)}};
      break;
    case 7:
      method = "Page.lifecycleEvent";
      p = {{"frameId", pick(in, kFrames)}, {"loaderId", pick(in, kLoaders)}, {"name", pick(in, kLifecycle)}};
      break;
    case 8:
      method = in.ConsumeBool() ? "Page.frameStartedLoading" : "Page.frameStoppedLoading";
      p = {{"frameId", pick(in, kFrames)}};
      break;
    case 9:
      method = "Page.windowOpen";
      p = {{"url", pick(in, kUrls)}, {"windowName", pick(in, kNames)}};
      break;
    case 10: {
      method = "Network.requestWillBeSent";
      Json req{{"url", pick(in, kUrls)}, {"headers", {{"Content-Type", pick(in, kContentTypes)}, {"User-Agent", "u"}}}};
      if (in.ConsumeBool()) {
        req["hasPostData"] = true;
        // Without entries the body is asked for (a body with file parts).
        if (in.ConsumeBool())
          req["postDataEntries"] = Json::array({{{"bytes", pick(in, kBase64)}}, {{"bytes", pick(in, kBase64)}}});
      }
      p = {{"requestId", pick(in, kLoaders)}, {"frameId", pick(in, kFrames)}, {"loaderId", pick(in, kLoaders)},
           {"type", pick(in, kResourceTypes)}, {"request", req}};
      if (in.ConsumeIntegralInRange<int>(0, 3) == 0) p["redirectResponse"] = Json::object();
      break;
    }
    case 11:
      method = "Inspector.targetCrashed";
      break;
    case 13:
      method = "Page.frameRequestedNavigation";
      p = {{"frameId", pick(in, kFrames)}, {"reason", pick(in, kReasonsAsked)}, {"url", pick(in, kUrls)},
           {"disposition", pick(in, kDispositions)}};
      break;
    case 14:
      switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
          method = "Runtime.executionContextCreated";
          p = {{"context", {{"id", in.ConsumeIntegralInRange<int>(1, 3)}, {"name", in.ConsumeBool() ? "velloc" : ""},
                            {"auxData", {{"frameId", pick(in, kFrames)}}}}}};
          break;
        case 1:
          method = in.ConsumeBool() ? "Runtime.executionContextDestroyed" : "Runtime.executionContextsCleared";
          p = {{"executionContextId", in.ConsumeIntegralInRange<int>(1, 3)}};
          break;
        case 2:
          method = "Network.requestWillBeSentExtraInfo";
          p = {{"requestId", pick(in, kLoaders)}, {"headers", {{"Content-Length", pick(in, kContentLengths)}}}};
          break;
        default:
          method = "Runtime.bindingCalled";
          p = {{"name", in.ConsumeBool() ? Json("__vellocUpload") : pick(in, kNames)}, {"payload", pick(in, kCaptures)},
               {"executionContextId", in.ConsumeIntegralInRange<int>(1, 3)}};
          break;
      }
      break;
    case 15: {
      // A reply to one of the commands the engine sent (their ids count up from 1).
      Json reply{{"id", in.ConsumeIntegralInRange<int>(1, 80)}};
      if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        reply["error"] = {{"code", -32000}, {"message", "No target"}};
      } else {
        Json result = Json::object();
        if (in.ConsumeBool()) result["loaderId"] = pick(in, kLoaders);
        if (in.ConsumeBool()) result["errorText"] = "net::ERR_ABORTED";
        if (in.ConsumeBool()) {
          // A frame tree: the page's frame and some of the others, named, one level down or two.
          Json children = Json::array();
          for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
            Json child{{"frame", {{"id", pick(in, kFrames)}, {"name", pick(in, kNames)}}}};
            if (in.ConsumeBool()) child["childFrames"] = Json::array({{{"frame", {{"id", pick(in, kFrames)}}}}});
            children.push_back(child);
          }
          result["frameTree"] = {{"frame", {{"id", pick(in, kFrames)}}}, {"childFrames", children}};
        }
        if (in.ConsumeBool()) {
          result["postData"] = pick(in, kBodies);
          result["base64Encoded"] = in.ConsumeIntegralInRange<int>(0, 3) == 0;
        }
        // A names world made, and what an evaluation there gave: a frame's window.name, or
        // the ids of a document's frame elements.
        if (in.ConsumeBool()) result["executionContextId"] = in.ConsumeIntegralInRange<int>(0, 3);
        if (in.ConsumeBool()) {
          Json value = pick(in, kNames);
          if (in.ConsumeBool()) value = Json::array({pick(in, kNames), pick(in, kNames)});
          result["result"] = {{"type", value.is_array() ? "object" : "string"}, {"value", value}};
          if (in.ConsumeIntegralInRange<int>(0, 7) == 0) result["exceptionDetails"] = Json::object();
        }
        reply["result"] = result;
      }
      if (!session.is_null()) reply["sessionId"] = session;
      return reply;
    }
    default:
      method = "Network.dataReceived";  // one the engine filters out
      break;
  }
  Json m{{"method", method}, {"params", p}};
  if (!session.is_null()) m["sessionId"] = session;
  return m;
}

// Feeds bytes in chunks of sizes the input chooses.
void feedChunked(FuzzedDataProvider& in, CdpConnection& conn, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
    conn.feed(std::string_view(bytes).substr(at, n));
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ChromiumEngine engine(std::make_unique<CdpConnection>([](std::string_view) { return true; }));
  CdpConnection& conn = engine.connection();
  Checker checker;

  if (in.ConsumeIntegralInRange<int>(0, 4) == 0) {
    // Framing alone: whatever bytes, in whatever pieces.
    conn.setMaxFrameBytes(in.ConsumeIntegralInRange<std::size_t>(16, 4096));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    FuzzedDataProvider chunks(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    feedChunked(chunks, conn, rest);
  } else {
    // Most runs start as a real browser would: the first page attached in a session of its own.
    if (in.ConsumeBool()) {
      conn.feed(Json{{"method", "Target.attachedToTarget"},
                     {"params", {{"sessionId", "S0"}, {"targetInfo", {{"targetId", "T"}, {"type", "page"}}}}}}
                    .dump() +
                std::string(1, '\0'));
    }
    while (in.remaining_bytes() > 0) {
      switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0: {
          const Json url = pick(in, kUrls);
          engine.navigate(url.is_string() ? url.get<std::string>() : std::string("x"));
          break;
        }
        case 3:
          engine.onTimer();  // nothing is due yet: nothing may go early
          break;
        case 1:
          engine.deliverEvents(checker);
          break;
        case 2:
          // Garbage between good frames.
          conn.feed(in.ConsumeRandomLengthString(64) + std::string(1, '\0'));
          break;
        default: {
          Json m = message(in);
          feedChunked(in, conn, m.dump() + std::string(1, '\0'));
          break;
        }
      }
    }
  }
  engine.deliverEvents(checker);
  conn.feedEof();
  engine.deliverEvents(checker);
  checker.checkBalancedAndEnded();
  if (engine.navigate("http://after/") || engine.hasEvents()) __builtin_trap();
  return 0;
}
