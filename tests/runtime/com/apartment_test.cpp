// Apartments: nesting, one per thread, the multithreaded one that threads share, and the event
// queue each one owns.
#include <gtest/gtest.h>

#include <poll.h>

#include <future>
#include <thread>

#include "autort/apartment.hpp"
#include "autort/com.h"
#include "autort/events.hpp"

namespace {

using rt::Apartment;

enum class Call { Init, InitEx, InitMulti, InitBadFlags, InitReserved, Uninit };

// One call and the state the thread must be in right after it. The state is checked for Uninit as
// well, which has no result of its own to compare.
struct Step {
    Call call;
    HRESULT expected;  // ignored for Uninit
    bool inApartmentAfter;
};

HRESULT perform(Call call) {
    // Only its address matters: the reserved argument has to be null, so a pointer to anything is
    // refused.
    int reserved = 0;
    switch (call) {
        case Call::Init: return CoInitialize(nullptr);
        case Call::InitEx: return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        case Call::InitMulti: return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // 0x100 is not one of the COINIT flags, so the valid mode beside it must not rescue the
        // call.
        case Call::InitBadFlags: return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | 0x100);
        case Call::InitReserved: return CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED);
        case Call::Uninit: CoUninitialize(); return S_OK;
    }
    return E_UNEXPECTED;
}

// Each sequence runs on a fresh thread.
TEST(Apartment, NestingIsCountedAndBalanced) {
    // S_OK marks the call that enters an apartment and S_FALSE a nested one, and each of them
    // needs its own uninitialize; a refused call needs none. In the nested sequence three
    // initializes take three uninitializes, and only the third leaves. The last sequence ends
    // inside its apartment and leaves the cleanup to the thread's exit.
    const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
        {"one pair", {{Call::Init, S_OK, true}, {Call::Uninit, S_OK, false}}},
        {"nested",
         {{Call::Init, S_OK, true},
          {Call::InitEx, S_FALSE, true},
          {Call::Init, S_FALSE, true},
          {Call::Uninit, S_OK, true},
          {Call::Uninit, S_OK, true},
          {Call::Uninit, S_OK, false}}},
        {"uninitialize first is harmless", {{Call::Uninit, S_OK, false}, {Call::Init, S_OK, true}, {Call::Uninit, S_OK, false}}},
        {"extra uninitialize", {{Call::InitEx, S_OK, true}, {Call::Uninit, S_OK, false}, {Call::Uninit, S_OK, false}}},
        {"multithreaded joins",
         {{Call::InitMulti, S_OK, true},
          {Call::InitMulti, S_FALSE, true},
          {Call::Init, RPC_E_CHANGED_MODE, true},
          {Call::Uninit, S_OK, true},
          {Call::Uninit, S_OK, false}}},
        {"multithreaded changes the mode",
         {{Call::Init, S_OK, true}, {Call::InitMulti, RPC_E_CHANGED_MODE, true}, {Call::Uninit, S_OK, false}}},
        {"bad arguments", {{Call::InitBadFlags, E_INVALIDARG, false}, {Call::InitReserved, E_INVALIDARG, false}}},
        {"bad arguments do not count",
         {{Call::Init, S_OK, true}, {Call::InitReserved, E_INVALIDARG, true}, {Call::Uninit, S_OK, false}}},
        {"again after the end", {{Call::Init, S_OK, true}, {Call::Uninit, S_OK, false}, {Call::Init, S_OK, true}}},
    };
    for (const auto& [what, steps] : sequences) {
        SCOPED_TRACE(what);
        // Apartment state belongs to a thread, so a new thread starts each sequence from nothing.
        // Joining at once keeps the captured reference to steps valid.
        std::thread([&steps = steps] {
            for (size_t i = 0; i < steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i));
                HRESULT hr = perform(steps[i].call);
                if (steps[i].call != Call::Uninit) {
                    EXPECT_EQ(hr, steps[i].expected);
                }
                EXPECT_EQ(Apartment::inApartment(), steps[i].inApartmentAfter);
                EXPECT_EQ(Apartment::current() != nullptr, steps[i].inApartmentAfter);
            }
        }).join();
    }
}

TEST(Apartment, EachThreadHasItsOwn) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Holding the shared_ptr keeps the object usable after CoUninitialize, so that alive() can
    // still be asked once the apartment has ended.
    std::shared_ptr<Apartment> mine = Apartment::current();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->thread(), std::this_thread::get_id());
    EXPECT_TRUE(mine->isCurrent());
    EXPECT_EQ(Apartment::ofThread(std::this_thread::get_id()), mine);

    std::shared_ptr<Apartment> theirs;
    std::thread([&] {
        EXPECT_FALSE(Apartment::inApartment()) << "the main thread's apartment is not this thread's";
        EXPECT_FALSE(mine->isCurrent());
        ASSERT_EQ(CoInitialize(nullptr), S_OK);  // S_OK, not S_FALSE: a new apartment
        theirs = Apartment::current();
        EXPECT_NE(theirs, mine);
        EXPECT_NE(theirs->id(), mine->id());
        EXPECT_NE(&theirs->events(), &mine->events());
        CoUninitialize();
        EXPECT_FALSE(theirs->alive());
    }).join();
    // The other thread's uninitialize must have ended its own apartment and not this one.
    EXPECT_TRUE(mine->alive());
    CoUninitialize();
    EXPECT_FALSE(mine->alive());
    EXPECT_FALSE(mine->isCurrent());
    EXPECT_EQ(Apartment::ofThread(std::this_thread::get_id()), nullptr);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_NE(Apartment::current()->id(), mine->id()) << "a later apartment of the same thread is another one";
    CoUninitialize();
}

// The thread initializes twice and never uninitializes, so its exit has to undo the whole nesting
// and not just one level.
TEST(Apartment, ThreadEndingInsideItsApartmentLeavesIt) {
    std::thread::id id;
    std::shared_ptr<Apartment> apartment;
    std::thread([&] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
        id = std::this_thread::get_id();
        apartment = Apartment::current();
        EXPECT_EQ(Apartment::ofThread(id), apartment);
    }).join();
    // A failed ASSERT inside the lambda leaves only the lambda, so the pointer could still be null
    // here.
    ASSERT_TRUE(apartment);
    EXPECT_FALSE(apartment->alive());
    EXPECT_EQ(Apartment::ofThread(id), nullptr);
}

// The zero timeout makes this a question about the present moment: it reports whether the
// descriptor has input now and never waits for some.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// The multithreaded apartment is one for all the threads in it; it ends with the last of them.
TEST(Apartment, MultithreadedOneIsSharedUntilTheLastThreadLeaves) {
    std::shared_ptr<Apartment> first, second;
    // The promises fix the order: a enters and signals joined, then stays inside until leave is
    // set. The second thread therefore enters while the apartment exists. The signal also makes
    // the write to first visible here before it is read.
    std::promise<void> joined, leave;
    std::thread a([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        first = Apartment::current();
        joined.set_value();
        leave.get_future().wait();
        CoUninitialize();
    });
    joined.get_future().wait();
    std::thread([&] {
        // S_OK although the apartment already exists: the result counts calls on this thread,
        // while the apartment is shared.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // the thread's first call
        second = Apartment::current();
        EXPECT_TRUE(second->isCurrent());
        EXPECT_TRUE(first->isCurrent()) << "one apartment, current on every thread in it";
        CoUninitialize();
    }).join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->multithreaded());
    EXPECT_TRUE(first->alive()) << "a thread is still in it";
    // This thread never initializes in the test, so it belongs to no apartment even though it
    // holds a pointer to one.
    EXPECT_FALSE(first->isCurrent()) << "not on this thread";
    leave.set_value();
    a.join();
    // After the join the last member has left; the second thread's earlier uninitialize did not
    // end the apartment.
    EXPECT_FALSE(first->alive());

    std::thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_NE(Apartment::current()->id(), first->id()) << "a new one after the end";
        CoUninitialize();
    }).join();
}

// Whichever of its threads pumps runs what was posted to the multithreaded apartment.
TEST(Apartment, MultithreadedQueueIsDrainedByItsThreads) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        std::shared_ptr<Apartment> mta = Apartment::current();
        // The shared queue is not the thread's own one, yet ProcessPendingEvents below has to
        // drain it as well.
        EXPECT_NE(&mta->events(), rt::currentEventQueue().get());
        std::thread::id ranOn;
        // The poster never enters the apartment, and it is joined so that the event is queued
        // before the checks. ranOn then tells the pumping thread from the posting one.
        std::thread([&] { mta->events().post([&] { ranOn = std::this_thread::get_id(); }); }).join();
        EXPECT_TRUE(readable(mta->events().fd()));
        rt::ProcessPendingEvents();
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_FALSE(readable(mta->events().fd()));
        CoUninitialize();
    }).join();
}

TEST(Apartment, OwnsTheQueueThatProcessPendingEventsDrains) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    std::shared_ptr<Apartment> apartment = Apartment::current();
    // Here the apartment's queue is the thread's current queue, unlike in the multithreaded
    // apartment.
    EXPECT_EQ(apartment->eventQueue(), rt::currentEventQueue());
    const int fd = apartment->events().fd();
    EXPECT_FALSE(readable(fd));

    std::vector<int> ran;
    // Both events come from one thread, which fixes their order, so the result must be 1 and then
    // 2. The join ensures that both are queued, so an empty ran means that posting alone runs
    // nothing.
    std::thread([&] {
        apartment->events().post([&] { ran.push_back(1); });
        apartment->events().post([&] { ran.push_back(2); });
    }).join();
    EXPECT_TRUE(ran.empty()) << "events run on the apartment's thread, when it pumps";
    EXPECT_TRUE(readable(fd));
    rt::ProcessPendingEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // Draining must also clear the descriptor, or a loop that polls it would keep waking with
    // nothing to run.
    EXPECT_FALSE(readable(fd));
    CoUninitialize();
}

}  // namespace
