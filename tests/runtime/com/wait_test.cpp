// Serving while waiting: RtWaitForMultipleFds, and a host that runs its own poll loop on the
// apartment's descriptor.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "autort/apartment.hpp"
#include "autort/events.h"
#include "tests/runtime/com/marshal_fixture.hpp"

namespace marshal_test {
namespace {

struct EventFd {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~EventFd() { close(fd); }
    void signal() const {
        const uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    }
};

TEST_F(Marshal, WaitingForDescriptorsServesTheApartment) {
    EventFd quiet, loud;
    int fds[] = {quiet.fd, loud.fd};
    DWORD index = 99;
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 2, fds, &index), RPC_S_CALLPENDING);
    EXPECT_EQ(RtWaitForMultipleFds(0, 20, 2, fds, &index), RPC_S_CALLPENDING);

    // While it waits for the descriptors, what others post to this thread runs here.
    bool ran = false;
    std::shared_ptr<rt::EventQueue> mine = rt::currentEventQueue();
    std::thread poster([&] {
        mine->post([&] {
            ran = true;
            loud.signal();
        });
    });
    EXPECT_EQ(RtWaitForMultipleFds(COWAIT_DISPATCH_CALLS, INFINITE, 2, fds, &index), S_OK);
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(index, 1u);

    EXPECT_EQ(RtWaitForMultipleFds(0x1 /* COWAIT_WAITALL */, 0, 2, fds, &index), E_INVALIDARG);
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 2, nullptr, &index), E_INVALIDARG);
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 2, fds, nullptr), E_INVALIDARG);
    int negative[] = {-1};
    EXPECT_EQ(RtWaitForMultipleFds(0, 0, 1, negative, &index), E_INVALIDARG);
}

// Events that keep arriving keep the apartment's descriptor readable: here each one posts the
// next as it runs, so the queue is never empty when the wait polls (as with a stream of calls
// from many threads, only without gaps). The wait serves them and still returns once its time is
// up, so that an owner thread gets back to its own loop.
TEST_F(Marshal, AWaitWithATimeOutEndsWhileEventsKeepArriving) {
    std::shared_ptr<rt::EventQueue> mine = rt::currentEventQueue();
    for (const char* entry : {"RtWaitForMultipleFds", "waitAndServe"}) {
        SCOPED_TRACE(entry);
        // The stream ends on its own long after a sound wait would have: a wait that never ends
        // shows as a wait that outlived the stream, not as a hung test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool stop = false;
        bool gaveUp = false;
        long served = 0;
        std::function<void()> next = [&] {
            ++served;
            if (stop) return;
            if (std::chrono::steady_clock::now() > giveUp) {
                gaveUp = true;
                return;
            }
            mine->post(next);
        };
        mine->post(next);
        if (std::string(entry) == "waitAndServe") {
            EXPECT_FALSE(rt::waitAndServe([] { return false; }, std::chrono::milliseconds(50)));
        } else {
            EventFd quiet;
            DWORD index = 99;
            EXPECT_EQ(RtWaitForMultipleFds(COWAIT_DISPATCH_CALLS, 50, 1, &quiet.fd, &index), RPC_S_CALLPENDING);
        }
        EXPECT_FALSE(gaveUp) << "the wait outlived a stream of 30 s";
        EXPECT_GT(served, 1) << "what arrived was served meanwhile";
        stop = true;
        rt::ProcessPendingEvents();
    }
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
        probe->get_Thread(&thread);
        probe.reset();
        seen = thread;
        CoUninitialize();
    });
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
        setThreadNumber(5);
        CoInitialize(nullptr);
        rt::ComPtr<Probe> hosted = rt::make<Probe>();
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(hosted.get()), &s), S_OK);
        marshaled.set_value(s);
        for (;;) {
            pollfd fds[] = {{RtApartmentFd(), POLLIN, 0}, {stop.fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) break;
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
    probe.reset();
    stop.signal();
    host.join();
    std::thread([] { EXPECT_EQ(RtApartmentFd(), -1) << "no apartment, no descriptor"; }).join();
}

}  // namespace
}  // namespace marshal_test
