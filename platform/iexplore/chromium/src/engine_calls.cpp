// What the Chromium engine is asked to do: the automation object's calls, the window's
// operations, and the protocol commands its tests send.
#include <algorithm>
#include <memory>

#include "iexplore_chromium/engine.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {
namespace {

int toInt(const Json& object, const char* key) {
  double v = 0;
  if (!json::number(object, key, v)) return 0;
  return static_cast<int>(v);
}

WindowBounds boundsOf(const Json& result) {
  const Json& b = json::objectAt(result, "bounds");
  WindowBounds out;
  out.left = toInt(b, "left");
  out.top = toInt(b, "top");
  out.width = toInt(b, "width");
  out.height = toInt(b, "height");
  out.state = json::text(b, "windowState");
  return out;
}

// The viewport's size in a Page.getLayoutMetrics answer.
std::pair<int, int> viewportOf(const Json& result) {
  const Json& v = json::objectAt(result, "cssLayoutViewport");
  return std::make_pair(toInt(v, "clientWidth"), toInt(v, "clientHeight"));
}

}  // namespace

bool ChromiumEngine::navigate(std::string_view urlOrPath) {
  if (!windowExists() || !topAlive_) return false;
  const std::string url = navigableUrl(urlOrPath);
  const std::uint64_t serial = tracker_.clientNavigate(url);
  if (serial == 0) return false;
  connection_->send("Page.navigate", Json{{"url", url}}, topSession_,
                    [this, serial](const CdpReply& reply) { tracker_.clientNavigateReply(serial, reply); });
  return true;
}

bool ChromiumEngine::pageCall(std::string_view method, Json params) {
  if (ended() || !topAlive_ || connection_->closed()) return false;
  return connection_->call(method, std::move(params), topSession_, callTimeout_).ok;
}

bool ChromiumEngine::goBack() { return pageCall("Runtime.evaluate", Json{{"expression", "history.back()"}}); }

bool ChromiumEngine::goForward() { return pageCall("Runtime.evaluate", Json{{"expression", "history.forward()"}}); }

bool ChromiumEngine::reload() { return pageCall("Page.reload", Json::object()); }

bool ChromiumEngine::stop() { return pageCall("Page.stopLoading", Json::object()); }

bool ChromiumEngine::close() {
  // The one way the automation client asks the browser itself to close.
  if (ended()) return true;
  if (connection_->closed()) return false;
  return connection_->call("Browser.close", Json::object(), {}, callTimeout_).ok;
}

void ChromiumEngine::settleWindowOperations() {
  if (windowOperations_ > 0) waitFor([this] { return windowOperations_ == 0; }, callTimeout_);
}

std::optional<WindowBounds> ChromiumEngine::windowBounds() {
  if (!windowExists()) return std::nullopt;
  settleWindowOperations();
  CdpReply r = connection_->call("Browser.getWindowForTarget", Json{{"targetId", windowTarget()}}, {}, callTimeout_);
  if (!r.ok) return std::nullopt;
  return boundsOf(r.result);
}

bool ChromiumEngine::showNormal() {
  if (!windowExists()) return false;
  const std::string target = windowTarget();
  ++windowOperations_;
  connection_->send("Browser.getWindowForTarget", Json{{"targetId", target}}, {}, [this, target](const CdpReply& w) {
    const Json* id = json::member(w.result, "windowId");
    if (!w.ok || !id || !id->is_number_integer()) {
      --windowOperations_;
      return;
    }
    connection_->send("Browser.setWindowBounds", Json{{"windowId", *id}, {"bounds", Json{{"windowState", "normal"}}}},
                      {}, [this](const CdpReply&) { --windowOperations_; });
    // Shown normally is also shown in front, with the page's tab the active one.
    connection_->send("Page.bringToFront", Json::object(), sessionOf(target));
  });
  return true;
}

bool ChromiumEngine::moveWindow(int left, int top, int width, int height) {
  if (!windowExists()) return false;
  settleWindowOperations();
  const CdpReply w = connection_->call("Browser.getWindowForTarget", Json{{"targetId", windowTarget()}}, {}, callTimeout_);
  const Json* id = json::member(w.result, "windowId");
  if (!w.ok || !id || !id->is_number_integer()) return false;
  const Json bounds{{"left", left}, {"top", top}, {"width", width}, {"height", height}};
  return connection_->call("Browser.setWindowBounds", Json{{"windowId", *id}, {"bounds", bounds}}, {}, callTimeout_).ok;
}

bool ChromiumEngine::clickInWindow(int x, int y) {
  if (!windowExists()) return false;
  const std::string target = windowTarget();
  // Both sizes are asked at once; the click goes when the second answer is in.
  struct Sizes {
    std::optional<WindowBounds> window;
    std::optional<std::pair<int, int>> viewport;
    int answers = 0;
  };
  auto sizes = std::make_shared<Sizes>();
  auto land = [this, sizes, target, x, y] {
    if (++sizes->answers < 2 || !windowExists()) return;
    int vx = x, vy = y;
    if (sizes->window && sizes->viewport && sizes->viewport->first > 0 && sizes->viewport->second > 0) {
      const int ww = sizes->window->width, wh = sizes->window->height;
      const auto [cw, ch] = *sizes->viewport;
      const int side = std::max(0, (ww - cw) / 2);
      const int top = std::max(0, (wh - ch) - side);
      vx = std::clamp(x - side, 0, cw - 1);
      vy = std::clamp(y - top, 0, ch - 1);
    }
    dispatchClick(sessionOf(target), vx, vy);
  };
  connection_->send("Browser.getWindowForTarget", Json{{"targetId", target}}, {}, [sizes, land](const CdpReply& r) {
    if (r.ok) sizes->window = boundsOf(r.result);
    land();
  });
  connection_->send("Page.getLayoutMetrics", Json::object(), sessionOf(target), [sizes, land](const CdpReply& r) {
    if (r.ok) sizes->viewport = viewportOf(r.result);
    land();
  });
  return true;
}

bool ChromiumEngine::hideScrollBars() {
  if (!windowExists()) return false;
  connection_->send("Emulation.setScrollbarsHidden", Json{{"hidden", true}}, sessionOf(windowTarget()));
  return true;
}

bool ChromiumEngine::click(int x, int y) {
  if (!windowExists()) return false;
  dispatchClick(sessionOf(windowTarget()), x, y);
  return true;
}

void ChromiumEngine::dispatchClick(const std::string& session, int x, int y) {
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    connection_->send("Input.dispatchMouseEvent",
                      Json{{"type", type}, {"x", x}, {"y", y}, {"button", "left"},
                           {"buttons", std::string_view(type) == "mousePressed" ? 1 : 0}, {"clickCount", 1}},
                      session);
  }
}

std::optional<std::pair<int, int>> ChromiumEngine::viewportSize() {
  if (!windowExists()) return std::nullopt;
  CdpReply r = connection_->call("Page.getLayoutMetrics", Json::object(), sessionOf(windowTarget()), callTimeout_);
  if (!r.ok) return std::nullopt;
  return viewportOf(r.result);
}

std::optional<std::string> ChromiumEngine::command(std::string_view method, std::string_view paramsJson, bool toPage) {
  if (toPage && !topAlive_) return std::nullopt;
  return call(toPage ? topSession_ : std::string(), method, paramsJson);
}

std::optional<std::string> ChromiumEngine::commandInPage(const std::string& pageTarget, std::string_view method,
                                                        std::string_view paramsJson) {
  const std::string session = sessionOf(pageTarget);
  if (session.empty()) return std::nullopt;
  return call(session, method, paramsJson);
}

std::optional<std::string> ChromiumEngine::call(const std::string& session, std::string_view method,
                                               std::string_view paramsJson) {
  if (connection_->closed()) return std::nullopt;
  Json params = Json::parse(paramsJson.begin(), paramsJson.end(), nullptr, false);
  if (params.is_discarded() || !params.is_object()) return std::nullopt;
  CdpReply r = connection_->call(method, std::move(params), session, callTimeout_);
  if (!r.ok) return std::nullopt;
  return r.result.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vl::iexplore
