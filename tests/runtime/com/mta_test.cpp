// The multithreaded apartment: its threads share one proxy of an object elsewhere, its own
// objects are called on one of its threads, and a raw pointer of another apartment's object is
// still refused there.
#include <gtest/gtest.h>

#include <vector>

#include "tests/runtime/com/marshal_fixture.hpp"
#include "tests/runtime/com/sink.hpp"

namespace marshal_test {
namespace {

// The global table is used here because one cookie can be redeemed by several threads, whereas a
// marshaled stream is consumed by the first that takes it.
TEST_F(Marshal, ThreadsOfTheMultithreadedApartmentShareOneProxy) {
    rt::ComPtr<Probe> impl;
    DWORD cookie = a.run([&] {
        impl = rt::make<Probe>();
        DWORD c = 0;
        EXPECT_EQ(globalTable()->RegisterInterfaceInGlobal(static_cast<_Probe*>(impl.get()), IID__Probe, &c), S_OK);
        return c;
    });
    constexpr int kThreads = 4, kCalls = 200;
    std::vector<std::thread> threads;
    std::vector<_Probe*> proxies(kThreads);
    std::vector<int> wrongAnswers(kThreads, 0);
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            setThreadNumber(10 + t);
            ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            rt::ComPtr<_Probe> probe;
            EXPECT_EQ(globalTable()->GetInterfaceFromGlobal(cookie, IID__Probe, probe.putVoid()), S_OK);
            // Kept only to compare addresses after the join, never to call through. Each thread
            // still holds its reference while it waits below, so equal addresses mean one shared
            // proxy and not freed memory handed out again.
            proxies[t] = probe.get();
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // all calling at once
            for (int i = 0; i < kCalls; ++i) {
                LONG thread = 0;
                rt::Variant echoed;
                if (FAILED(probe->get_Thread(&thread)) || thread != 1) ++wrongAnswers[t];
                // The echoed number changes with each pass, so a reply delivered to the wrong
                // caller shows up unless both threads happen to be at the same i.
                if (FAILED(probe->Echo(rt::Variant(int32_t(i)), echoed.put())) || echoed.lVal != i) ++wrongAnswers[t];
            }
            // Released by hand, since the destructor would run only after the thread has left its
            // apartment.
            probe.reset();
            CoUninitialize();
        });
    }
    // Each thread writes only its own slot of the vectors, so they need no lock, but they may be
    // read only after the join.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrongAnswers[t], 0) << "thread " << t;
        EXPECT_EQ(proxies[t], proxies[0]) << "one apartment, one proxy";
    }
    // Two calls a pass: 4 threads * 200 passes * 2 = 1600.
    EXPECT_EQ(a.run([&] { return impl->calls.load(); }), kThreads * kCalls * 2) << "every call ran, on A";
    globalTable()->RevokeInterfaceFromGlobal(cookie);
    // The reference was made on A, so it is dropped there too, once the table has given up its
    // own.
    a.run([&] { impl.reset(); });
}

TEST_F(Marshal, ObjectsOfTheMultithreadedApartmentAreCalledOnItsThreads) {
    OwnerThread m(3, COINIT_MULTITHREADED);
    rt::ComPtr<_Probe> probe = probeOn(m);
    LONG thread = 0;
    ASSERT_EQ(probe->get_Thread(&thread), S_OK);
    EXPECT_EQ(thread, 3);

    // An apartment-threaded object calls back into a sink of the multithreaded apartment while
    // the thread that called it waits: the waiting thread serves the call.
    rt::ComPtr<_Probe> onA = probeOn(a);
    IStream* stream = nullptr;
    // The proxy held here belongs to this thread's apartment, so it is marshaled again for m to
    // get one of its own.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, onA.get(), &stream), S_OK);
    int ranOn = m.run([&] {
        rt::ComPtr<_Probe> there = unmarshal<_Probe>(stream, IID__Probe);
        rt::ComPtr<Sink> sink = rt::make<Sink>();
        LONG answered = 0;
        // Thread 3 blocks in this call while A runs Callback and calls the sink, which lives in
        // m's apartment. Thread 3 is m's only thread, so the call can finish only if the wait
        // serves it; ranOn then reads 3.
        EXPECT_EQ(there->Callback(sink.get(), 1, &answered), S_OK);
        EXPECT_EQ(answered, 1);
        return sink->ranOn.load();
    });
    EXPECT_EQ(ranOn, 3);
}

TEST_F(Marshal, ARawPointerIsStillRefusedOnAThreadOfTheMultithreadedApartment) {
    // Handing the pointer over as a plain return value skips marshaling, so what arrives is the
    // object itself and not a proxy.
    rt::ComPtr<Probe> impl = a.run([] { return rt::make<Probe>(); });
    HRESULT direct = S_OK;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        LONG thread = 0;
        direct = static_cast<_Probe*>(impl.get())->get_Thread(&thread);
        CoUninitialize();
    }).join();
    EXPECT_EQ(direct, RPC_E_WRONG_THREAD);
    a.run([&] { impl.reset(); });
}

TEST_F(Marshal, AClassNobodyRegisteredIsReportedSoFromTheMultithreadedApartment) {
    const CLSID unknown = {0x0BADC0DE, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
    // Starts as success, so the test can't pass unless the thread really stored the error.
    HRESULT hr = S_OK;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        rt::ComPtr<IUnknown> object;
        hr = CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid());
        CoUninitialize();
    }).join();
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace marshal_test
