/*
 * Exercises the per-thread event queue: work posted from any thread is held until the owning
 * thread pumps, and a file descriptor is readable while something waits. The tests post closures
 * or C callbacks, pump through the queue, the free function or the C interface, and then check
 * order, counts and the descriptor. Several expect exact counts, so each needs the queue to be
 * empty when it starts.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <thread>
#include <vector>

#include "autort/events.h"
#include "autort/events.hpp"

namespace {

bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both count as not readable. A timeout of 0 only looks
    // at the present state.
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

TEST(EventQueue, PostFromAnotherThreadWakesTheFd) {
    auto q = rt::currentEventQueue();
    rt::ProcessPendingEvents();
    EXPECT_FALSE(readable(q->fd(), 0));
    int ran = 0;
    // The join puts the post before the checks below; the counter can be a plain int because only
    // the pumping thread changes it.
    std::thread([&] { q->post([&] { ++ran; }); }).join();
    EXPECT_TRUE(readable(q->fd(), -1));  // waits without a time limit: the post has happened
    EXPECT_EQ(ran, 0) << "events run only when the thread pumps";
    rt::ProcessPendingEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(readable(q->fd(), 0)) << "not readable once drained";
}

TEST(EventQueue, RunsInPostingOrderOnTheQueueThread) {
    auto q = rt::currentEventQueue();
    std::vector<int> seen;
    const auto self = std::this_thread::get_id();
    bool allHere = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            q->post([&, i] {
                seen.push_back(i);
                allHere = allHere && std::this_thread::get_id() == self;
            });
    });
    // Pumping before the poster has ended could find fewer than 100 events.
    poster.join();
    EXPECT_EQ(q->runPending(), 100u);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_TRUE(allHere);
}

TEST(EventQueue, EventsPostedWhileRunningWaitForTheNextPump) {
    auto q = rt::currentEventQueue();
    std::vector<int> seen;
    q->post([&] {
        seen.push_back(1);
        q->post([&] { seen.push_back(3); });
    });
    q->post([&] { seen.push_back(2); });
    // A pump takes the events queued when it starts: 1 and 2 run, while 3, posted by 1, stays
    // queued and keeps the descriptor readable.
    EXPECT_EQ(q->runPending(), 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(readable(q->fd(), 0));
    rt::ProcessPendingEvents();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(EventQueue, ReentrantPumpRunsEachEventOnce) {
    auto q = rt::currentEventQueue();
    std::vector<int> seen;
    q->post([&] {
        seen.push_back(1);
        rt::ProcessPendingEvents();  // runs 2 and 3 from inside 1
        seen.push_back(10);
    });
    q->post([&] { seen.push_back(2); });
    q->post([&] { seen.push_back(3); });
    rt::ProcessPendingEvents();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 10}));
    EXPECT_FALSE(readable(q->fd(), 0));
}

TEST(EventQueue, AThrowingEventDoesNotStopTheOthers) {
    auto q = rt::currentEventQueue();
    int ran = 0;
    // An int is not a std::exception, so a handler for that type alone would let it through.
    q->post([] { throw 42; });
    q->post([&] { ++ran; });
    EXPECT_NO_THROW(rt::ProcessPendingEvents());
    EXPECT_EQ(ran, 1);
}

TEST(EventQueue, EachThreadHasItsOwnQueue) {
    auto mine = rt::currentEventQueue();
    // Holding the other thread's queue past the thread's end keeps its address from being reused,
    // so the pointer comparison means something.
    std::shared_ptr<rt::EventQueue> theirs;
    uint64_t theirToken = 0;
    std::thread([&] {
        theirs = rt::currentEventQueue();
        theirToken = RtCurrentThreadToken();
    }).join();
    EXPECT_NE(mine.get(), theirs.get());
    EXPECT_NE(theirToken, RtCurrentThreadToken());
    EXPECT_EQ(rt::currentEventQueue().get(), mine.get());
}

extern "C" void bump(void* ctx) { ++*static_cast<int*>(ctx); }

TEST(EventQueueCApi, PostByToken) {
    const uint64_t token = RtCurrentThreadToken();
    EXPECT_NE(token, 0u);
    EXPECT_EQ(RtEventQueueFd(token), rt::currentEventQueue()->fd());
    int count = 0;
    std::thread([&] { EXPECT_EQ(RtPostEvent(token, bump, &count), S_OK); }).join();
    EXPECT_TRUE(readable(RtEventQueueFd(token), -1));
    RtProcessPendingEvents();
    EXPECT_EQ(count, 1);

    EXPECT_EQ(RtPostEvent(token, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(RtPostEvent(0, bump, &count), E_INVALIDARG);
    uint64_t ended = 0;
    // Once joined, the thread has ended and its token no longer names a queue, though it was valid
    // when taken.
    std::thread([&] { ended = RtCurrentThreadToken(); }).join();
    EXPECT_EQ(RtPostEvent(ended, bump, &count), E_INVALIDARG) << "the thread is gone";
    EXPECT_EQ(RtEventQueueFd(ended), -1);
    EXPECT_EQ(count, 1);
}

}  // namespace
