// The page's side of an upload (the script in its isolated world) and the submissions it hands
// over, kept until a navigation takes them (upload_capture.h).
#include <algorithm>
#include <limits>

#include "iexplore_chromium/upload_capture.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {

const char* UploadCapture::script() {
  // Bytes come through a synchronous read of a blob URL as x-user-defined text (bytes 0x80 to
  // 0xFF become U+F780 to U+F7FF); a window has no other synchronous read, and the document
  // is gone soon after its submission.
  return R"js((() => {
  const send = globalThis.__vellocUpload;
  if (typeof send !== 'function') return;
  const nav = globalThis.navigation;
  const kSlice = 1 << 16, kMax = 4 << 20;
  const read = (file, left) => {
    let out = '';
    for (let at = 0; at < file.size && out.length < left; at += kSlice) {
      const url = URL.createObjectURL(file.slice(at, Math.min(file.size, at + kSlice)));
      const x = new XMLHttpRequest();
      try {
        x.open('GET', url, false);
        x.overrideMimeType('text/plain; charset=x-user-defined');
        x.send();
      } finally {
        URL.revokeObjectURL(url);
      }
      let t = x.responseText;
      const zero = t.indexOf('\0');
      if (zero >= 0) t = t.slice(0, zero + 1);
      if (t.length > left - out.length) t = t.slice(0, left - out.length);
      out += t.replace(/[\uF780-\uF7FF]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xF700));
      if (zero >= 0) break;
    }
    return out;
  };
  const filesOf = (formData) => {
    const files = [];
    let left = kMax;
    for (const [field, value] of formData) {
      if (!(value instanceof File)) continue;
      let bytes = '';
      try { bytes = read(value, left); } catch (err) { bytes = ''; }
      left -= bytes.length;
      files.push({field, name: value.name, type: value.type, size: value.size, bytes: btoa(bytes)});
    }
    return files;
  };
  const utf8 = (form) => document.characterSet === 'UTF-8' && !(form && form.acceptCharset.trim());

  // A submission of this frame: its trusted navigate event, whose formData is the entry list as
  // it is sent, every formdata listener of the page having run. This listener is the
  // document's first, so the page can neither stop it nor run before it.
  if (nav) nav.addEventListener('navigate', (e) => {
    if (!e.isTrusted || !e.formData) return;
    const files = filesOf(e.formData);
    if (!files.length) return;
    const from = e.sourceElement;
    const form = from instanceof HTMLFormElement ? from : from && from.form;
    send(JSON.stringify({url: e.destination.url, utf8: utf8(form), files}));
  });

  // A form sent to another frame, or from a document with no navigation entries (the initial
  // blank one), raises no navigate event here: its files are read at the form's formdata event,
  // once the page's listeners known before it have run. Every trusted one is told of first (by
  // the document's first listener), so that one stopped before the read is known as unread.
  let serial = 0, waiting = null;
  addEventListener('formdata', (e) => {
    if (!e.isTrusted) return;
    const n = ++serial;
    send(JSON.stringify({formdata: n}));
    if (waiting) removeEventListener('formdata', waiting);
    const late = (ev) => {
      if (ev !== e) return;
      removeEventListener('formdata', late);
      waiting = null;
      const form = e.target;
      const here = form instanceof HTMLFormElement && nav && nav.currentEntry && !form.target &&
          !document.querySelector('base[target]') &&
          !Array.prototype.some.call(form.elements, (el) => el.hasAttribute('formtarget'));
      send(JSON.stringify({formdata: n, utf8: utf8(form instanceof HTMLFormElement ? form : null),
                           files: here ? null : filesOf(e.formData)}));
    };
    waiting = late;
    addEventListener('formdata', late);
  }, true);
})();)js";
}

namespace {

// Entries kept of one key (a world's navigate events, a session's formdata events).
constexpr std::size_t kMaxPerKey = 8;

std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

// An integer member (a context id, an event's serial); nothing for any other value.
std::optional<std::int64_t> integer(const Json& object, const char* key) {
  const Json* m = json::member(object, key);
  if (!m || !m->is_number_integer()) return std::nullopt;
  return m->get<std::int64_t>();
}

// A submission's files as the script sent them; nothing when they are not what it sends.
std::optional<Submission> parseFiles(const Json& message) {
  const Json* files = json::member(message, "files");
  if (!files || !files->is_array()) return std::nullopt;
  Submission s;
  s.url = json::text(message, "url");
  s.utf8 = json::flag(message, "utf8");
  std::size_t total = 0;
  for (const Json& f : *files) {
    double size = -1;
    auto bytes = decodeBase64(json::text(f, "bytes"));
    if (!json::number(f, "size", size) || size < 0 || size > 9.0e15 || !bytes) return std::nullopt;
    FileCapture c;
    c.size = static_cast<std::uint64_t>(size);
    c.bytes = std::move(*bytes);
    c.field = json::text(f, "field");
    c.fileName = json::text(f, "name");
    c.type = json::text(f, "type");
    total += c.bytes.size();
    // More than the file holds, or than the script reads: not what the script sent.
    if (c.bytes.size() > c.size || total > UploadCapture::kMaxCaptureBytes) return std::nullopt;
    s.files.push_back(std::move(c));
  }
  return s;
}

std::size_t bytesOf(const Submission& s) {
  std::size_t n = 0;
  for (const FileCapture& f : s.files) n += f.bytes.size();
  return n;
}

}  // namespace

std::size_t UploadCaptures::bytesKept() const {
  std::size_t n = 0;
  for (const auto& [key, c] : contexts_)
    for (const Submission& s : c.submissions) n += bytesOf(s);
  for (const auto& [session, forms] : forms_)
    for (const FormEvent& e : forms.events)
      if (e.submission) n += bytesOf(*e.submission);
  for (const auto& [frame, asks] : asked_)
    for (const Asked& a : asks)
      for (const FormEvent& e : a.events)
        if (e.submission) n += bytesOf(*e.submission);
  return n;
}

std::size_t UploadCaptures::size() const {
  std::size_t n = 0;
  for (const auto& [key, c] : contexts_) n += c.submissions.size();
  for (const auto& [session, forms] : forms_) n += forms.events.size();
  for (const auto& [frame, asks] : asked_)
    for (const Asked& a : asks) n += a.events.size();
  return n;
}

void UploadCaptures::contextCreated(const std::string& session, const Json& params) {
  const Json& context = json::objectAt(params, "context");
  const std::optional<std::int64_t> id = integer(context, "id");
  if (json::text(context, "name") != UploadCapture::kWorld || !id) return;
  const std::string frame = json::text(json::objectAt(context, "auxData"), "frameId");
  if (frame.empty()) return;
  contexts_[{session, *id}] = World{frame, {}, false};
}

void UploadCaptures::contextDestroyed(const std::string& session, const Json& params) {
  if (const auto id = integer(params, "executionContextId")) contexts_.erase({session, *id});
}

void UploadCaptures::contextsCleared(const std::string& session) {
  for (auto it = contexts_.lower_bound({session, std::numeric_limits<std::int64_t>::min()}); it != contexts_.end() && it->first.first == session;)
    it = contexts_.erase(it);
}

void UploadCaptures::sessionGone(const std::string& session) {
  contextsCleared(session);
  forms_.erase(session);
  for (auto it = asked_.begin(); it != asked_.end();) {
    std::vector<Asked>& asks = it->second;
    asks.erase(std::remove_if(asks.begin(), asks.end(), [&](const Asked& a) { return a.session == session; }), asks.end());
    it = asks.empty() ? asked_.erase(it) : std::next(it);
  }
}

void UploadCaptures::frameGone(const std::string& frameId) { asked_.erase(frameId); }

void UploadCaptures::clear() {
  contexts_.clear();
  forms_.clear();
  asked_.clear();
}

void UploadCaptures::bindingCalled(const std::string& session, const Json& params) {
  if (json::text(params, "name") != UploadCapture::kBinding) return;
  const std::optional<std::int64_t> id = integer(params, "executionContextId");
  if (!id) return;
  const std::int64_t context = *id;
  auto world = contexts_.find({session, context});
  if (world == contexts_.end()) return;  // not the script's world of a document known here
  const Json message = Json::parse(json::text(params, "payload"), nullptr, false);
  if (!message.is_object()) {
    world->second.doubt = true;
    return;
  }
  std::optional<Submission> files = parseFiles(message);
  // Beyond the room for bytes, a submission is known to have been, not what it held.
  if (files && bytesOf(*files) > 0 && bytesKept() + bytesOf(*files) > kMaxKeptBytes) files.reset();

  const std::optional<std::int64_t> serial = integer(message, "formdata");
  if (!serial) {
    World& w = world->second;
    if (!files) {
      w.doubt = true;
      return;
    }
    w.submissions.push_back(std::move(*files));
    if (w.submissions.size() > kMaxPerKey) {
      w.submissions.pop_front();
      w.doubt = true;
    }
    return;
  }

  Forms& forms = forms_[session];
  const std::int64_t n = *serial;
  const Json* filesMember = json::member(message, "files");
  auto same = std::find_if(forms.events.begin(), forms.events.end(),
                           [&](const FormEvent& e) { return e.context == context && e.serial == n; });
  if (same == forms.events.end()) {
    // Told of first; or read after a request that took its telling.
    forms.events.push_back(FormEvent{context, n, FormEvent::kUnread, std::nullopt});
    if (forms.events.size() > kMaxPerKey) {
      forms.events.pop_front();
      forms.doubt = true;
    }
    same = std::prev(forms.events.end());
  }
  if (!filesMember) return;  // the telling
  if (filesMember->is_null()) {
    same->state = FormEvent::kHere;
  } else if (files) {
    same->state = FormEvent::kRead;
    same->submission = std::move(files);
  }
}

void UploadCaptures::requested(const std::string& session, const std::string& frameId, std::string_view reason) {
  std::vector<Asked>& asks = asked_[frameId];
  auto mine = std::find_if(asks.begin(), asks.end(), [&](const Asked& a) { return a.session == session; });
  if (reason != "formSubmissionPost") {
    // This renderer's last request for the frame is the one it goes by. (Another renderer's
    // request stands: the frame may go either way.)
    if (mine != asks.end()) asks.erase(mine);
    if (asks.empty()) asked_.erase(frameId);
    return;
  }
  if (mine == asks.end()) mine = asks.insert(asks.end(), Asked{session, {}, false});
  auto forms = forms_.find(session);
  if (forms == forms_.end()) return;
  for (FormEvent& e : forms->second.events) mine->events.push_back(std::move(e));
  mine->doubt = mine->doubt || forms->second.doubt;
  forms_.erase(forms);
  while (mine->events.size() > kMaxPerKey) {
    mine->events.pop_front();
    mine->doubt = true;
  }
}

Candidates UploadCaptures::started(const std::string& frameId, const std::string& url) {
  std::vector<Asked> asks;
  if (auto a = asked_.find(frameId); a != asked_.end()) {
    asks = std::move(a->second);
    asked_.erase(a);
  }
  // Per asking renderer: the submissions the frame's own documents there saw go to this URL
  // (the entry list as sent), or, when they saw none, what its forms' events read. The frame's
  // own documents saw the submission only when their renderer asked for it.
  std::map<std::string, Candidates> fromNavigate;
  for (auto& [key, w] : contexts_) {
    if (w.frame != frameId) continue;
    const std::string& session = key.first;
    if (std::any_of(asks.begin(), asks.end(), [&](const Asked& a) { return a.session == session; })) {
      Candidates& c = fromNavigate[session];
      for (Submission& s : w.submissions)
        if (withoutFragment(s.url) == withoutFragment(url)) c.submissions.push_back(std::move(s));
      c.doubt = c.doubt || w.doubt;
    }
    w.submissions.clear();
    w.doubt = false;
  }
  Candidates out;
  for (Asked& a : asks) {
    // What the asking session's forms raised after it asked is no submission of this navigation
    // (a browser raises formdata again for its own purposes once a form has been sent).
    forms_.erase(a.session);
    auto nav = fromNavigate.find(a.session);
    if (nav != fromNavigate.end() && (!nav->second.submissions.empty() || nav->second.doubt)) {
      out.doubt = out.doubt || nav->second.doubt;
      for (Submission& s : nav->second.submissions) out.submissions.push_back(std::move(s));
      continue;
    }
    out.doubt = out.doubt || a.doubt;
    for (FormEvent& e : a.events) {
      if (e.state == FormEvent::kUnread) out.doubt = true;
      if (e.state == FormEvent::kRead && e.submission) out.submissions.push_back(std::move(*e.submission));
    }
  }
  return out;
}

}  // namespace vl::iexplore
