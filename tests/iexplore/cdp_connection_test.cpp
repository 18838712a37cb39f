/*
 * Feeds CdpConnection streams of JSON messages, each ended by a NUL byte, and checks the events,
 * replies and counters that come out. One group of tests builds the connection on a send callback
 * and pushes incoming bytes through feed(); the other runs it over two real pipes whose far ends
 * the test or a helper thread holds. Events go to the event handler, while a reply is matched by
 * its id to the callback given to send() or to the caller waiting in call(). Bytes on the pipes
 * are dispatched only while call() or waitFor() runs the connection.
 */
#include "iexplore_chromium/cdp_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace vl::iexplore {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// JSON text escapes control characters inside strings, so the NUL added here can only mean the end
// of the message.
std::string frame(const Json& j) { return j.dump() + std::string(1, '\0'); }

std::string event(const std::string& method, Json params = Json::object(), const std::string& session = "") {
  Json j{{"method", method}, {"params", std::move(params)}};
  if (!session.empty()) j["sessionId"] = session;
  return frame(j);
}

struct Collected {
  std::vector<std::string> events;  // "method@session:params"
};

// The handlers keep a reference to c and the pointer sent, so both must outlive the connection;
// the tests declare them before it. The send callback returns true, so commands count as written
// even when nobody collects them.
std::unique_ptr<CdpConnection> fake(Collected& c, std::vector<std::string>* sent = nullptr) {
  auto conn = std::make_unique<CdpConnection>([sent](std::string_view f) {
    if (sent) sent->emplace_back(f);
    return true;
  });
  conn->setEventHandler([&c](const CdpEvent& e) {
    c.events.push_back(e.method + "@" + e.sessionId + ":" + e.params.dump());
  });
  return conn;
}

TEST(CdpConnection, FramesSurviveAnySplit) {
  // The three-byte character lets some cuts fall inside a UTF-8 sequence, and only the middle
  // event carries a session, so a session leaking into its neighbour would show.
  const std::string stream = event("A.one", {{"x", 1}}) + event("B.two", {{"s", "\xED\x95\x9C"}}, "S1") +
                             event("C.three");
  const std::vector<std::string> expected = {"A.one@:{\"x\":1}", "B.two@S1:{\"s\":\"\xED\x95\x9C\"}", "C.three@:{}"};
  // Every place a read could end, and reads of every size.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // A new connection for each cut keeps leftovers of one round out of the next. At cut 0 and at
    // the full length one of the two feeds is empty, which must change nothing.
    Collected c;
    auto conn = fake(c);
    conn->feed(stream.substr(0, cut));
    conn->feed(stream.substr(cut));
    EXPECT_EQ(c.events, expected) << "cut at " << cut;
  }
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    Collected c;
    auto conn = fake(c);
    for (std::size_t i = 0; i < stream.size(); i += chunk) conn->feed(stream.substr(i, chunk));
    EXPECT_EQ(c.events, expected) << "chunk " << chunk;
  }
}

TEST(CdpConnection, MessagesOfSeveralMegabytes) {
  std::string big(5 << 20, 'x');
  // The varying letters make a piece that is lost, doubled or out of place show up in the
  // comparison, which a run of equal bytes would hide.
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = 'a' + static_cast<char>(i % 26);
  const std::string stream = event("Big.one", {{"data", big}}) + event("Small.after");
  Collected c;
  auto conn = fake(c);
  // The fixed seed repeats the same read sizes on each run. With at most 70000 bytes a read, the 5
  // MiB event needs at least 75 of them.
  std::mt19937 rng(7);
  for (std::size_t i = 0; i < stream.size();) {
    std::size_t n = std::uniform_int_distribution<std::size_t>(1, 70000)(rng);
    conn->feed(stream.substr(i, n));
    i += n;
  }
  ASSERT_EQ(c.events.size(), 2u);
  EXPECT_EQ(c.events[0], "Big.one@:{\"data\":\"" + big + "\"}");
  EXPECT_EQ(c.events[1], "Small.after@:{}");
}

TEST(CdpConnection, MalformedFramesAreDroppedAndTheStreamGoesOn) {
  Collected c;
  auto conn = fake(c);
  conn->feed(std::string("{\"method\":\"Trunc") + '\0');  // cut short
  conn->feed(std::string("[1,2]") + '\0');
  conn->feed(std::string("\"text\"") + '\0');
  conn->feed(std::string("{}") + '\0');
  conn->feed(std::string("{\"id\":-4,\"result\":{}}") + '\0');
  conn->feed(std::string("{\"method\":17}") + '\0');
  conn->feed(std::string("\xFF\xFE{") + '\0');
  // The length is given because a string built from the bare literal would stop at its first NUL
  // and be empty.
  conn->feed(std::string("\0\0", 2));  // empty frames
  conn->feed(event("Ok.after", {{"k", "v"}}));
  EXPECT_THAT(c.events, ElementsAre("Ok.after@:{\"k\":\"v\"}"));
  // Seven are the truncated object, the array, the bare text, the object with neither id nor
  // method, the negative id, the numeric method and the bytes that are not UTF-8. The two empty
  // frames are not counted.
  EXPECT_EQ(conn->stats().malformed, 7u);
  // Parameters that are not an object read as none.
  conn->feed(frame(Json{{"method", "P.x"}, {"params", 5}, {"sessionId", 9}}));
  // The numeric sessionId likewise reads as no session, hence nothing between "@" and ":".
  EXPECT_EQ(c.events.back(), "P.x@:{}");
}

TEST(CdpConnection, OversizedFrameIsSkippedToItsEnd) {
  Collected c;
  auto conn = fake(c);
  conn->setMaxFrameBytes(1000);
  conn->feed(event("Before"));
  // This piece is 632 bytes, under the limit of 1000; the next brings the frame to 1232. Skipping
  // must then last across reads until the NUL, which arrives in the same read as the event after
  // it.
  conn->feed("{\"method\":\"Huge\",\"params\":{\"d\":\"" + std::string(600, 'a'));
  conn->feed(std::string(600, 'a'));
  conn->feed(std::string(600, 'a') + "\"}}" + std::string(1, '\0') + event("After"));
  EXPECT_THAT(c.events, ElementsAre("Before@:{}", "After@:{}"));
  EXPECT_EQ(conn->stats().oversized, 1u);
}

TEST(CdpConnection, RepliesFindTheirCommands) {
  Collected c;
  std::vector<std::string> sent;
  auto conn = fake(c, &sent);
  std::vector<std::string> got;
  auto record = [&](const char* name) {
    return [&got, name](const CdpReply& r) {
      got.push_back(std::string(name) + (r.ok ? " ok " + r.result.dump() : " error " + r.error));
    };
  };
  const auto a = conn->send("Page.navigate", Json{{"url", "http://x/"}}, "S1", record("a"));
  const auto b = conn->send("Browser.getVersion", Json::object(), "", record("b"));
  const auto d = conn->send("Bad.call", Json::object(), "", record("d"));
  // Without a callback no reply is awaited: this command is never answered, yet pendingReplies()
  // is 0 at the end.
  conn->send("No.reply.wanted");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], frame(Json{{"id", a}, {"method", "Page.navigate"}, {"params", {{"url", "http://x/"}}},
                                {"sessionId", "S1"}}));
  EXPECT_EQ(sent[1], frame(Json{{"id", b}, {"method", "Browser.getVersion"}, {"params", Json::object()}}));

  // Replies come in the order b, d, a, so they must be matched by id and not by the order of
  // sending.
  conn->feed(frame(Json{{"id", b}, {"result", {{"product", "C"}}}}));
  conn->feed(frame(Json{{"id", 999}, {"result", Json::object()}}));  // unknown: ignored
  conn->feed(frame(Json{{"id", d}, {"error", {{"code", -32601}, {"message", "'Bad.call' wasn't found"}}}}));
  conn->feed(frame(Json{{"id", a}, {"result", {{"frameId", "F"}}}, {"sessionId", "S1"}}));
  conn->feed(frame(Json{{"id", a}, {"result", Json::object()}}));  // a second reply: ignored
  EXPECT_THAT(got, ElementsAre("b ok {\"product\":\"C\"}", "d error 'Bad.call' wasn't found", "a ok {\"frameId\":\"F\"}"));
  EXPECT_EQ(conn->pendingReplies(), 0u);
}

TEST(CdpConnection, TextThatIsNotUtf8IsSentReplaced) {
  Collected c;
  std::vector<std::string> sent;
  auto conn = fake(c, &sent);
  conn->send("Page.navigate", Json{{"url", std::string("http://x/\xC7\xD1")}});
  ASSERT_EQ(sent.size(), 1u);
  // The two bytes form no valid UTF-8 sequence. The text goes out with U+FFFD, EF BF BD in UTF-8,
  // in their place instead of the command failing.
  EXPECT_NE(sent[0].find("http://x/\xEF\xBF\xBD"), std::string::npos);
}

TEST(CdpConnection, EndOfFileFailsWhatIsPending) {
  Collected c;
  auto conn = fake(c);
  int closes = 0;
  conn->setCloseHandler([&] { ++closes; });
  std::vector<std::string> got;
  conn->send("A", {}, "", [&](const CdpReply& r) { got.push_back("A " + r.error); });
  // The unfinished frame has no NUL, so the end of the stream discards it without an event.
  conn->feed(event("Last") + "{\"method\":\"Partial\"");
  conn->feedEof();
  EXPECT_THAT(c.events, ElementsAre("Last@:{}"));
  EXPECT_THAT(got, ElementsAre("A connection closed"));
  EXPECT_TRUE(conn->closed());
  // A command sent after the close still gets its callback, with the same error, so a caller is
  // not left waiting.
  conn->send("B", {}, "", [&](const CdpReply& r) { got.push_back("B " + r.error); });
  conn->feed(event("Late"));
  conn->feedEof();
  EXPECT_THAT(got, ElementsAre("A connection closed", "B connection closed"));
  EXPECT_EQ(c.events.size(), 1u);
  EXPECT_EQ(closes, 1);
}

TEST(CdpConnection, MethodFilterSkipsEventsUnparsed) {
  Collected c;
  auto conn = fake(c);
  conn->setMethodFilter([](std::string_view m) { return m.substr(0, 5) == "Page."; });
  conn->feed(event("Network.dataReceived", {{"n", 1}}) + event("Page.frameNavigated") +
             std::string("{\"params\":{},\"method\":\"Network.other\"}") + '\0');  // not sniffable: parsed
  // Network.other arrives although the filter would refuse its name: the filter works on a method
  // found at the start of the frame, and here "params" comes first.
  EXPECT_THAT(c.events, ElementsAre("Page.frameNavigated@:{}", "Network.other@:{}"));
  EXPECT_EQ(conn->stats().filtered, 1u);
}

// Over real pipes: the browser's side is played by the test.
class PipePair {
 public:
  PipePair() {
    if (::pipe2(toUs_, O_CLOEXEC) != 0 || ::pipe2(toPeer_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // The connection reads from toUs_ and writes to toPeer_. The destructor below closes just the
    // test's two ends and leaves these to the connection.
    conn = std::make_unique<CdpConnection>(toUs_[0], toPeer_[1]);
  }
  ~PipePair() {
    conn.reset();
    if (toUs_[1] >= 0) ::close(toUs_[1]);
    ::close(toPeer_[0]);
  }
  void peerWrite(const std::string& s) {
    std::size_t done = 0;
    // A pipe may take part of the data, so the rest is written until nothing is left.
    while (done < s.size()) {
      ssize_t n = ::write(toUs_[1], s.data() + done, s.size() - done);
      if (n <= 0) throw std::runtime_error("write");
      done += static_cast<std::size_t>(n);
    }
  }
  void peerClose() {
    ::close(toUs_[1]);
    // Marks the end as closed; otherwise the destructor would close the number again, when it may
    // belong to another file.
    toUs_[1] = -1;
  }
  // Blocks until atLeast bytes are there. It may return more, or fewer if the connection closes
  // its end first.
  std::string peerRead(std::size_t atLeast) {
    std::string out;
    char buf[65536];
    while (out.size() < atLeast) {
      ssize_t n = ::read(toPeer_[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  std::unique_ptr<CdpConnection> conn;

 private:
  int toUs_[2];
  int toPeer_[2];
};

TEST(CdpConnectionPipe, WaitForRunsTheConnectionUntilTheReply) {
  PipePair p;
  std::vector<std::string> events;
  p.conn->setEventHandler([&](const CdpEvent& e) { events.push_back(e.method); });
  std::thread peer([&] {
    std::string cmd = p.peerRead(1);
    // Taking the id from the command keeps the reply right whatever number the connection gave it.
    Json j = Json::parse(cmd.substr(0, cmd.find('\0')));
    std::string reply = event("Before.reply") + frame(Json{{"id", j["id"]}, {"result", {{"v", 42}}}});
    // In dribbles, as a busy pipe would deliver it.
    for (char ch : reply) p.peerWrite(std::string(1, ch));
  });
  CdpReply r = p.conn->call("Get.value", Json::object(), "", 10s);
  peer.join();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result["v"], 42);
  EXPECT_THAT(events, ElementsAre("Before.reply"));
}

TEST(CdpConnectionPipe, TimeoutAndALateReply) {
  PipePair p;
  CdpReply r = p.conn->call("Never.answered", Json::object(), "", 50ms);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "timeout");
  // The reply that comes after all finds a handler that no longer matters, harmlessly.
  p.peerWrite(frame(Json{{"id", 1}, {"result", Json::object()}}) + event("Then"));
  int seen = 0;
  // Setting the handler after the write loses nothing, because the bytes stay in the pipe until
  // waitFor() runs.
  p.conn->setEventHandler([&](const CdpEvent&) { ++seen; });
  EXPECT_TRUE(p.conn->waitFor([&] { return seen == 1; }, 5s));
  const int fd = p.conn->readFd();
  p.peerClose();
  // The condition can't become true, so the wait ends through the closed pipe, and false is the
  // answer.
  EXPECT_FALSE(p.conn->waitFor([] { return false; }, 5s));
  EXPECT_TRUE(p.conn->closed());
  EXPECT_EQ(p.conn->readFd(), fd);  // still the number its watcher knows it by
  EXPECT_FALSE(p.conn->onReadable());
}

TEST(CdpConnectionPipe, LargeCommandIsWrittenWholeThroughAFullPipe) {
  PipePair p;
  const std::string payload(3 << 20, 'q');
  std::string received;
  // The message is exactly 50 bytes longer than the payload: 49 of JSON around it, with the
  // one-digit id, and the NUL. Asking for more would block the thread until the connection is
  // destroyed.
  std::thread peer([&] { received = p.peerRead(payload.size() + 50); });
  p.conn->send("Big.command", Json{{"p", payload}});
  // What did not fit is written while the connection runs.
  p.conn->waitFor([&] { return false; }, 200ms);
  peer.join();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), '\0');
  EXPECT_EQ(Json::parse(received.substr(0, received.size() - 1))["params"]["p"], payload);
}

TEST(CdpConnectionPipe, HandlerWaitingInsideDispatchKeepsOrder) {
  PipePair p;
  std::vector<std::string> seen;
  bool nested = false;
  p.conn->setEventHandler([&](const CdpEvent& e) {
    seen.push_back(e.method);
    if (e.method == "First" && !nested) {
      nested = true;
      // A synchronous call from inside a handler runs the connection on.
      CdpReply r = p.conn->call("Inner", Json::object(), "", 5s);
      seen.push_back(r.ok ? "inner-reply" : "inner-" + r.error);
    }
  });
  // The reply to "Inner" (id 1) is already queued behind two more events.
  p.peerWrite(event("First") + event("Second") + frame(Json{{"id", 1}, {"result", Json::object()}}) + event("Third"));
  p.conn->waitFor([&] { return seen.size() >= 4; }, 5s);
  // Everything already read is dispatched once, in order, by the inner run.
  EXPECT_THAT(seen, ElementsAre("First", "Second", "Third", "inner-reply"));
}

}  // namespace
}  // namespace vl::iexplore
