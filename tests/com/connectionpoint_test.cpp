/*
 * Checks how a server hands out connection points, how sinks subscribe to them, and how events
 * reach those sinks. A test finds a point through the server's container interface, advises
 * recording sinks on it, and raises events directly on the server's member. Reference counts are
 * compared at each stage, because a point shares its server's lifetime and holds a reference to
 * each subscribed sink. Several tests change subscriptions or drop references from inside a
 * handler, while the raise is still running.
 */
#include "com/connectionpoint.h"

#include <gtest/gtest.h>

#include "com/dispparams.h"
#include "com/exdispid.h"
#include "test_objects.h"

namespace vl::com {
namespace {

using testing::RecordingSink;
using testing::refCount;

// The second point needs an IID of its own so that lookup and enumeration can tell the two apart.
const IID kOtherEvents = {0x6d1f0a3e, 0x3333, 0x4c3b, {0x9a, 0x11, 0x52, 0x6c, 0x3e, 0x0d, 0x01, 0x03}};

// A server offering DWebBrowserEvents2 and one other event interface.
class Server final : public ComObject<IDispatch, ConnectionPointContainer> {
 public:
  // The points are members of the server and are registered by address, so they last exactly as
  // long as it does. The order of registration is the order in which the enumerator later lists
  // them: events, then other.
  explicit Server(int* live) : events(this, DIID_DWebBrowserEvents2), other(this, kOtherEvents), live_(live) {
    addConnectionPoint(&events);
    addConnectionPoint(&other);
    ++*live_;
  }
  ~Server() override { --*live_; }

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // Public so that tests can raise events and count connections without going through the COM
  // interfaces.
  ConnectionPoint events;
  ConnectionPoint other;

 private:
  int* live_;
};

class ConnectionPointTest : public ::testing::Test {
 protected:
  // Must be declared before server: members are destroyed in reverse order, and the server's
  // destructor still decrements this counter.
  int live = 0;
  ComPtr<Server> server = makeObject<Server>(&live);
  // Finds the point the way a client does, through the container. The returned pointer holds a
  // reference that keeps the server alive too, so a test that wants the server gone must also
  // reset this one.
  ComPtr<IConnectionPoint> point() {
    auto container = server.as<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> cp;
    EXPECT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, cp.put()), S_OK);
    return cp;
  }
};

TEST_F(ConnectionPointTest, ContainerFindsItsPointsOnly) {
  auto container = server.as<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> cp;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, cp.put()), S_OK);
  EXPECT_EQ(cp.get(), &server->events);
  IID iid{};
  EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID_DWebBrowserEvents2);
  ComPtr<IConnectionPointContainer> back;
  EXPECT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container.get());

  // Starts as a non-null value to show that a failed lookup stores NULL.
  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(0x1);
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, nullptr), E_POINTER);

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* got[3] = {};
  ULONG fetched = 0;
  // Three are requested and two exist, so the call reports S_FALSE and fetched tells how many
  // entries are valid. Each returned pointer carries a reference, released below.
  EXPECT_EQ(points->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0], &server->events);
  EXPECT_EQ(got[1], &server->other);
  got[0]->Release();
  got[1]->Release();
}

TEST_F(ConnectionPointTest, PointLifetimeIsTheContainers) {
  ComPtr<IConnectionPoint> cp = point();
  ComPtr<IUnknown> cpIdentity;
  ASSERT_EQ(cp->QueryInterface(IID_IUnknown, cpIdentity.putVoid()), S_OK);
  EXPECT_EQ(cpIdentity.get(), static_cast<IUnknown*>(cp.get())) << "the point is an object of its own";
  EXPECT_NE(cpIdentity.get(), server->identity());
  // This pointer also counts as a reference to the point. It must go first, or resetting cp
  // further down would not be the release that ends the server.
  cpIdentity.reset();
  server.reset();
  EXPECT_EQ(live, 1) << "a held connection point keeps the server alive";
  cp.reset();
  EXPECT_EQ(live, 0);
}

TEST_F(ConnectionPointTest, CookiesStartAtOneAndAreNeverReused) {
  auto cp = point();
  auto a = makeObject<RecordingSink>(&DIID_DWebBrowserEvents2);
  auto b = makeObject<RecordingSink>();  // IDispatch only: accepted for a dispinterface
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(cp->Advise(a->identity(), &c1), S_OK);
  ASSERT_EQ(cp->Advise(b->identity(), &c2), S_OK);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(c2, 2u);
  ASSERT_EQ(cp->Unadvise(c2), S_OK);
  // Cookie 2 has just been freed, yet the new subscription gets 3. A client holding a stale cookie
  // therefore cannot end someone else's connection.
  ASSERT_EQ(cp->Advise(b->identity(), &c3), S_OK);
  EXPECT_EQ(c3, 3u);
  EXPECT_EQ(cp->Unadvise(c2), CONNECT_E_NOCONNECTION) << "an ended cookie is unknown";
  EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(99), CONNECT_E_NOCONNECTION);
  // Cookies 1 and 3 remain, and the failed Unadvise calls removed nothing.
  EXPECT_EQ(server->events.connectionCount(), 2u);
}

TEST_F(ConnectionPointTest, AdviseRefusesWhatCannotReceive) {
  auto cp = point();
  // A nonzero start value shows that a refused Advise writes 0 to the cookie.
  DWORD cookie = 77;
  auto plain = makeObject<testing::Plain>();
  EXPECT_EQ(cp->Advise(plain.get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  // A refused sink keeps only its creator's reference, so the attempts to query it left nothing
  // behind.
  EXPECT_EQ(plain->refCountForTesting(), 1u);
  auto notDispatch = makeObject<RecordingSink>(nullptr, false);
  EXPECT_EQ(cp->Advise(notDispatch->identity(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cp->Advise(plain.get(), nullptr), E_POINTER);
  EXPECT_EQ(server->events.connectionCount(), 0u);

  DWORD first = 0;
  auto ok = makeObject<RecordingSink>();
  ASSERT_EQ(cp->Advise(ok->identity(), &first), S_OK);
  EXPECT_EQ(first, 1u) << "refused subscriptions use up no cookie";
}

TEST_F(ConnectionPointTest, ReferencesBalanceAfterUnadvise) {
  auto cp = point();
  auto sink = makeObject<RecordingSink>(&DIID_DWebBrowserEvents2);
  const ULONG before = sink->refCountForTesting();
  DWORD cookie = 0;
  ASSERT_EQ(cp->Advise(sink->identity(), &cookie), S_OK);
  EXPECT_EQ(sink->refCountForTesting(), before + 1) << "the point holds one reference";
  ASSERT_EQ(server->events.raise(DISPID_DOWNLOADBEGIN), S_OK);
  EXPECT_EQ(sink->refCountForTesting(), before + 1) << "raising keeps no reference";
  ASSERT_EQ(cp->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink->refCountForTesting(), before);

  // This subscription is left open on purpose. Dropping cp and server then destroys the point,
  // which has to release the sink without an Unadvise.
  ASSERT_EQ(cp->Advise(sink->identity(), &cookie), S_OK);
  cp.reset();
  server.reset();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(sink->refCountForTesting(), before) << "the point's end releases its sinks";
}

TEST_F(ConnectionPointTest, RaiseReachesEverySinkInOrderWithTheArguments) {
  auto cp = point();
  auto a = makeObject<RecordingSink>();
  auto b = makeObject<RecordingSink>();
  std::vector<IDispatch*> order;
  a->onInvoke = [&](DISPID, DISPPARAMS*) { order.push_back(a.get()); };
  b->onInvoke = [&](DISPID, DISPPARAMS*) { order.push_back(b.get()); };
  // Only the second sink fails, so the result of raise shows that an earlier success does not hide
  // a later failure.
  b->result = E_FAIL;
  DWORD ca, cb;
  cp->Advise(a->identity(), &ca);
  cp->Advise(b->identity(), &cb);

  // The argument block points at this local variable, which therefore has to outlive the raise.
  VARIANT arg = makeI4Variant(5);
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(server->events.raise(DISPID_DOCUMENTCOMPLETE, &params), E_FAIL) << "a sink's failure is reported";
  ASSERT_EQ(a->calls.size(), 1u);
  EXPECT_EQ(a->calls[0].dispid, DISPID_DOCUMENTCOMPLETE);
  EXPECT_EQ(a->calls[0].cArgs, 1u);
  EXPECT_EQ(order, (std::vector<IDispatch*>{a.get(), b.get()}));
  EXPECT_TRUE(server->other.connectionCount() == 0);
  EXPECT_EQ(server->other.raise(DISPID_ONQUIT), S_OK) << "no sinks, nothing to do";
}

TEST_F(ConnectionPointTest, SinksMayUnadviseDuringARaise) {
  auto cp = point();
  auto a = makeObject<RecordingSink>();
  auto b = makeObject<RecordingSink>();
  auto c = makeObject<RecordingSink>();
  DWORD ca, cb, cc;
  cp->Advise(a->identity(), &ca);
  cp->Advise(b->identity(), &cb);
  cp->Advise(c->identity(), &cc);
  // a ends its own subscription and b's; b is then skipped, c still called.
  a->onInvoke = [&](DISPID, DISPPARAMS*) {
    // The handler changes the connection list while raise is walking through it. Ending ca removes
    // the sink that is being called, and ending cb removes one whose turn has not come.
    EXPECT_EQ(cp->Unadvise(ca), S_OK);
    EXPECT_EQ(cp->Unadvise(cb), S_OK);
  };
  // c drops its last outside reference in its own handler: the raise keeps it alive until done.
  IDispatch* cRaw = c.get();
  c->onInvoke = [&](DISPID, DISPPARAMS*) { c.reset(); };
  server->events.raise(DISPID_ONQUIT);
  EXPECT_EQ(a->calls.size(), 1u);
  EXPECT_EQ(b->calls.size(), 0u);
  EXPECT_EQ(a->refCountForTesting(), 1u);
  EXPECT_EQ(b->refCountForTesting(), 1u);
  // cRaw can still be read because the subscription under cc is open, although c itself is now
  // empty.
  EXPECT_EQ(testing::refCount(cRaw), 1u) << "only the point's reference is left";
  // Only c is still subscribed. Its handler runs again and resets a pointer that is already empty,
  // which does nothing.
  server->events.raise(DISPID_ONQUIT);
  EXPECT_EQ(a->calls.size(), 1u);
  EXPECT_EQ(server->events.connectionCount(), 1u);
}

TEST_F(ConnectionPointTest, ASinkAdvisedDuringARaiseWaitsForTheNext) {
  auto cp = point();
  auto a = makeObject<RecordingSink>();
  auto late = makeObject<RecordingSink>();
  DWORD ca, cl = 0;
  cp->Advise(a->identity(), &ca);
  a->onInvoke = [&](DISPID, DISPPARAMS*) {
    // Cookies start at 1, so 0 means not yet subscribed. Without this test the second raise would
    // advise the late sink again.
    if (cl == 0) cp->Advise(late->identity(), &cl);
  };
  server->events.raise(DISPID_DOWNLOADEND);
  EXPECT_EQ(late->calls.size(), 0u);
  server->events.raise(DISPID_DOWNLOADEND);
  EXPECT_EQ(late->calls.size(), 1u);
}

TEST_F(ConnectionPointTest, TheLastServerReferenceMayGoDuringARaise) {
  auto cp = point();
  auto sink = makeObject<RecordingSink>();
  auto second = makeObject<RecordingSink>();
  DWORD c1, c2;
  cp->Advise(sink->identity(), &c1);
  cp->Advise(second->identity(), &c2);
  // Taken while server is still set, because the handler empties it. It must not be used after the
  // raise, when the server that contains the point has been destroyed.
  ConnectionPoint* events = &server->events;
  sink->onInvoke = [&](DISPID, DISPPARAMS*) {
    // Both pointers keep the server alive, so both have to go before the raise holds the last
    // reference.
    cp.reset();
    server.reset();
  };
  events->raise(DISPID_ONQUIT);
  EXPECT_EQ(second->calls.size(), 1u) << "the raise finished on a live server";
  EXPECT_EQ(live, 0) << "and the server went when it ended";
  // Counts of 1 show that the destroyed point gave up both sinks, though neither was unadvised.
  EXPECT_EQ(sink->refCountForTesting(), 1u);
  EXPECT_EQ(second->refCountForTesting(), 1u);
}

TEST_F(ConnectionPointTest, EnumConnectionsSnapshotsWithCountedReferences) {
  auto cp = point();
  auto a = makeObject<RecordingSink>();
  auto b = makeObject<RecordingSink>();
  DWORD ca, cb;
  cp->Advise(a->identity(), &ca);
  cp->Advise(b->identity(), &cb);
  ComPtr<IEnumConnections> e;
  ASSERT_EQ(cp->EnumConnections(e.put()), S_OK);
  EXPECT_EQ(a->refCountForTesting(), 3u) << "creator, point, enumerator";
  cp->Unadvise(ca);

  CONNECTDATA cd[2] = {};
  EXPECT_EQ(e->Next(1, cd, nullptr), S_OK);
  EXPECT_EQ(cd[0].dwCookie, ca) << "the snapshot still lists the ended connection";
  EXPECT_EQ(cd[0].pUnk, static_cast<IUnknown*>(static_cast<IDispatch*>(a.get())));
  // Each entry returned by Next carries its own reference, which the receiver must release.
  cd[0].pUnk->Release();
  // The refused call does not move the position: the clone made next still starts at the second
  // connection.
  EXPECT_EQ(e->Next(2, cd, nullptr), E_INVALIDARG) << "more than one needs a count";
  ComPtr<IEnumConnections> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  ULONG n = 0;
  EXPECT_EQ(clone->Next(2, cd, &n), S_FALSE);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(cd[0].dwCookie, cb) << "the clone keeps the position";
  cd[0].pUnk->Release();
  // Reading from the clone did not move e, which still stands after the first entry. This skip
  // reaches the end, so the next one finds nothing to pass over.
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(2, cd, &n), S_OK);
  cd[0].pUnk->Release();
  cd[1].pUnk->Release();
  e.reset();
  clone.reset();
  // Sink a was unadvised and has only its creator left, while b is still held by its creator and
  // the point.
  EXPECT_EQ(a->refCountForTesting(), 1u);
  EXPECT_EQ(b->refCountForTesting(), 2u);
}

}  // namespace
}  // namespace vl::com
