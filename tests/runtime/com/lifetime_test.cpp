// Apartments that end: calls into them fail at once with RPC_E_DISCONNECTED (also those queued
// when they end), their objects are released, and so is what their proxies held; proxies are
// bound to their own apartment.
#include <gtest/gtest.h>

#include <poll.h>

#include "autort/apartment.hpp"
#include "autort/connpoint.h"
#include "tests/runtime/com/marshal_fixture.hpp"

namespace marshal_test {
namespace {

TEST_F(Marshal, CallsIntoAnEndedApartmentFailAtOnce) {
    for (bool uninitialized : {true, false}) {
        SCOPED_TRACE(uninitialized ? "CoUninitialize" : "the thread ended without it");
        OwnerThread gone(3);
        rt::ComPtr<_Probe> probe = probeOn(gone);
        rt::ComPtr<_Probe> child;
        ASSERT_EQ(probe->get_Child(child.put()), S_OK);
        EXPECT_EQ(liveProbes.load(), 2);
        if (uninitialized) gone.stop();
        else gone.exitWithoutUninitialize();
        EXPECT_EQ(liveProbes.load(), 0) << "the ended apartment released its objects";
        LONG thread = 0;
        EXPECT_EQ(probe->get_Thread(&thread), RPC_E_DISCONNECTED);
        EXPECT_EQ(child->get_Thread(&thread), RPC_E_DISCONNECTED);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        rt::Variant result;
        EXPECT_EQ(probe->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.put(), nullptr, nullptr),
                  RPC_E_DISCONNECTED);
        rt::ComPtr<IConnectionPointContainer> notAsked;
        EXPECT_EQ(probe->QueryInterface(IID_IConnectionPointContainer, notAsked.putVoid()), RPC_E_DISCONNECTED);
        rt::ComPtr<IDispatch> known;
        EXPECT_EQ(probe->QueryInterface(IID__Probe, known.putVoid()), S_OK) << "what the proxy has needs no call";
        _Probe* out = reinterpret_cast<_Probe*>(1);
        EXPECT_EQ(probe->get_Child(&out), RPC_E_DISCONNECTED);
        EXPECT_EQ(out, nullptr) << "an [out] parameter of a call that never ran is cleared";
    }
}

// The call is queued when its apartment ends: it fails, it never runs, the caller goes on.
TEST_F(Marshal, ACallQueuedWhenItsApartmentEndsFails) {
    OwnerThread busy(3);
    rt::ComPtr<Probe> impl;
    rt::ComPtr<_Probe> probe = probeOn(busy, &impl);
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    std::atomic<int> callsAtTheEnd{-1};
    // The owner, busy in a task, waits until the call is queued and ends its apartment unserved.
    std::thread ender([&] {
        busy.run([&] {
            holding.set_value();
            pollfd p{RtApartmentFd(), POLLIN, 0};
            if (::poll(&p, 1, int(std::chrono::milliseconds(kPatience).count())) != 1) hung("the queued call");
            callsAtTheEnd = impl->calls.load();
            impl.reset();
            CoUninitialize();
            return 0;
        });
    });
    await(held, "the owner's busy task");
    LONG thread = 0;
    EXPECT_EQ(probe->get_Thread(&thread), RPC_E_DISCONNECTED);
    ender.join();
    EXPECT_EQ(callsAtTheEnd.load(), 0) << "the queued call never ran";
    EXPECT_EQ(liveProbes.load(), 0);
}

TEST_F(Marshal, AProxyAnswersOnlyInItsOwnApartment) {
    rt::ComPtr<_Probe> probe = probeOn(a);
    HRESULT elsewhere = S_OK;
    std::thread([&] {
        CoInitialize(nullptr);
        LONG thread = 0;
        elsewhere = probe->get_Thread(&thread);
        CoUninitialize();
    }).join();
    EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);

    // Passed on to C, the proxy becomes C's own proxy of A's object; once C has ended, that proxy
    // has let go of the object and answers RPC_E_DISCONNECTED.
    OwnerThread c(3);
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, probe.get(), &stream), S_OK);
    _Probe* cs = c.run([&] {
        _Probe* p = nullptr;
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID__Probe, reinterpret_cast<void**>(&p)), S_OK);
        LONG thread = 0;
        EXPECT_EQ(p->get_Thread(&thread), S_OK);
        EXPECT_EQ(thread, 1) << "straight to A, not through this thread";
        return p;
    });
    c.stop();
    LONG thread = 0;
    EXPECT_EQ(cs->get_Thread(&thread), RPC_E_DISCONNECTED);
    cs->Release();
    EXPECT_EQ(probe->get_Thread(&thread), S_OK) << "this thread's proxy is not C's";
}

TEST_F(Marshal, AnEndedApartmentReleasesWhatItsProxiesHeld) {
    OwnerThread c(3);
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    _Probe* raw = mine.get();
    auto references = [raw] {
        raw->AddRef();
        return raw->Release();
    };
    EXPECT_EQ(references(), 1u);
    {
        rt::ComPtr<_Probe> probe = probeOn(c);
        ASSERT_EQ(probe->putref_Child(raw), S_OK);  // C's probe holds a proxy of this thread's one
    }
    EXPECT_GT(references(), 1u) << "held for C";
    c.stop();  // C's probe goes, and with its apartment, C's proxy lets go
    serveUntil([&] { return references() == 1; }, "the release of what C held");
    mine.reset();
    awaitNoProbes();
}

}  // namespace
}  // namespace marshal_test
