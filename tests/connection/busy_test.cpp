// The open data set list and the busy rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "autort/events.h"

#include "autort/events.hpp"
#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "tests/connection/expect_error.h"
#include "tests/support/scripted_odbc.h"

namespace nuva {
namespace {

using namespace connection_errors;

// Stands in for a data set in the open list.
class StandIn : public rt::Object {};

// Each call must wait while the list is non-empty, running queued host events meanwhile, and still
// fail with the busy error once the list is empty, leaving the connection as it was.
TEST(BusyRule, AWaitEndsWhenAHostEventEmptiesTheListAndThenFails) {
    const struct {
        const char* name;
        std::function<void(ODBCConnection&)> call;
    } calls[] = {
        {"DoConnection", [](ODBCConnection& c) { c.DoConnection(); }},
        {"DoConnection with a handle", [](ODBCConnection& c) { c.DoConnection(1234); }},
        {"CloseConnection", [](ODBCConnection& c) { c.CloseConnection(); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        test::ScriptedOdbc fake;
        auto c = rt::make<ODBCConnection>();
        ASSERT_TRUE(c->DoConnection());
        const int32_t id = c->ConectionID();
        int events = 0;
        c->subscribeBeforeConnect([&] { ++events; });
        auto first = rt::make<StandIn>();
        auto second = rt::make<StandIn>();
        c->addOpenDataSet(*first);
        c->addOpenDataSet(*second);
        EXPECT_TRUE(c->Busy());
        // Forgets the calls made while connecting, so that whatever is recorded below comes from
        // the call under test.
        fake.clearCalls();

        // Host events: the first closes one set, a later one the other (a nested pump is fine).
        int turns = 0;
        // After the first event one set is still open, so the wait must go on; only the event
        // posted from inside it empties the list. Two turns therefore show that the call kept
        // pumping until the end.
        rt::currentEventQueue()->post([&] {
            ++turns;
            c->RemoveDataSet(*first);
            rt::currentEventQueue()->post([&] {
                ++turns;
                c->RemoveDataSet(*second);
            });
        });
        test::expectError([&] { call.call(*c); }, kBusy, kBusyText);
        EXPECT_EQ(turns, 2);
        EXPECT_FALSE(c->Busy());
        // The message is built only if the check fails, so front() is not reached on an empty
        // list.
        EXPECT_TRUE(fake.calls().empty()) << "the call did nothing: " << fake.calls().front();
        EXPECT_EQ(events, 0);
        EXPECT_EQ(c->ConectionID(), id);
        // One live connection handle: the old one was not freed and no second one was allocated.
        EXPECT_EQ(fake.live("dbc"), 1u);
    }
}

// A wait that nothing in the host would end (the script still holds the set) is ended by the host:
// Ctrl-C, another thread, or its pump. The call fails as every busy wait does, the set stays open.
TEST(BusyRule, TheHostEndsAWaitThatNoEventWouldEnd) {
    test::ScriptedOdbc fake;
    auto c = rt::make<ODBCConnection>();
    ASSERT_TRUE(c->DoConnection());
    auto held = rt::make<StandIn>();
    c->addOpenDataSet(*held);
    fake.clearCalls();

    const uint64_t self = RtCurrentThreadToken();
    std::atomic<bool> returned{false};
    std::thread other([&] {
        while (!returned) {
            RtEndWait(self);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    test::expectError([&] { c->CloseConnection(); }, kBusy, kBusyText);
    returned = true;
    other.join();

    struct Pump {
        static void endAtOnce(void*) { RtEndWait(RtCurrentThreadToken()); }
    };
    RtSetHostPump(&Pump::endAtOnce, nullptr, nullptr, nullptr);
    test::expectError([&] { c->DoConnection(); }, kBusy, kBusyText);
    RtSetHostPump(nullptr, nullptr, nullptr, nullptr);

    EXPECT_TRUE(c->Busy());
    EXPECT_TRUE(fake.calls().empty()) << "the calls did nothing: " << fake.calls().front();
    c->RemoveDataSet(*held);
}

TEST(BusyRule, ExecDirectIsNotStoppedByAnOpenSet) {
    test::ScriptedOdbc fake;
    auto c = rt::make<ODBCConnection>();
    ASSERT_TRUE(c->DoConnection());
    auto open = rt::make<StandIn>();
    c->addOpenDataSet(*open);
    rt::String sql = u"DELETE FROM t";
    EXPECT_TRUE(c->ExecDirect(sql));
    // The statement ran at once and left the list alone; no event is queued here that could have
    // emptied it.
    EXPECT_TRUE(c->Busy());
    c->RemoveDataSet(*open);
}

// Entries count separately, even for one object: a, b, a becomes two entries after the first
// removal of a, one after b, and none after the second removal of a.
TEST(BusyRule, RemoveDataSetTakesTheFirstEntryThatIsThatVeryObject) {
    auto c = rt::make<ODBCConnection>();
    auto a = rt::make<StandIn>();
    auto b = rt::make<StandIn>();
    auto stranger = rt::make<StandIn>();
    c->addOpenDataSet(*a);
    c->addOpenDataSet(*b);
    c->addOpenDataSet(*a);

    c->RemoveDataSet(*stranger);  // not in the list: nothing happens
    EXPECT_TRUE(c->Busy());
    c->RemoveDataSet(*a);  // the first of two entries only
    c->RemoveDataSet(*b);
    EXPECT_TRUE(c->Busy()) << "the second entry of a is still there";
    c->RemoveDataSet(*a);
    EXPECT_FALSE(c->Busy());
    // Removing from an empty list is harmless and does not disturb the busy state.
    c->RemoveDataSet(*a);
    EXPECT_FALSE(c->Busy());
}

}  // namespace
}  // namespace nuva
