#include "x11_topmost.h"

#if VELLOC_HAVE_XCB

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/sigpipe.h"

namespace vl::ui::qt {
namespace {

// What xcb hands out is malloc'd.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Rounds of restacking the events of one wake-up may ask for; beyond them something keeps
// raising itself over our windows, and the next round waits a little, so that the two never
// take the whole processor between them.
constexpr int kRoundsAtOnce = 4;
constexpr int kFightPauseMs = 50;

class XcbKeeper final : public TopmostKeeper {
 public:
  XcbKeeper(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    const char* names[] = {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_SUPPORTING_WM_CHECK"};
    xcb_intern_atom_cookie_t cookies[3];
    for (int i = 0; i < 3; ++i)
      cookies[i] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t* atoms[] = {&state_, &above_, &wmCheck_};
    for (int i = 0; i < 3; ++i) {
      Owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookies[i], nullptr));
      *atoms[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    // Every map and restack among the screen's top-level windows.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    flush();
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    retry_ = std::make_unique<QTimer>();
    retry_->setSingleShot(true);
    QObject::connect(retry_.get(), &QTimer::timeout, retry_.get(), [this] { settle(true); });
  }

  ~XcbKeeper() override {
    notifier_.reset();
    retry_.reset();
    xcb_disconnect(c_);
  }

  void keep(std::vector<std::uint32_t> windows) override {
    ours_ = std::move(windows);
    settle(true);
  }

 private:
  void flush() {
    vl::base::SigpipeHold hold;  // a display that has gone ends the keeper, not the process
    xcb_flush(c_);
  }

  void readEvents() {
    bool changed = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      changed |= matters(e);
      std::free(e);
    }
    if (xcb_connection_has_error(c_)) {
      notifier_->setEnabled(false);
      return;
    }
    settle(changed);
  }

  // Restacks while the events that came in meanwhile (read with the replies, so the socket
  // will not tell of them) may have undone it.
  void settle(bool changed) {
    if (xcb_connection_has_error(c_)) return;
    for (int round = 0; changed; ++round) {
      if (round == kRoundsAtOnce) {
        if (!retry_->isActive()) retry_->start(kFightPauseMs);
        return;
      }
      restack();
      changed = false;
      while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        changed |= matters(e);
        std::free(e);
      }
    }
  }

  static bool matters(const xcb_generic_event_t* e) {
    switch (e->response_type & 0x7F) {
      case XCB_MAP_NOTIFY:
        return !reinterpret_cast<const xcb_map_notify_event_t*>(e)->override_redirect;
      case XCB_CONFIGURE_NOTIFY:
        return !reinterpret_cast<const xcb_configure_notify_event_t*>(e)->override_redirect;
      case XCB_REPARENT_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
        return true;
      default:  // the rest, and errors of requests about windows that went meanwhile
        return false;
    }
  }

  // A window manager announces itself with a window that names itself; one that has gone
  // leaves the root's property behind, naming a window that is no more.
  bool managed() {
    const auto named = [this](xcb_window_t w) -> xcb_window_t {
      xcb_generic_error_t* error = nullptr;
      Owned<xcb_get_property_reply_t> r(
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, wmCheck_, XCB_ATOM_WINDOW, 0, 1), &error));
      std::free(error);
      if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return XCB_NONE;
      xcb_window_t v;
      std::memcpy(&v, xcb_get_property_value(r.get()), sizeof v);
      return v;
    };
    const xcb_window_t check = named(root_);
    return check != XCB_NONE && named(check) == check;
  }

  void restack() {
    if (ours_.empty() || managed()) return;
    Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());  // bottom first
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<size_t>(n));
    std::vector<xcb_get_property_cookie_t> states(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      attributes[static_cast<size_t>(i)] = xcb_get_window_attributes(c_, kids[i]);
      states[static_cast<size_t>(i)] = xcb_get_property(c_, 0, kids[i], state_, XCB_ATOM_ATOM, 0, 32);
    }
    int highest = -1;                              // the highest ordinary window
    std::vector<int> at(ours_.size(), -1);         // where ours are, when children of the root
    for (int i = 0; i < n; ++i) {
      xcb_generic_error_t* error = nullptr;
      Owned<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(c_, attributes[static_cast<size_t>(i)], &error));
      std::free(error);
      error = nullptr;
      Owned<xcb_get_property_reply_t> s(xcb_get_property_reply(c_, states[static_cast<size_t>(i)], &error));
      std::free(error);
      const auto mine = std::find(ours_.begin(), ours_.end(), kids[i]);
      if (mine != ours_.end()) {
        at[static_cast<size_t>(mine - ours_.begin())] = i;
        continue;
      }
      if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->override_redirect ||
          a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        continue;
      if (s && s->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(s.get()));
        const int count = xcb_get_property_value_length(s.get()) / 4;
        if (std::find(atoms, atoms + count, above_) != atoms + count) continue;  // topmost of its own
      }
      highest = i;
    }
    std::vector<xcb_window_t> order;
    bool inPlace = true;
    int last = highest;
    for (size_t k = 0; k < ours_.size(); ++k) {
      if (at[k] < 0) continue;  // reparented (a window manager), or not made yet
      order.push_back(ours_[k]);
      if (at[k] <= last) inPlace = false;
      last = at[k];
    }
    if (inPlace || order.empty()) return;
    xcb_window_t below = highest >= 0 ? kids[highest] : XCB_NONE;
    for (xcb_window_t w : order) {
      if (below == XCB_NONE) {
        const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, values);
      } else {
        const uint32_t values[] = {below, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
      }
      below = w;
    }
    flush();
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t state_ = XCB_ATOM_NONE, above_ = XCB_ATOM_NONE, wmCheck_ = XCB_ATOM_NONE;
  std::vector<xcb_window_t> ours_;  // bottom first
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> retry_;
};

}  // namespace

std::unique_ptr<TopmostKeeper> TopmostKeeper::forQtDisplay() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::make_unique<XcbKeeper>(c, it.data->root);
}

}  // namespace vl::ui::qt

#else  // no X

namespace vl::ui::qt {
std::unique_ptr<TopmostKeeper> TopmostKeeper::forQtDisplay() { return nullptr; }
}  // namespace vl::ui::qt

#endif
