// Connect, reconnect, refuse, adopt, close and destroy against the real drivers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "platform/handle_table.h"
#include "tests/connection/expect_error.h"
#include "tests/support/test_env.h"

namespace nuva {
namespace {

using namespace connection_errors;

// Takes ODBCConnection through its life on real drivers and measures each step by the number of
// live entries in the process-wide handle table. A connection the object makes itself accounts for
// two entries, environment and connection, while an adopted one adds none and may not be closed by
// the borrower. The parameterized tests take their connection strings from Target and count from a
// baseline read when the fixture is built. The last test goes through the built-in template
// instead of a given string.
size_t liveHandles() { return odbc::HandleTable::instance().size(); }

// The strings come from functions because they depend on the test's own directory and on
// environment variables, which are read when the test runs and not when the table is built.
struct Target {
    const char* name;
    // A DSN-less connection string for a working connection, and one the driver refuses.
    rt::String (*good)(const test::TempDir&);
    rt::String (*refused)(const test::TempDir&);
    const char16_t* statement;  // runs on a fresh connection
};

rt::String sqliteGood(const test::TempDir& dir) {
    return u"DRIVER=" + test::requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
           rt::fromUtf8((dir.path() / "life.db").string());
}
// SQLite creates a missing database file but not missing folders, so this path cannot be opened.
rt::String sqliteRefused(const test::TempDir& dir) {
    return u"DRIVER=" + test::requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
           rt::fromUtf8((dir.path() / "missing" / "folder" / "x.db").string());
}
rt::String pgGood(const test::TempDir&) { return test::requireEnvText("NUVA_TEST_PG_CONNSTR"); }
rt::String pgRefused(const test::TempDir&) {
    return test::requireEnvText("NUVA_TEST_PG_CONNSTR") + u";UID=nobody_here;PWD=wrong";
}

const Target kTargets[] = {
    {"SQLite", sqliteGood, sqliteRefused, u"CREATE TABLE IF NOT EXISTS life (id INTEGER)"},
    {"PostgreSQL", pgGood, pgRefused, u"CREATE TEMP TABLE life (id INTEGER)"},
};

class Lifecycle : public ::testing::TestWithParam<Target> {
protected:
    // Subscribes before connecting, so the counter includes the first connect. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    rt::ComPtr<ODBCConnection> connected(int* beforeConnects = nullptr) {
        auto c = rt::make<ODBCConnection>();
        c->ConnectionStr(GetParam().good(dir));
        if (beforeConnects) c->subscribeBeforeConnect([beforeConnects] { ++*beforeConnects; });
        EXPECT_TRUE(c->DoConnection());
        return c;
    }
    bool runs(ODBCConnection& c, const char16_t* sql) {
        rt::String text = sql;
        return c.ExecDirect(text);
    }
    test::TempDir dir;
    // Initialized with the fixture, before the test body makes a connection.
    const size_t baseline = liveHandles();
};

TEST_P(Lifecycle, ConnectsDsnLessAndCloses) {
    int events = 0;
    auto c = connected(&events);
    EXPECT_EQ(events, 1);
    EXPECT_NE(c->ConectionID(), 0);
    EXPECT_EQ(c->ConnectionStr(), GetParam().good(dir)) << "the string connected with stays cached";
    EXPECT_EQ(liveHandles(), baseline + 2);
    EXPECT_TRUE(runs(*c, GetParam().statement));
    EXPECT_TRUE(c->CloseConnection());
    EXPECT_EQ(c->ConectionID(), 0);
    EXPECT_EQ(liveHandles(), baseline);
    EXPECT_TRUE(c->CloseConnection()) << "closing a closed connection";
    // After a close the object refuses statements with its own error, since there is no connection
    // to run them on.
    test::expectError([&] { runs(*c, u"SELECT 1"); }, kNotConnected, kNotConnectedText);
}

TEST_P(Lifecycle, ReconnectClosesTheFirstAndRaisesBeforeConnectAgain) {
    int events = 0;
    auto c = connected(&events);
    const int32_t first = c->ConectionID();
    EXPECT_TRUE(c->DoConnection());
    EXPECT_EQ(events, 2);
    // The number must change, or a holder of the old one would silently reach the new connection.
    EXPECT_NE(c->ConectionID(), first);
    EXPECT_EQ(liveHandles(), baseline + 2) << "the first connection was freed";
    EXPECT_TRUE(runs(*c, GetParam().statement));
}

TEST_P(Lifecycle, RefusedConnectKeepsItsHandlesUntilClosed) {
    auto c = rt::make<ODBCConnection>();
    c->ConnectionStr(GetParam().refused(dir));
    test::expectError([&] { c->DoConnection(); }, kConnectFailed, kConnectFailedText);
    // A nonzero ID does not prove a working connection: after a refused connect it names a handle
    // that is allocated but not connected.
    EXPECT_NE(c->ConectionID(), 0);
    EXPECT_EQ(liveHandles(), baseline + 2);
    EXPECT_TRUE(c->CloseConnection());
    EXPECT_EQ(c->ConectionID(), 0);
    EXPECT_EQ(liveHandles(), baseline);
}

TEST_P(Lifecycle, AdoptsAnotherObjectsHandleAndRefusesToCloseIt) {
    auto owner = connected();
    auto borrower = rt::make<ODBCConnection>();
    int events = 0;
    // Subscribed to show that adopting a handle raises no BeforeConnect, unlike a connect of one's
    // own.
    borrower->subscribeBeforeConnect([&] { ++events; });
    EXPECT_TRUE(borrower->DoConnection(owner->ConectionID()));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(borrower->ConectionID(), owner->ConectionID());
    EXPECT_EQ(liveHandles(), baseline + 2) << "nothing allocated to adopt";
    EXPECT_TRUE(runs(*borrower, GetParam().statement));
    test::expectError([&] { borrower->CloseConnection(); }, kNotOwner, kNotOwnerText);
    // The refused close leaves the adopted number in place.
    EXPECT_EQ(borrower->ConectionID(), owner->ConectionID());
    borrower = nullptr;  // releasing the borrower leaves the handle open for its owner
    EXPECT_TRUE(runs(*owner, u"SELECT 1"));
    EXPECT_TRUE(owner->CloseConnection());
}

// Ruling: an own connect clears the adoption mark, so the object owns and closes what it made.
TEST_P(Lifecycle, AnOwnConnectAfterAdoptionIsOwned) {
    auto owner = connected();
    auto c = rt::make<ODBCConnection>();
    c->ConnectionStr(GetParam().good(dir));
    ASSERT_TRUE(c->DoConnection(owner->ConectionID()));
    EXPECT_TRUE(c->DoConnection());
    EXPECT_NE(c->ConectionID(), owner->ConectionID());
    // Four entries: an environment and a connection for the owner, and the same again for c. The
    // close below takes away c's two and must leave the owner's alone.
    EXPECT_EQ(liveHandles(), baseline + 4);
    EXPECT_TRUE(c->CloseConnection());
    EXPECT_EQ(liveHandles(), baseline + 2);
    EXPECT_TRUE(runs(*owner, u"SELECT 1"));
}

TEST_P(Lifecycle, DestructionClosesAnOwnedConnection) {
    {
        auto c = connected();
        EXPECT_EQ(liveHandles(), baseline + 2);
    }
    EXPECT_EQ(liveHandles(), baseline);
}

TEST_P(Lifecycle, BeforeConnectHandlersRunFirstAndMayChangeSettings) {
    auto c = rt::make<ODBCConnection>();  // the template's "SQL Server" settings would not connect here
    std::vector<int> order;
    // Declared ahead of the handlers, which capture them by reference. The values are assigned
    // before DoConnection runs the handlers, so each handler sees the real token.
    ODBCConnection::EventToken second = 0, third = 0;
    c->subscribeBeforeConnect([&] {
        order.push_back(1);
        // This handler also runs on the second connect, so the check shows that the old connection
        // is closed before the event is raised.
        EXPECT_EQ(c->ConectionID(), 0) << "nothing allocated before the event";
        // The connect in progress must use this string, so the settings are read after the
        // handlers have run.
        c->ConnectionStr(GetParam().good(dir));
        // Removes a handler that is still waiting its turn in this round, and it must not run any
        // more. On the second connect the token is already gone, and removing it again must do no
        // harm.
        c->unsubscribeBeforeConnect(third);
    });
    second = c->subscribeBeforeConnect([&] {
        order.push_back(2);
        // A handler that removes itself while it runs. It appears once in the order, and the list
        // must survive the change during the walk.
        c->unsubscribeBeforeConnect(second);
    });
    third = c->subscribeBeforeConnect([&] { order.push_back(3); });
    EXPECT_TRUE(c->DoConnection());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(c->DoConnection());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
}

// The descriptors of this process: a connection to a server holds a socket, one to SQLite its
// database file.
size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A connect made while the outer one raises BeforeConnect (a handler connecting the same object;
// in an apartment, a DoConnection served while the event call waits) is closed before the outer
// one allocates: two hundred such pairs leave one connection open, not two hundred and one.
TEST_P(Lifecycle, AConnectInsideBeforeConnectIsClosedBeforeTheOuterOneAllocates) {
    auto c = rt::make<ODBCConnection>();
    c->ConnectionStr(GetParam().good(dir));
    int depth = 0;
    int nested = 0;
    c->subscribeBeforeConnect([&] {
        if (depth++ == 0) {
            EXPECT_TRUE(c->DoConnection());
            ++nested;
        }
        --depth;
    });
    ASSERT_TRUE(c->DoConnection());
    const size_t descriptors = openDescriptors();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(c->DoConnection());
    EXPECT_EQ(nested, 201);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(liveHandles(), baseline + 2) << "one environment, one connection";
    EXPECT_TRUE(runs(*c, GetParam().statement));
    EXPECT_TRUE(c->CloseConnection());
    EXPECT_EQ(liveHandles(), baseline);
}

// Ruling: adopted numbers are used unchecked but through the handle table, so a bogus, freed or
// just-closed number fails like any unusable handle.
TEST_P(Lifecycle, AdoptingAnUnusableNumberGivesOrdinaryErrors) {
    auto closed = connected();
    // Kept from before the close, so that the number once named a real connection but no longer
    // does.
    const int32_t freedNumber = closed->ConectionID();
    ASSERT_TRUE(closed->CloseConnection());

    const struct {
        const char* name;
        std::function<int32_t(ODBCConnection&)> number;
    } cases[] = {
        {"bogus", [](ODBCConnection&) { return 0x7FFFFFF0; }},
        {"negative", [](ODBCConnection&) { return -5; }},
        {"freed", [&](ODBCConnection&) { return freedNumber; }},
        {"own, closed by the adoption itself",
         [&](ODBCConnection& self) {
             // Here the borrower first owns a connection and then adopts that same number.
             // DoConnection closes the old connection before adopting, so the number is already
             // dead when it is taken over.
             self.ConnectionStr(GetParam().good(dir));
             EXPECT_TRUE(self.DoConnection());
             return self.ConectionID();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto borrower = rt::make<ODBCConnection>();
        const int32_t number = c.number(*borrower);
        // Adoption accepts the number as it is. The failure shows up later, when a statement
        // handle is requested on it.
        EXPECT_TRUE(borrower->DoConnection(number));
        EXPECT_EQ(borrower->ConectionID(), number);
        test::expectError([&] { runs(*borrower, u"SELECT 1"); }, kNoStatementHandle, kNoStatementHandleText);
        test::expectError([&] { borrower->CloseConnection(); }, kNotOwner, kNotOwnerText);
        borrower = nullptr;
        // Neither the failed statement nor the borrower's destruction may leave an entry behind.
        EXPECT_EQ(liveHandles(), baseline);
    }
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, Lifecycle, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// The built-in template names the "SQL Server" driver; the test odbcinst.ini maps that name to
// the PostgreSQL driver, whose Server, Database, UID and PWD keys the template fills.
TEST(LifecycleTemplate, ConnectsThroughTheTemplate) {
    const size_t baseline = liveHandles();
    // The PostgreSQL client library reads PGPORT when it connects, so it has to be set before
    // DoConnection.
    setenv("PGPORT", test::requireEnv("NUVA_TEST_PG_PORT").c_str(), 1);  // the template has no port
    auto c = rt::make<ODBCConnection>();
    c->Server(test::requireEnvText("NUVA_TEST_PG_SERVER"));
    c->Database(test::requireEnvText("NUVA_TEST_PG_DATABASE"));
    c->UserID(test::requireEnvText("NUVA_TEST_PG_UID"));
    c->Password(test::requireEnvText("NUVA_TEST_PG_PWD"));
    EXPECT_TRUE(c->DoConnection());
    // The variable belongs to the whole process, so it is removed for the tests that follow. The
    // EXPECT above lets control get here even when the connect returns false.
    unsetenv("PGPORT");
    // Shows the order in which the template places the settings. WSID is not set by this test and
    // is read back from the object.
    EXPECT_EQ(c->ConnectionStr(), u"DRIVER=SQL Server;UID=" + c->UserID() + u";PWD=" + c->Password() +
                                      u";Server=" + c->Server() + u";Database=" + c->Database() +
                                      u";WSID=" + c->WorkStationID());
    rt::String sql = u"SELECT 1";
    EXPECT_TRUE(c->ExecDirect(sql));
    c = nullptr;
    EXPECT_EQ(liveHandles(), baseline);
}

}  // namespace
}  // namespace nuva
