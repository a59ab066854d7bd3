// Statement execution against the real PostgreSQL server.
#include <gtest/gtest.h>

#include <clocale>

#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "platform/handle_table.h"
#include "tests/connection/expect_error.h"
#include "tests/support/test_env.h"

namespace nuva {
namespace {

using namespace connection_errors;

// Runs statements through ExecDirect on a live PostgreSQL connection and checks both the server's
// state and what the caller gets back. The fixture connects, makes a temporary table and then
// notes how many ODBC handles are live, so a test can show that its statement handle was released.
// Checks on stored rows are themselves statements that raise an error on the server when a
// condition is false, and expected failures are split into their parts before they are compared.
size_t liveHandles() { return odbc::HandleTable::instance().size(); }

class ExecDirect : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // unixODBC converts narrow text for a Unicode driver with the process locale's codeset.
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    static void TearDownTestSuite() { std::setlocale(LC_ALL, "C"); }

    void SetUp() override {
        c->ConnectionStr(test::requireEnvText("NUVA_TEST_PG_CONNSTR"));
        ASSERT_TRUE(c->DoConnection());
        ASSERT_TRUE(run(u"CREATE TEMP TABLE t (id INTEGER, s TEXT)"));
        // Counted after the connection and the first statement, so it covers the handles that stay
        // for the connection's life; a higher count later means a statement handle was kept.
        baseline = liveHandles();
    }
    // ExecDirect writes the converted text back into its argument, so a copy is passed here. Tests
    // that look at the text afterwards call ExecDirect themselves.
    bool run(const rt::String& sql) {
        rt::String text = sql;
        return c->ExecDirect(text);
    }
    // Fails the statement unless the condition holds on the server.
    void expectOnServer(const rt::String& condition) {
        // The dollar quoting lets the condition hold plain single quotes. A false condition makes
        // the server raise, which reaches the test as a thrown rt::Error.
        EXPECT_TRUE(run(u"DO $$BEGIN IF NOT (" + condition + u") THEN RAISE EXCEPTION 'condition failed'; "
                        u"END IF; END$$"))
            << rt::toUtf8(condition);
    }
    // The two lines of a failure's description, and its SQLSTATE.
    struct Diagnostic {
        rt::String first, second, state;
    };
    // Returns empty parts after reporting a failure, so the caller's own comparisons still run and
    // fail too.
    Diagnostic failureOf(const rt::String& sql) {
        try {
            run(sql);
        } catch (const rt::Error& e) {
            EXPECT_EQ(uint32_t(e.number()), uint32_t(kExecuteFailed));
            EXPECT_TRUE(e.source().empty());
            const rt::String& d = e.description();
            const size_t crlf = d.find(u"\r\n");
            if (crlf == rt::String::npos) {
                ADD_FAILURE() << "one line: " << rt::toUtf8(d);
                return {};
            }
            Diagnostic out{d.substr(0, crlf), d.substr(crlf + 2), {}};
            const rt::String open = u"ODBC [State::";
            const size_t close = out.second.find(u"] Error::");
            EXPECT_EQ(out.second.rfind(open, 0), 0u) << rt::toUtf8(out.second);
            // In "ODBC [State::42P01] Error::..." the state starts at 13 and the marker is at 18,
            // which leaves 5 characters. The size check keeps the unsigned subtraction from
            // wrapping.
            if (close != rt::String::npos && close >= open.size())
                out.state = out.second.substr(open.size(), close - open.size());
            return out;
        }
        ADD_FAILURE() << "no error from " << rt::toUtf8(sql);
        return {};
    }

    rt::ComPtr<ODBCConnection> c = rt::make<ODBCConnection>();
    size_t baseline = 0;
};

TEST_F(ExecDirect, SucceedsAndLeavesNoStatement) {
    EXPECT_TRUE(run(u"INSERT INTO t VALUES (1, 'one')"));
    EXPECT_EQ(liveHandles(), baseline);
    expectOnServer(u"(SELECT count(*) FROM t WHERE id = 1 AND s = 'one') = 1");
}

TEST_F(ExecDirect, AMissingTableRaisesTheDriversStateAndMessage) {
    const Diagnostic d = failureOf(u"SELECT * FROM nuva_no_such_table");
    EXPECT_EQ(d.first, u"Error Executing SQL Statement");
    EXPECT_EQ(rt::toUtf8(d.state), "42P01");
    EXPECT_NE(d.second.find(u"nuva_no_such_table"), rt::String::npos) << rt::toUtf8(d.second);
    EXPECT_EQ(liveHandles(), baseline) << "the failed statement was released";
}

TEST_F(ExecDirect, TimeOutCancelsALongStatement) {
    c->TimeOut(1);
    const Diagnostic d = failureOf(u"SELECT pg_sleep(3)");
    EXPECT_EQ(rt::toUtf8(d.state), "57014") << rt::toUtf8(d.second);  // query_canceled
    c->TimeOut(0);
    // Longer than the one second set before, so a limit that lingered would cancel it.
    EXPECT_TRUE(run(u"SELECT pg_sleep(1.5)")) << "0 is no time-out, read afresh per statement";
}

TEST_F(ExecDirect, MultiByteTextReachesTheDriverWhole) {
    rt::String sql = u"INSERT INTO t VALUES (3, 'é€\U0001D11E')";
    EXPECT_TRUE(c->ExecDirect(sql));
    EXPECT_EQ(sql, u"INSERT INTO t VALUES (3, 'é€\U0001D11E')");
    // The three characters are nine bytes in UTF-8 and four UTF-16 units; a length of 3 shows that
    // none was split.
    expectOnServer(u"(SELECT s FROM t WHERE id = 3) = 'é€\U0001D11E' AND "
                   u"(SELECT length(s) FROM t WHERE id = 3) = 3");
}

TEST_F(ExecDirect, TheTextComesBackAsConvertedForTheDriver) {
    // A surrogate without its partner has no UTF-8 form, so the conversion puts a question mark in
    // its place.
    rt::String sql = rt::String(u"INSERT INTO t VALUES (4, '") + char16_t(0xDC01) + u"')";
    EXPECT_TRUE(c->ExecDirect(sql));
    EXPECT_EQ(sql, u"INSERT INTO t VALUES (4, '?')");
    expectOnServer(u"(SELECT s FROM t WHERE id = 4) = '?'");

    rt::String failing = rt::String(u"SELECT '") + char16_t(0xD800) + u"' FROM nuva_missing";
    EXPECT_THROW(c->ExecDirect(failing), rt::Error);
    EXPECT_EQ(failing, u"SELECT '?' FROM nuva_missing") << "converted back also when execution fails";
}

TEST_F(ExecDirect, NotConnectedAllocatesNothing) {
    auto fresh = rt::make<ODBCConnection>();
    const size_t before = liveHandles();
    rt::String sql = u"SELECT 1";
    test::expectError([&] { fresh->ExecDirect(sql); }, kNotConnected, kNotConnectedText);
    EXPECT_EQ(liveHandles(), before);
    ASSERT_TRUE(c->CloseConnection());
    test::expectError([&] { run(u"SELECT 1"); }, kNotConnected, kNotConnectedText);
    // The fixture's connection was open when the count was taken; closing it gives back its
    // environment and connection handles.
    EXPECT_EQ(liveHandles(), before - 2);
}

}  // namespace
}  // namespace nuva
