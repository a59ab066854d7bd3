// Ending a thread's waits (RtEndWait) from a signal handler, another thread or the host's pump,
// and cancelling the blocking call it is making.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "autort/events.h"
#include "autort/events.hpp"

namespace {

using namespace std::chrono_literals;

// A busy wait's loop, as a component runs it; gives up after 20 s so that a fault fails the
// test instead of hanging it.
bool waitUntilEnded(const rt::EndableWait& wait) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!wait.ended()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        rt::ProcessPendingEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::atomic<uint64_t> alarmTarget{0};
void endOnAlarm(int) { RtEndWait(alarmTarget.load()); }

// SIGALRM every 20 ms for the scope, its handler asking to end the calling thread's wait.
class AlarmEndsWaits {
public:
    AlarmEndsWaits() {
        alarmTarget = RtCurrentThreadToken();
        struct sigaction action {};
        action.sa_handler = endOnAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &saved_);
        itimerval every{{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~AlarmEndsWaits() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &saved_, nullptr);
    }

private:
    struct sigaction saved_ {};
};

TEST(EndingWaits, ASignalHandlerOrAnotherThreadEndsTheWaitInProgress) {
    {
        AlarmEndsWaits alarms;
        rt::EndableWait wait;
        EXPECT_TRUE(waitUntilEnded(wait));
    }
    const uint64_t self = RtCurrentThreadToken();
    rt::EndableWait wait;
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            EXPECT_EQ(RtEndWait(self), S_OK);
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_TRUE(waitUntilEnded(wait));
    done = true;
    other.join();
}

TEST(EndingWaits, ARequestBeforeTheWaitBeganDoesNotEndIt) {
    const uint64_t self = RtCurrentThreadToken();
    ASSERT_EQ(RtEndWait(self), S_OK);
    rt::EndableWait wait;
    EXPECT_FALSE(wait.ended());
    rt::ProcessPendingEvents();
    EXPECT_FALSE(wait.ended());
    // A nested wait that is ended ends the one around it too.
    {
        rt::EndableWait inner;
        RtEndWait(self);
        EXPECT_TRUE(inner.ended());
    }
    EXPECT_TRUE(wait.ended());
}

TEST(EndingWaits, TokensOfNoLiveThreadAreRefused) {
    EXPECT_EQ(RtEndWait(0), E_INVALIDARG);
    uint64_t ended = 0;
    std::thread([&] { ended = RtCurrentThreadToken(); }).join();
    EXPECT_NE(ended, 0u);
    EXPECT_EQ(RtEndWait(ended), E_INVALIDARG);
    EXPECT_EQ(RtEndWait(~uint64_t(0)), E_INVALIDARG);
}

struct Pumped {
    int turns = 0;
    int queuedBefore = 0;
    int* queued = nullptr;
    int endAt = 0;
};

void countingPump(void* context) {
    auto* p = static_cast<Pumped*>(context);
    ++p->turns;
    p->queuedBefore = *p->queued;
    if (p->turns == p->endAt) RtEndWait(RtCurrentThreadToken());
}

TEST(EndingWaits, TheHostPumpRunsAfterTheQueuedEventsOnEveryTurnAndMayEndTheWait) {
    int queued = 0;
    Pumped pumped;
    pumped.queued = &queued;
    pumped.endAt = 3;
    RtHostPump previous = nullptr;
    void* previousContext = &queued;
    RtSetHostPump(countingPump, &pumped, &previous, &previousContext);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(previousContext, nullptr);

    rt::currentEventQueue()->post([&] { ++queued; });
    rt::EndableWait wait;
    EXPECT_TRUE(waitUntilEnded(wait));
    EXPECT_EQ(pumped.turns, 3);
    EXPECT_EQ(pumped.queuedBefore, 1) << "the queue's events ran first";

    RtSetHostPump(nullptr, nullptr, &previous, &previousContext);
    EXPECT_EQ(previous, countingPump);
    EXPECT_EQ(previousContext, &pumped);
    RtProcessPendingEvents();
    EXPECT_EQ(pumped.turns, 3) << "removed";

    // Each thread has its own.
    RtSetHostPump(countingPump, &pumped, nullptr, nullptr);
    std::thread([] { rt::ProcessPendingEvents(); }).join();
    EXPECT_EQ(pumped.turns, 3);
    RtSetHostPump(nullptr, nullptr, nullptr, nullptr);
}

// A blocking call that its cancel unblocks: a read from a pipe that the cancel writes to.
struct BlockedRead {
    int fds[2];
    std::atomic<int> cancels{0};
    std::atomic<bool> cancelReturned{false};
    int cancelMilliseconds = 0;
    BlockedRead() { EXPECT_EQ(pipe(fds), 0); }
    ~BlockedRead() {
        close(fds[0]);
        close(fds[1]);
    }
    static void cancel(void* context) {
        auto* self = static_cast<BlockedRead*>(context);
        ++self->cancels;
        std::this_thread::sleep_for(std::chrono::milliseconds(self->cancelMilliseconds));
        char byte = 1;
        EXPECT_EQ(write(self->fds[1], &byte, 1), 1);
        self->cancelReturned = true;
    }
    void block() {
        char byte = 0;
        ssize_t n;
        while ((n = read(fds[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        EXPECT_EQ(n, 1);
    }
};

// Asks to end the thread's waits every 10 ms until stopped: a request that comes before the call
// began does not cancel it, so the asking goes on until one lands.
class RepeatedRequests {
public:
    explicit RepeatedRequests(uint64_t token)
        : thread_([this, token] {
              while (!stop_) {
                  RtEndWait(token);
                  std::this_thread::sleep_for(10ms);
              }
          }) {}
    ~RepeatedRequests() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EndingWaits, ARequestCancelsTheCallInProgressOnItsThreadAndItsEndWaitsForTheCancel) {
    ASSERT_EQ(RtEnableCancelling(), S_OK);
    ASSERT_EQ(RtEnableCancelling(), S_OK) << "once is enough; again does nothing";
    BlockedRead read;
    read.cancelMilliseconds = 100;
    {
        RepeatedRequests requests(RtCurrentThreadToken());
        rt::CancellableCall call(&BlockedRead::cancel, &read);
        read.block();
    }
    EXPECT_GE(read.cancels.load(), 1);
    EXPECT_TRUE(read.cancelReturned) << "the call's end waited for its cancel to return";

    // From a signal handler too.
    BlockedRead again;
    {
        AlarmEndsWaits alarms;
        rt::CancellableCall call(&BlockedRead::cancel, &again);
        again.block();
    }
    EXPECT_GE(again.cancels.load(), 1);
}

TEST(EndingWaits, OnlyTheInnermostCallInProgressIsCancelledAndNothingOnceItEnded) {
    ASSERT_EQ(RtEnableCancelling(), S_OK);
    BlockedRead outer, inner;
    const uint64_t self = RtCurrentThreadToken();
    {
        rt::CancellableCall outerCall(&BlockedRead::cancel, &outer);
        {
            rt::CancellableCall innerCall(&BlockedRead::cancel, &inner);
            {
                RepeatedRequests requests(self);
                inner.block();
            }
            std::this_thread::sleep_for(50ms);  // the cancelling thread has served every request now
        }
        EXPECT_GE(inner.cancels.load(), 1);
        EXPECT_EQ(outer.cancels.load(), 0) << "requests made during the inner call were the inner call's";
    }
    // Requests with no call in progress cancel nothing.
    RtEndWait(self);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(outer.cancels.load(), 0);
}

}  // namespace
