// Every failure of connect, close and statement execution, reached through the scripted driver
// manager: the error's number and text, and which handles remain afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "tests/connection/expect_error.h"
#include "tests/support/scripted_odbc.h"

namespace nuva {
namespace {

using namespace connection_errors;
using test::ScriptedOdbc;

// Drives ODBCConnection against a scripted driver manager, whose calls return chosen results, and
// checks the error raised and the handles left alive. The large table test prepares a connection,
// performs one failing action, compares the error exactly and then counts environments,
// connections and statements. The tests after it follow what happens next: kept handles are freed
// by a later close or connect, warnings count as success where work was done, and destruction
// raises nothing. A script has to be set before the call that is meant to meet it.
struct Remaining {
    size_t env, dbc, stmt;
    bool hasConnectionID;
};

// One failure: arrange sets up the state and the scripted results, and act must then raise exactly
// this number and description. Arrange runs outside the error check, so an error it lets escape
// ends the test instead of matching the row.
struct Row {
    const char* name;
    std::function<void(ScriptedOdbc&, ODBCConnection&)> arrange;
    std::function<void(ODBCConnection&)> act;
    uint32_t number;
    rt::String description;
    Remaining after;
};

// Connects as a preparation step. A failed ASSERT returns only from this function, so the row goes
// on and its later checks report as well.
void connect(ScriptedOdbc&, ODBCConnection& c) { ASSERT_TRUE(c.DoConnection()); }

// The text is a local variable because ExecDirect takes it by reference and may change it.
void execute(ODBCConnection& c) {
    rt::String sql = u"SELECT x FROM y";
    c.ExecDirect(sql);
}

// The part shared by the execution errors: a fixed first line, then the opening of the diagnostic
// line. A row adds the state, the closing "] Error::" and the message.
const rt::String kExecPrefix = u"Error Executing SQL Statement\r\nODBC [State::";

TEST(ConnectionFailures, EveryRow) {
    // The braces at the end of a row read environments, connections, statements, and whether the
    // connection ID is non-zero; {1, 1, 0, true} is a connection kept with no statement left. In
    // the overflow row, "DRIVER=x;" has 9 characters, and with 32,760 more the string is 32,769
    // bytes, just over the limit.
    const Row rows[] = {
        {"environment not allocated", [](ScriptedOdbc& f, ODBCConnection&) { f.script("SQLAllocEnv", {-1}); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kUnableToInitialize),
         rt::String(kUnableToInitializeText), {0, 0, 0, false}},
        {"environment allocated with information: refused, and the handle written is released",
         [](ScriptedOdbc& f, ODBCConnection&) { f.script("SQLAllocEnv", {1}); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kUnableToInitialize),
         rt::String(kUnableToInitializeText), {0, 0, 0, false}},
        {"connection allocated with information: refused, both handles released",
         [](ScriptedOdbc& f, ODBCConnection&) { f.script("SQLAllocConnect", {1}); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kNoConnectionHandle),
         rt::String(kNoConnectionHandleText), {0, 0, 0, false}},
        {"connection not allocated: environment released",
         [](ScriptedOdbc& f, ODBCConnection&) { f.script("SQLAllocConnect", {-1}); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kNoConnectionHandle),
         rt::String(kNoConnectionHandleText), {0, 0, 0, false}},
        {"connection not allocated and the environment not released: kept",
         [](ScriptedOdbc& f, ODBCConnection&) {
             // Two failures in a row: the connection handle is refused, then the clean-up cannot
             // release the environment. The second error is the one raised, and the environment
             // stays counted.
             f.script("SQLAllocConnect", {-1});
             f.script("SQLFreeEnv", {-1});
         },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kFreeEnvironmentOnConnect),
         rt::String(kFreeEnvironmentText), {1, 0, 0, false}},
        {"driver connect refused: Refused, both handles kept",
         [](ScriptedOdbc& f, ODBCConnection&) { f.script("SQLDriverConnect", {-1}); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kConnectFailed), rt::String(kConnectFailedText),
         {1, 1, 0, true}},
        {"driver connect with an invalid handle", [](ScriptedOdbc& f, ODBCConnection&) { f.script("SQLDriverConnect", {-2}); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kConnectFailed), rt::String(kConnectFailedText),
         {1, 1, 0, true}},
        {"connection string over 32,767 bytes: overflow before the call, handles kept",
         [](ScriptedOdbc&, ODBCConnection& c) { c.ConnectionStr(u"DRIVER=x;" + rt::String(32760, u'a')); },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kErrorBase | rt::errors::Overflow), u"Overflow",
         {1, 1, 0, true}},
        {"adopted handle: close refused", [](ScriptedOdbc&, ODBCConnection& c) { ASSERT_TRUE(c.DoConnection(77)); },
         [](ODBCConnection& c) { c.CloseConnection(); }, uint32_t(kNotOwner), rt::String(kNotOwnerText),
         {0, 0, 0, true}},
        {"SQLFreeConnect fails: both handles kept",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             // Connecting comes first so that the scripted result is left for the close under
             // test.
             connect(f, c);
             f.script("SQLFreeConnect", {-1});
         },
         [](ODBCConnection& c) { c.CloseConnection(); }, uint32_t(kUnloadDrivers), rt::String(kUnloadDriversText),
         {1, 1, 0, true}},
        {"SQLFreeEnv fails on close: connection gone, environment kept",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             // The close releases the connection before the environment, so this failure finds the
             // connection already gone and its ID back at 0.
             connect(f, c);
             f.script("SQLFreeEnv", {-1});
         },
         [](ODBCConnection& c) { c.CloseConnection(); }, uint32_t(kFreeEnvironment),
         rt::String(kFreeEnvironmentText), {1, 0, 0, false}},
        {"a reconnect whose close fails ends there",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             // Connecting again closes the open connection first. When that close fails, its error
             // is raised and the old handles stay, so no second pair is allocated.
             connect(f, c);
             f.script("SQLFreeConnect", {-1});
         },
         [](ODBCConnection& c) { c.DoConnection(); }, uint32_t(kUnloadDrivers), rt::String(kUnloadDriversText),
         {1, 1, 0, true}},
        {"statement without a connection", [](ScriptedOdbc&, ODBCConnection&) {}, execute, uint32_t(kNotConnected),
         rt::String(kNotConnectedText), {0, 0, 0, false}},
        {"statement not allocated",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             connect(f, c);
             f.script("SQLAllocStmt", {-1});
         },
         execute, uint32_t(kNoStatementHandle), rt::String(kNoStatementHandleText), {1, 1, 0, true}},
        {"statement allocated with information: refused, and the handle written is released",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             // Result 1 is success with information. It is refused for an allocation, unlike for a
             // connect or an execution, and the count of 0 statements shows that the handle was
             // still given back.
             connect(f, c);
             f.script("SQLAllocStmt", {1});
         },
         execute, uint32_t(kNoStatementHandle), rt::String(kNoStatementHandleText), {1, 1, 0, true}},
        {"execution fails: first record, statement released",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             connect(f, c);
             f.script("SQLExecDirect", {-1});
             // This record gives the second line "ODBC [State::42S02] Error::no such table: y".
             f.diagnostic({"42S02", "no such table: y"});
         },
         execute, uint32_t(kExecuteFailed), kExecPrefix + u"42S02] Error::no such table: y", {1, 1, 0, true}},
        {"no data is a failure; no record leaves both parts empty",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             // No diagnostic is queued here, so the line is expected to read "ODBC [State::]
             // Error::" with nothing in either place.
             connect(f, c);
             f.script("SQLExecDirect", {100});
         },
         execute, uint32_t(kExecuteFailed), kExecPrefix + u"] Error::", {1, 1, 0, true}},
        {"message cut to the 254 bytes the buffer holds",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             connect(f, c);
             f.script("SQLExecDirect", {-1});
             // The last value is the length the driver reports. It claims all 400 bytes, yet only
             // the 254 that were stored may be used.
             f.diagnostic({"HY000", std::string(400, 'm'), 400});
         },
         execute, uint32_t(kExecuteFailed), kExecPrefix + u"HY000] Error::" + rt::String(254, u'm'),
         {1, 1, 0, true}},
        {"message cut to the reported length; state trimmed",
         [](ScriptedOdbc& f, ODBCConnection& c) {
             connect(f, c);
             f.script("SQLExecDirect", {-1});
             // A reported length of 5 keeps "abcde" of the eight letters, and the blanks around
             // the state go, leaving "HY".
             f.diagnostic({" HY  ", "abcdefgh", 5});
         },
         execute, uint32_t(kExecuteFailed), kExecPrefix + u"HY] Error::abcde", {1, 1, 0, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake for each row keeps scripts and counts from carrying over. It is declared
        // before the connection so that it outlives it, because destroying the connection still
        // makes ODBC calls.
        ScriptedOdbc fake;
        auto c = rt::make<ODBCConnection>();
        // Set before arrange runs, so that a row can replace it, as the overflow row does.
        c->ConnectionStr(u"DRIVER=Fake");
        row.arrange(fake, *c);
        test::expectError([&] { row.act(*c); }, row.number, row.description);
        EXPECT_EQ(fake.live("env"), row.after.env);
        EXPECT_EQ(fake.live("dbc"), row.after.dbc);
        EXPECT_EQ(fake.live("stmt"), row.after.stmt);
        // Checked apart from the connection count because an adopted handle has an ID, although
        // the fake never allocated it and counts 0.
        EXPECT_EQ(c->ConectionID() != 0, row.after.hasConnectionID);
        if (row.number == uint32_t(kExecuteFailed)) {
            // The diagnostics were read before the statement was dropped.
            const auto& calls = fake.calls();
            const auto error = std::find(calls.begin(), calls.end(), "SQLError");
            ASSERT_NE(error, calls.end());
            // The search starts at the first SQLError, so only a release that follows it counts.
            // Dropping the statement first would lose its diagnostic records.
            EXPECT_NE(std::find(error, calls.end(), "SQLFreeStmt"), calls.end());
        }
        c = nullptr;  // destruction ignores whatever still fails
    }
}

// Each case fails in a way that leaves at least one handle behind. Its scripts hold a single
// failure per function, which the failing call uses up, so the close that follows meets ordinary
// answers and can finish the release.
TEST(ConnectionFailures, KeptHandlesAreFreedByTheNextClose) {
    const struct {
        const char* name;
        std::function<void(ScriptedOdbc&, ODBCConnection&)> fail;
    } cases[] = {
        {"refused connect", [](ScriptedOdbc& f, ODBCConnection& c) {
             f.script("SQLDriverConnect", {-1});
             EXPECT_THROW(c.DoConnection(), rt::Error);
         }},
        {"environment kept by a failed allocation", [](ScriptedOdbc& f, ODBCConnection& c) {
             f.script("SQLAllocConnect", {-1});
             // Without this second failure the environment would be released at once and nothing
             // would be left for the next close.
             f.script("SQLFreeEnv", {-1});
             EXPECT_THROW(c.DoConnection(), rt::Error);
         }},
        {"failed SQLFreeConnect", [](ScriptedOdbc& f, ODBCConnection& c) {
             ASSERT_TRUE(c.DoConnection());
             f.script("SQLFreeConnect", {-1});
             EXPECT_THROW(c.CloseConnection(), rt::Error);
         }},
        {"failed SQLFreeEnv", [](ScriptedOdbc& f, ODBCConnection& c) {
             ASSERT_TRUE(c.DoConnection());
             f.script("SQLFreeEnv", {-1});
             EXPECT_THROW(c.CloseConnection(), rt::Error);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOdbc fake;
        auto connection = rt::make<ODBCConnection>();
        connection->ConnectionStr(u"DRIVER=Fake");
        c.fail(fake, *connection);
        EXPECT_TRUE(connection->CloseConnection());
        EXPECT_EQ(connection->ConectionID(), 0);
        // The counts are unsigned, so a sum of 0 means that both are 0.
        EXPECT_EQ(fake.live("env") + fake.live("dbc"), 0u);
    }
}

TEST(ConnectionFailures, AnEnvironmentKeptByAFailedConnectGoesWithTheNextConnect) {
    ScriptedOdbc fake;
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(u"DRIVER=Fake");
    fake.script("SQLAllocConnect", {-1});
    fake.script("SQLFreeEnv", {-1});
    EXPECT_THROW(connection->DoConnection(), rt::Error);
    ASSERT_EQ(fake.live("env"), 1u);
    EXPECT_TRUE(connection->DoConnection());
    // Still one, not two: the environment left by the failed attempt did not stay alive beside the
    // one now in use.
    EXPECT_EQ(fake.live("env"), 1u);
    EXPECT_EQ(fake.live("dbc"), 1u);
    EXPECT_TRUE(connection->CloseConnection());
    EXPECT_EQ(fake.live("env") + fake.live("dbc"), 0u);
}

TEST(ConnectionFailures, SuccessAndSuccessWithInformationBothConnect) {
    for (int16_t answer : {int16_t(0), int16_t(1)}) {
        ScriptedOdbc fake;
        fake.script("SQLDriverConnect", {answer});
        auto c = rt::make<ODBCConnection>();
        c->ConnectionStr(u"DRIVER=Fake;UID=é");
        EXPECT_TRUE(c->DoConnection()) << answer;
        // The é is one UTF-16 unit but reaches the driver as the two bytes C3 A9.
        EXPECT_EQ(fake.lastConnectText, "DRIVER=Fake;UID=\xC3\xA9") << "bytes of the narrow text";
    }
}

// A statement that ran with a warning has done its work: it succeeds, and its statement goes.
TEST(ConnectionFailures, ExecutionWithInformationSucceeds) {
    ScriptedOdbc fake;
    auto c = rt::make<ODBCConnection>();
    c->ConnectionStr(u"DRIVER=Fake");
    ASSERT_TRUE(c->DoConnection());
    fake.script("SQLExecDirect", {1});
    fake.diagnostic({"01000", "just so you know"});
    rt::String sql = u"DROP TABLE IF EXISTS y";
    EXPECT_TRUE(c->ExecDirect(sql));
    EXPECT_EQ(fake.live("stmt"), 0u);
    // The queued warning is never fetched, since diagnostics are read only for a failed execution.
    EXPECT_EQ(fake.count("SQLError"), 0u);
}

// No window, no output buffer, SQL_DRIVER_COMPLETE; whatever the answer, the cache then holds the
// text as converted back from the narrow code page, while the settings parsed from it stay.
TEST(ConnectionFailures, DriverConnectArgumentsAndTheTextCachedAfterIt) {
    // Has no narrow form and turns into a question mark, which makes the text converted back
    // distinguishable from the setting parsed before the conversion.
    const rt::String loneSurrogate(1, char16_t(0xD800));
    for (int16_t answer : {int16_t(0), int16_t(1), int16_t(-1)}) {
        SCOPED_TRACE(answer);
        ScriptedOdbc fake;
        fake.script("SQLDriverConnect", {answer});
        auto c = rt::make<ODBCConnection>();
        c->ConnectionStr(u"DRIVER=Fake;UID=a" + loneSurrogate);
        // Only the answer -1 may raise. The checks below stand outside the try block so that they
        // hold for a refused connect as well.
        try {
            EXPECT_TRUE(c->DoConnection());
        } catch (const rt::Error& e) {
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(uint32_t(e.number()), uint32_t(kConnectFailed));
        }
        EXPECT_FALSE(fake.lastConnect.window);
        EXPECT_FALSE(fake.lastConnect.outBuffer);
        EXPECT_EQ(fake.lastConnect.outMax, 0);
        EXPECT_TRUE(fake.lastConnect.outLength);
        EXPECT_EQ(fake.lastConnect.completion, 1);
        EXPECT_EQ(fake.lastConnectText, "DRIVER=Fake;UID=a?");
        EXPECT_EQ(c->ConnectionStr(), u"DRIVER=Fake;UID=a?");
        // Parsed when the string was assigned, so it keeps the surrogate that the cached text has
        // lost.
        EXPECT_EQ(c->UserID(), u"a" + loneSurrogate);
    }
}

TEST(ConnectionFailures, CloseOnANewObjectFreesNothingAndRaisesNothing) {
    ScriptedOdbc fake;
    auto c = rt::make<ODBCConnection>();
    // With both handles at 0 the close skips the disconnect and the environment's release, but
    // still asks for the connection's release, and reports success.
    EXPECT_TRUE(c->CloseConnection());
    EXPECT_EQ(fake.count("SQLDisconnect"), 0u) << "no disconnect without a connection";
    EXPECT_EQ(fake.count("SQLFreeConnect"), 1u) << "the release is asked also for 0";
    EXPECT_EQ(fake.count("SQLFreeEnv"), 0u);
}

TEST(ConnectionFailures, DestructionIgnoresFailedReleases) {
    ScriptedOdbc fake;
    {
        auto c = rt::make<ODBCConnection>();
        ASSERT_TRUE(c->DoConnection());
        // The block's end drops the last reference, and the destructor then closes the connection.
        // An exception leaving a destructor would normally end the process, so this failure has to
        // be swallowed there.
        fake.script("SQLFreeConnect", {-1});
    }
    EXPECT_EQ(fake.count("SQLDisconnect"), 1u);
    EXPECT_EQ(fake.count("SQLFreeEnv"), 0u) << "a failing step ends the close";
}

TEST(ConnectionFailures, StatementOptionsAndReleaseResultsAreNotExamined) {
    ScriptedOdbc fake;
    auto c = rt::make<ODBCConnection>();
    ASSERT_TRUE(c->DoConnection());
    for (int32_t timeout : {0, 7, -1}) {
        c->TimeOut(timeout);
        // Scripted anew in each pass, because the pass before has used its results up. The
        // statement must succeed even though setting the time-out and releasing the handle both
        // report failure.
        fake.script("SQLSetStmtOption", {-1});
        fake.script("SQLFreeStmt", {-1});
        rt::String sql = u"UPDATE t SET x = 1";
        EXPECT_TRUE(c->ExecDirect(sql));
        // The time-out is widened as an unsigned 32-bit value: -1 arrives as 4,294,967,295, not as
        // a 64-bit value with all bits set.
        EXPECT_EQ(fake.lastTimeout, uint64_t(uint32_t(timeout))) << timeout;
    }
}

}  // namespace
}  // namespace nuva
