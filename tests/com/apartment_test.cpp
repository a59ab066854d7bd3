// Apartments: nesting, one per thread, the refusal of the multithreaded kind, and the event
// queue each one owns.
#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

#include "autort/apartment.hpp"
#include "autort/com.h"

namespace {

using rt::Apartment;

enum class Call { Init, InitEx, InitMulti, InitBadFlags, InitReserved, Uninit };

// One call and the state expected right after it, so a sequence is checked at each step and not
// just at its end.
struct Step {
    Call call;
    HRESULT expected;  // ignored for Uninit
    bool inApartmentAfter;
};

HRESULT perform(Call call) {
    // Only its address is used, as a reserved argument that is not null.
    int reserved = 0;
    switch (call) {
        case Call::Init: return CoInitialize(nullptr);
        case Call::InitEx: return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        case Call::InitMulti: return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        case Call::InitBadFlags: return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | 0x100);
        case Call::InitReserved: return CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED);
        // CoUninitialize returns nothing; the S_OK is a filler that the test does not compare.
        case Call::Uninit: CoUninitialize(); return S_OK;
    }
    return E_UNEXPECTED;
}

// Each sequence runs on a fresh thread.
TEST(Apartment, NestingIsCountedAndBalanced) {
    // The first initialization on a thread gives S_OK and nested ones S_FALSE, and both count:
    // "nested" makes three and leaves the apartment only at the third uninitialize. Refused calls
    // do not count, so one uninitialize is enough after them. Two sequences end while still inside
    // the apartment and leave its end to the thread's exit.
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
        {"multithreaded refused", {{Call::InitMulti, E_NOTIMPL, false}, {Call::Init, S_OK, true}}},
        {"multithreaded changes the mode",
         {{Call::Init, S_OK, true}, {Call::InitMulti, RPC_E_CHANGED_MODE, true}, {Call::Uninit, S_OK, false}}},
        {"bad arguments", {{Call::InitBadFlags, E_INVALIDARG, false}, {Call::InitReserved, E_INVALIDARG, false}}},
        {"bad arguments do not count",
         {{Call::Init, S_OK, true}, {Call::InitReserved, E_INVALIDARG, true}, {Call::Uninit, S_OK, false}}},
        {"again after the end", {{Call::Init, S_OK, true}, {Call::Uninit, S_OK, false}, {Call::Init, S_OK, true}}},
    };
    for (const auto& [what, steps] : sequences) {
        SCOPED_TRACE(what);
        // A new thread starts with no apartment, which keeps the sequences independent. Joining at
        // once keeps the captured reference to steps valid.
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
    // This reference keeps the object past CoUninitialize, so that alive() and id() can still be
    // asked of an apartment that has ended.
    std::shared_ptr<Apartment> mine = Apartment::current();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->thread(), std::this_thread::get_id());
    EXPECT_TRUE(mine->isCurrent());
    EXPECT_EQ(Apartment::ofThread(std::this_thread::get_id()), mine);

    std::shared_ptr<Apartment> theirs;
    std::thread([&] {
        EXPECT_FALSE(Apartment::inApartment()) << "the main thread's apartment is not this thread's";
        EXPECT_FALSE(mine->isCurrent());
        // A failing ASSERT here leaves only the lambda; the test's own body goes on after the
        // join.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);  // S_OK, not S_FALSE: a new apartment
        theirs = Apartment::current();
        EXPECT_NE(theirs, mine);
        EXPECT_NE(theirs->id(), mine->id());
        EXPECT_NE(&theirs->events(), &mine->events());
        CoUninitialize();
        EXPECT_FALSE(theirs->alive());
    }).join();
    // The other thread's CoUninitialize must end its own apartment and leave this one running.
    EXPECT_TRUE(mine->alive());
    CoUninitialize();
    EXPECT_FALSE(mine->alive());
    EXPECT_FALSE(mine->isCurrent());
    EXPECT_EQ(Apartment::ofThread(std::this_thread::get_id()), nullptr);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_NE(Apartment::current()->id(), mine->id()) << "a later apartment of the same thread is another one";
    CoUninitialize();
}

// Two initializations and no uninitialize: the thread's exit has to end the apartment whatever the
// nesting count is. The checks come after the join, when the thread's cleanup is over.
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
    ASSERT_TRUE(apartment);
    EXPECT_FALSE(apartment->alive());
    EXPECT_EQ(Apartment::ofThread(id), nullptr);
}

// The zero timeout makes this a look at the present state, without waiting for an event to arrive.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(Apartment, OwnsTheQueueThatProcessPendingEventsDrains) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    std::shared_ptr<Apartment> apartment = Apartment::current();
    EXPECT_EQ(apartment->eventQueue(), rt::currentEventQueue());
    // The descriptor tells an outside poll loop when to pump: it is readable while events wait and
    // quiet again once they are drained.
    const int fd = apartment->events().fd();
    EXPECT_FALSE(readable(fd));

    std::vector<int> ran;
    // Posts from another thread but runs nothing there. The join puts both events in the queue
    // before the checks, and the vector is touched only by the main thread, so it needs no lock.
    std::thread([&] {
        apartment->events().post([&] { ran.push_back(1); });
        apartment->events().post([&] { ran.push_back(2); });
    }).join();
    EXPECT_TRUE(ran.empty()) << "events run on the apartment's thread, when it pumps";
    EXPECT_TRUE(readable(fd));
    // Runs both events on this thread in the order they were posted, hence 1 before 2.
    rt::ProcessPendingEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(readable(fd));
    CoUninitialize();
}

}  // namespace
