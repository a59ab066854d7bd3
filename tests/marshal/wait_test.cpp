// Serving while waiting: RtWaitForMultipleFds, and a host that runs its own poll loop on the
// apartment's descriptor.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "autort/apartment.hpp"
#include "autort/events.h"
#include "tests/marshal/marshal_fixture.hpp"

namespace marshal_test {
namespace {

// An eventfd turns readable once its counter is above 0 and stays so until it is read. Nothing
// here reads it, so one signal lasts for the rest of the test.
struct EventFd {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~EventFd() { close(fd); }
    void signal() const {
        // An eventfd takes writes of 8 bytes, hence the fixed-width type.
        const uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    }
};

TEST_F(Marshal, WaitingForDescriptorsServesTheApartment) {
    EventFd quiet, loud;
    int fds[] = {quiet.fd, loud.fd};
    DWORD index = 99;
    // With nothing signaled, a timeout of 0 returns at once and one of 20 ms runs out; both report
    // the same result.
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 2, fds, &index), RPC_S_CALLPENDING);
    EXPECT_EQ(RtWaitForMultipleFds(0, 20, 2, fds, &index), RPC_S_CALLPENDING);

    // While it waits for the descriptors, what others post to this thread runs here.
    bool ran = false;
    // The queue is fetched here because it belongs to the calling thread; the poster would not get
    // this one by asking for its own.
    std::shared_ptr<rt::EventQueue> mine = rt::currentEventQueue();
    std::thread poster([&] {
        // The posted work runs on the waiting thread, so `ran` needs no atomic. The signal comes
        // from inside that work: a wait that did not serve the queue would never end.
        mine->post([&] {
            ran = true;
            loud.signal();
        });
    });
    EXPECT_EQ(RtWaitForMultipleFds(COWAIT_DISPATCH_CALLS, INFINITE, 2, fds, &index), S_OK);
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(index, 1u);

    // `loud` is still signaled, so this and the next two refusals come from the arguments, not
    // from a lack of ready descriptors.
    EXPECT_EQ(RtWaitForMultipleFds(0x1 /* COWAIT_WAITALL */, 0, 2, fds, &index), E_INVALIDARG);
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 2, nullptr, &index), E_INVALIDARG);
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 2, fds, nullptr), E_INVALIDARG);
    int negative[] = {-1};
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 1, negative, &index), E_INVALIDARG);
}

// A stream of calls from many threads keeps the apartment's descriptor readable: the wait serves
// them and still returns once its time is up, while the callers go on calling, so that an owner
// thread gets back to its own loop.
TEST_F(Marshal, AWaitWithATimeOutEndsWhileCallsKeepArriving) {
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    constexpr int kCallers = 16;
    std::atomic<bool> stop{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<long> calls{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        IStream* stream = nullptr;
        ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(mine.get()), &stream), S_OK);
        callers.emplace_back([&, stream] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            rt::ComPtr<_Probe> probe = unmarshal<_Probe>(stream, IID__Probe);
            // Ends on its own long after a sound wait would have: a wait that never ends shows as
            // a wait that outlived the stream, not as a hung test.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            LONG thread = 0;
            while (!stop && probe && probe->get_Thread(&thread) == S_OK) {
                ++calls;
                if (std::chrono::steady_clock::now() > giveUp) {
                    gaveUp = true;
                    break;
                }
            }
            probe.reset();
            CoUninitialize();
            ++finished;
        });
    }
    // The stream is flowing before the wait starts.
    EXPECT_TRUE(rt::waitAndServe([&] { return calls.load() >= kCallers * 10; }, kPatience));
    EventFd quiet;
    DWORD index = 99;
    const long before = calls.load();
    EXPECT_EQ(RtWaitForMultipleFds(COWAIT_DISPATCH_CALLS, 50, 1, &quiet.fd, &index), RPC_S_CALLPENDING);
    EXPECT_FALSE(gaveUp.load()) << "the wait outlived a stream of 30 s";
    EXPECT_GT(calls.load(), before) << "calls were served while it waited";
    stop = true;
    // A caller blocked in a call needs its answer to see the stop.
    EXPECT_TRUE(rt::waitAndServe([&] { return finished.load() == kCallers; }, kPatience));
    for (auto& c : callers) c.join();
}

TEST_F(Marshal, AWaitUntilAConditionServesCallsMeanwhile) {
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(mine.get()), &stream), S_OK);
    std::atomic<LONG> seen{0};
    std::thread caller([&] {
        CoInitialize(nullptr);
        rt::ComPtr<_Probe> probe = unmarshal<_Probe>(stream, IID__Probe);
        LONG thread = 0;
        // This call blocks until the test's thread, where the probe lives, serves it.
        probe->get_Thread(&thread);
        // The proxy must go before CoUninitialize ends the apartment it belongs to. `seen` is set
        // only afterwards, so the main thread goes on serving until the release is through too.
        probe.reset();
        seen = thread;
        CoUninitialize();
    });
    // Joining first would deadlock: the caller waits for this thread to serve its call, and this
    // thread would wait for the caller.
    EXPECT_TRUE(rt::waitAndServe([&] { return seen.load() != 0; }, kPatience));
    caller.join();
    EXPECT_EQ(seen.load(), 2);
}

// A host with a poll loop of its own watches the apartment's descriptor and serves what arrives.
TEST_F(Marshal, AHostPollLoopServesCallsWhenTheDescriptorIsReadable) {
    EXPECT_EQ(RtApartmentFd(), rt::Apartment::current()->events().fd());
    std::promise<IStream*> marshaled;
    std::future<IStream*> ready = marshaled.get_future();
    EventFd stop;
    std::thread host([&] {
        // A number of its own, unlike the 1 and 2 seen in other tests, so the answer 5 can only
        // come from this host.
        setThreadNumber(5);
        CoInitialize(nullptr);
        rt::ComPtr<Probe> hosted = rt::make<Probe>();
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(hosted.get()), &s), S_OK);
        marshaled.set_value(s);
        for (;;) {
            pollfd fds[] = {{RtApartmentFd(), POLLIN, 0}, {stop.fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) break;
            // Calls are served before the stop descriptor is looked at, so work that arrives
            // together with the stop still runs.
            if (fds[0].revents) RtProcessPendingEvents();
            if (fds[1].revents) break;
        }
        hosted.reset();
        CoUninitialize();
    });
    rt::ComPtr<_Probe> probe = unmarshal<_Probe>(await(ready, "the host's start"), IID__Probe);
    LONG thread = 0;
    EXPECT_EQ(probe->get_Thread(&thread), S_OK);
    EXPECT_EQ(thread, 5);
    // The proxy is released while the host still polls; after the stop nobody would serve that
    // apartment.
    probe.reset();
    stop.signal();
    host.join();
    std::thread([] { EXPECT_EQ(RtApartmentFd(), -1) << "no apartment, no descriptor"; }).join();
}

}  // namespace
}  // namespace marshal_test
