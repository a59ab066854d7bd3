/*
 * Tests COM connection points from both ends: a source object that owns two points, and sinks that
 * record the calls they receive. A test connects a sink with Advise, keeps the cookie, fires an
 * event through the point or the source, and may disconnect with that cookie. The sinks append to
 * one log in the fixture, which shows who was called, in what order and with which arguments. A
 * sink can also fail or run a callback in the middle of its call, so connections can change while
 * an event is still being delivered. Destructors set flags through pointers, which makes the
 * moment of destruction visible.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "autort/bstr.h"
#include "autort/connection_points.hpp"
#include "autort/object.hpp"

namespace {

// The two ids differ only in their first field, so a point has to be found by comparing the whole
// id.
const IID DIID_Events = {0x5A0C3E10, 0x7B21, 0x4D3F, {0x91, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}};
const IID DIID_MoreEvents = {0x5A0C3E11, 0x7B21, 0x4D3F, {0x91, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}};

// Every call any sink received, in order.
struct Call {
    int sink;
    DISPID member;
    WORD flags;
    std::vector<int32_t> args;  // in parameter order
};

class Source final : public rt::Implements<Source, rt::Object, rt::ConnectionPointContainer> {
public:
    explicit Source(bool* destroyed) : destroyed_(destroyed) {
        // The order of these two calls is the order in which the enumeration test expects the
        // points.
        addConnectionPoint(DIID_Events);
        addConnectionPoint(DIID_MoreEvents);
    }
    ~Source() override { *destroyed_ = true; }
    IConnectionPoint* events() { return connectionPoint(DIID_Events); }

private:
    bool* destroyed_;
};

// A sink that answers IDispatch, or only the event interface, as the test asks.
class Sink final : public rt::Object, public IDispatch {
public:
    Sink(int id, std::vector<Call>* log, bool answerIDispatch, bool answerEvents)
        : id_(id), log_(log), answerIDispatch_(answerIDispatch), answerEvents_(answerEvents) {}
    ~Sink() override {
        if (destroyed) *destroyed = true;
    }

    // IUnknown comes in through both rt::Object and IDispatch. Forwarding these three to
    // rt::Object leaves the sink with a single reference count whichever base a caller holds.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return rt::Object::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return rt::Object::AddRef(); }
    ULONG Release() override { return rt::Object::Release(); }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO* info,
                   UINT*) override {
        Call call{id_, member, flags, {}};
        // IDispatch passes arguments last to first, so walking rgvarg from the end restores
        // parameter order: {20, 10} is logged as 10, 20. The test-then-decrement form suits the
        // unsigned index and skips the loop when there are no arguments. Values are read as lVal,
        // so the tests pass VT_I4.
        for (UINT i = params->cArgs; i-- > 0;) call.args.push_back(params->rgvarg[i].lVal);
        // Logged before the callback and the failure below, so a sink that fails still counts as
        // called.
        log_->push_back(call);
        // The callback may unadvise this very sink, and members are read after it returns, so
        // whoever fires must hold a reference until Invoke is done.
        if (onCall) onCall();
        if (fail) {
            // With DISP_E_EXCEPTION the description string passes to the caller, who has to free
            // it.
            info->scode = E_FAIL;
            info->bstrDescription = SysAllocString(u"sink failed");
            return DISP_E_EXCEPTION;
        }
        return S_OK;
    }

    std::function<void()> onCall;
    bool fail = false;
    bool* destroyed = nullptr;

protected:
    void* query(const IID& riid) noexcept override {
        // Both ids are answered with the same IDispatch pointer, because an event interface of
        // this kind is called through Invoke. The two switches only decide which ids the sink
        // admits to.
        if ((answerIDispatch_ && riid == IID_IDispatch) || (answerEvents_ && riid == DIID_Events))
            return static_cast<IDispatch*>(this);
        return rt::Object::query(riid);
    }

private:
    int id_;
    std::vector<Call>* log_;
    bool answerIDispatch_, answerEvents_;
};

class ConnectionPointTest : public ::testing::Test {
protected:
    rt::ComPtr<Sink> sink(int id, bool answerIDispatch = true, bool answerEvents = false) {
        return rt::make<Sink>(id, &log, answerIDispatch, answerEvents);
    }
    DWORD advise(Sink* s) {
        DWORD cookie = 0;
        // The cast picks one of the two paths from Sink to IUnknown; without it the conversion
        // would be ambiguous.
        EXPECT_EQ(S_OK, point->Advise(static_cast<IDispatch*>(s), &cookie));
        return cookie;
    }

    // Declared before source because members are destroyed in reverse order, and the destructor of
    // Source writes to this flag.
    bool sourceDestroyed = false;
    rt::ComPtr<Source> source = rt::make<Source>(&sourceDestroyed);
    // This pointer and the reference below hold no count of their own. They are valid only while
    // source, or a counted reference to the point, keeps the objects alive.
    IConnectionPoint* point = source->events();
    // The concrete class gives access to fire and sinkCount, which IConnectionPoint does not have.
    rt::ConnectionPoint& impl = *source->connectionPoint(DIID_Events);
    std::vector<Call> log;
};

TEST_F(ConnectionPointTest, AdviseTakesSinksAnsweringTheSourceInterfaceOrIDispatch) {
    struct Case {
        bool answerIDispatch, answerEvents;
        HRESULT expected;
    };
    for (Case c : {Case{true, false, S_OK}, Case{false, true, S_OK}, Case{true, true, S_OK},
                   Case{false, false, CONNECT_E_CANNOTCONNECT}}) {
        rt::ComPtr<Sink> s = sink(1, c.answerIDispatch, c.answerEvents);
        // Starts at a value other than 0, so the refused case shows that Advise itself cleared the
        // cookie.
        DWORD cookie = 99;
        // Advise receives a plain IUnknown here and has to query the sink to learn what it
        // answers.
        EXPECT_EQ(c.expected, point->Advise(static_cast<rt::Object*>(s.get()), &cookie));
        if (c.expected == S_OK) {
            EXPECT_NE(0u, cookie);
            EXPECT_EQ(S_OK, point->Unadvise(cookie));
        } else {
            EXPECT_EQ(0u, cookie);
        }
    }
    EXPECT_EQ(0u, impl.sinkCount());
}

TEST_F(ConnectionPointTest, UnadviseRefusesUnknownAndSpentCookies) {
    rt::ComPtr<Sink> s = sink(1);
    DWORD cookie = advise(s.get());
    // There is one connection, so the next number up belongs to nobody. A cookie of 0 is refused
    // too, which fits Advise using 0 to report that no connection was made.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie + 1));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(0));
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(cookie));
}

TEST_F(ConnectionPointTest, MembersCalledFromAnotherThreadAreRefused) {
    rt::ComPtr<Sink> kept = sink(1);
    const DWORD cookie = advise(kept.get());
    rt::ComPtr<Sink> other = sink(2);
    struct Row {
        const char* what;
        std::function<HRESULT()> call;
    } rows[] = {
        {"Advise", [&] { DWORD c = 0; return point->Advise(static_cast<IDispatch*>(other.get()), &c); }},
        {"Unadvise", [&] { return point->Unadvise(cookie); }},
        {"EnumConnections", [&] { rt::ComPtr<IEnumConnections> e; return point->EnumConnections(e.put()); }},
        {"GetConnectionInterface", [&] { IID iid{}; return point->GetConnectionInterface(&iid); }},
        {"GetConnectionPointContainer",
         [&] { rt::ComPtr<IConnectionPointContainer> c; return point->GetConnectionPointContainer(c.put()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Starts as S_OK so that the expected code can only come from the call. Joining the thread
        // before hr is read makes a plain variable enough.
        HRESULT hr = S_OK;
        std::thread([&] { hr = row.call(); }).join();
        EXPECT_EQ(RPC_E_WRONG_THREAD, hr);
        EXPECT_EQ(1u, impl.sinkCount());
    }
    // Back on the thread that made the point, firing still works and reaches only the first sink,
    // so the refused Advise and Unadvise had no effect.
    impl.fire(7);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(1, log[0].sink);
}

TEST_F(ConnectionPointTest, FireCallsEverySinkInAdviseOrderWithArgumentsInParameterOrder) {
    // The second sink answers only the event interface, so both kinds of accepted sink are fired
    // at.
    rt::ComPtr<Sink> a = sink(1), b = sink(2, false, true);
    advise(a.get());
    advise(b.get());
    VARIANT args[2];
    args[0].vt = VT_I4;
    args[0].lVal = 10;
    args[1].vt = VT_I4;
    args[1].lVal = 20;
    // The array is given as 10, 20, has to reach the sinks reversed as 20, 10, and is turned back
    // to 10, 20 when they log it.
    EXPECT_EQ(S_OK, impl.fire(7, args));
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(1, log[0].sink);
    EXPECT_EQ(2, log[1].sink);
    for (const Call& c : log) {
        EXPECT_EQ(7, c.member);
        EXPECT_EQ(DISPATCH_METHOD, c.flags);
        EXPECT_EQ((std::vector<int32_t>{10, 20}), c.args);
    }
}

TEST_F(ConnectionPointTest, FireReachesEverySinkAndReportsTheFirstFailure) {
    rt::ComPtr<Sink> a = sink(1), b = sink(2);
    a->fail = true;
    advise(a.get());
    advise(b.get());
    // The first sink fails and the second succeeds, so the later success must not replace the
    // error already met, and the error must not stop the loop.
    EXPECT_EQ(DISP_E_EXCEPTION, source->fire(DIID_Events, 1));
    EXPECT_EQ(2u, log.size());
    EXPECT_EQ(S_OK, source->fire(DIID_MoreEvents, 1)) << "no sinks on that point";
}

TEST_F(ConnectionPointTest, SinksThatUnadviseDuringFireAreHandledSafely) {
    // Sink 1 unadvises itself and sink 3 during its call; sink 2 advises sink 4. Only 1 and 2 run.
    rt::ComPtr<Sink> s1 = sink(1), s2 = sink(2), s3 = sink(3), s4 = sink(4);
    DWORD c1 = advise(s1.get());
    advise(s2.get());
    DWORD c3 = advise(s3.get());
    // Sink 3 was connected when the event began, so fire has to check that a connection still
    // exists just before calling it.
    s1->onCall = [&] {
        EXPECT_EQ(S_OK, point->Unadvise(c1));
        EXPECT_EQ(S_OK, point->Unadvise(c3));
    };
    s2->onCall = [&] {
        DWORD c4 = 0;
        point->Advise(static_cast<IDispatch*>(s4.get()), &c4);
    };
    EXPECT_EQ(S_OK, impl.fire(1));
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(1, log[0].sink);
    EXPECT_EQ(2, log[1].sink);

    log.clear();
    // This round starts from the connections the first one left: sink 2, then sink 4. Sink 2 runs
    // its callback again and connects sink 4 a second time, and that new connection also has to
    // wait for a later event, so the log holds two calls and not three.
    impl.fire(1);
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(2, log[0].sink);
    EXPECT_EQ(4, log[1].sink);
}

TEST_F(ConnectionPointTest, ASinkThatUnadvisesItselfStaysAliveUntilItsCallReturns) {
    bool destroyed = false;
    Sink* raw = nullptr;
    DWORD cookie = 0;
    {
        rt::ComPtr<Sink> s = sink(1);
        s->destroyed = &destroyed;
        raw = s.get();
        cookie = advise(s.get());
    }
    // The block above gave up the test's reference, so the connection holds the only one and
    // Unadvise drops it in mid-call. The sink survives on a reference held by fire and is gone
    // once fire returns; raw must not be used after that.
    raw->onCall = [&] {
        point->Unadvise(cookie);
        EXPECT_FALSE(destroyed);
    };
    impl.fire(1);
    EXPECT_TRUE(destroyed);
}

TEST_F(ConnectionPointTest, EnumConnectionsListsSinksWithCookies) {
    rt::ComPtr<Sink> a = sink(1), b = sink(2), c = sink(3);
    // Values in a braced list are evaluated left to right, so the cookies follow the order in
    // which the sinks were connected.
    DWORD cookies[] = {advise(a.get()), advise(b.get()), advise(c.get())};
    rt::ComPtr<IEnumConnections> e;
    ASSERT_EQ(S_OK, point->EnumConnections(e.put()));

    CONNECTDATA got[3]{};
    ULONG fetched = 0;
    EXPECT_EQ(S_OK, e->Next(2, got, &fetched));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ(cookies[0], got[0].dwCookie);
    EXPECT_EQ(cookies[1], got[1].dwCookie);
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IDispatch*>(a.get())), got[0].pUnk);

    rt::ComPtr<IEnumConnections> clone;
    // Cloned after two of the three entries were read, so the copy starts at the third.
    ASSERT_EQ(S_OK, e->Clone(clone.put()));
    EXPECT_EQ(S_FALSE, e->Next(2, got + 2, &fetched)) << "only one was left";
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(cookies[2], got[2].dwCookie);
    // Next hands out each sink with a reference that the caller has to release.
    for (CONNECTDATA& d : got) d.pUnk->Release();

    CONNECTDATA one{};
    // The count may be left out when one entry is asked for. With two, as in the last check, a
    // null count gives E_POINTER, since the caller could not tell how many entries arrived.
    EXPECT_EQ(S_OK, clone->Next(1, &one, nullptr)) << "the clone keeps its own position";
    EXPECT_EQ(cookies[2], one.dwCookie);
    one.pUnk->Release();
    // The clone is at its end, so there is nothing to skip. After Reset, skipping exactly the
    // three entries succeeds.
    EXPECT_EQ(S_FALSE, clone->Skip(1));
    EXPECT_EQ(S_OK, clone->Reset());
    EXPECT_EQ(S_OK, clone->Skip(3));
    EXPECT_EQ(E_POINTER, clone->Next(2, &one, nullptr));
}

TEST_F(ConnectionPointTest, ContainerFindsAndEnumeratesItsPoints) {
    rt::ComPtr<IConnectionPointContainer> container = source.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    rt::ComPtr<IConnectionPoint> found;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID_MoreEvents, found.put()));
    IID iid{};
    found->GetConnectionInterface(&iid);
    EXPECT_EQ(DIID_MoreEvents, iid);
    rt::ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, found->GetConnectionPointContainer(back.put()));
    EXPECT_EQ(container.get(), back.get());

    rt::ComPtr<IConnectionPoint> none;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IDispatch, none.put()));
    EXPECT_EQ(nullptr, none.get());

    rt::ComPtr<IEnumConnectionPoints> e;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(e.put()));
    IConnectionPoint* points[3]{};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call reports S_FALSE but still hands over both,
    // each with a reference released below.
    EXPECT_EQ(S_FALSE, e->Next(3, points, &fetched));
    ASSERT_EQ(2u, fetched);
    points[0]->GetConnectionInterface(&iid);
    EXPECT_EQ(DIID_Events, iid);
    points[1]->GetConnectionInterface(&iid);
    EXPECT_EQ(DIID_MoreEvents, iid);
    points[0]->Release();
    points[1]->Release();
}

TEST_F(ConnectionPointTest, APointKeepsItsContainerAliveAndTheContainerReleasesItsSinks) {
    bool sinkDestroyed = false;
    {
        rt::ComPtr<Sink> s = sink(1);
        s->destroyed = &sinkDestroyed;
        advise(s.get());
    }
    // A counted reference to the point alone, which has to keep the whole source alive once the
    // fixture's own reference is dropped.
    rt::ComPtr<IConnectionPoint> held(point);
    source.reset();
    EXPECT_FALSE(sourceDestroyed);
    rt::ComPtr<IUnknown> identity;
    EXPECT_EQ(S_OK, held->QueryInterface(IID_IUnknown, identity.putVoid()));
    // The point has an identity of its own: asking it for IUnknown must not lead to the container.
    EXPECT_EQ(static_cast<IUnknown*>(held.get()), identity.get());
    // This is a second reference to the point and has to go first, or dropping held would not be
    // enough to destroy the source.
    identity.reset();
    held.reset();
    EXPECT_TRUE(sourceDestroyed);
    EXPECT_TRUE(sinkDestroyed);
}

TEST_F(ConnectionPointTest, TheContainerRefusesCallsFromAnotherThread) {
    rt::ComPtr<IConnectionPointContainer> container = source.as<IConnectionPointContainer>();
    HRESULT findHr = S_OK, enumHr = S_OK;
    rt::ComPtr<IConnectionPoint> found;
    rt::ComPtr<IEnumConnectionPoints> points;
    // The interface pointer is used directly on the other thread, with no marshalling, so the
    // refusal has to come from the object. Both out pointers must stay null.
    std::thread([&] {
        findHr = container->FindConnectionPoint(DIID_Events, found.put());
        enumHr = container->EnumConnectionPoints(points.put());
    }).join();
    EXPECT_EQ(RPC_E_WRONG_THREAD, findHr);
    EXPECT_EQ(RPC_E_WRONG_THREAD, enumHr);
    EXPECT_FALSE(found);
    EXPECT_FALSE(points);
}

}  // namespace
