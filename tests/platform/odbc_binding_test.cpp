// The binding's own widths against the driver manager's: conversions at the call, through the
// scripted driver manager, which reports values no real driver gives on demand.
#include "platform/odbc.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "autort/error.hpp"
#include "tests/support/scripted_odbc.h"

namespace nuva::odbc {
namespace {

// Drives the ODBC call wrappers and the owning handle types against a scripted driver manager,
// checking what crosses that boundary in both directions. SetUp allocates an environment, a
// connection on it and a statement on the connection, in that order because the later calls need
// the earlier handles. A test then scripts a result or installs a callback on the fake, calls the
// binding, and compares the return code, the caller's variables and the calls the fake recorded.
// The three handles of the fixture stay live during a test, so they are part of the live counts.
class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQLAllocEnv(env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env, dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocStmt(dbc, stmt), SQL_SUCCESS);
    }
    test::ScriptedOdbc fake;
    Handle env = 0, dbc = 0, stmt = 0;
};

// The driver manager's indicator is wider than the caller's 32 bits. A length that does not fit is
// clamped: 5,000,000,000 arrives as INT32_MAX, where plain truncation would give 705,032,704. The
// negative codes must come through unchanged, since they are meanings and not lengths.
TEST_F(Binding, GetDataIndicatorNarrowsTo32Bits) {
    const struct {
        std::optional<int64_t> written;  // nothing written: the caller's value stays
        int32_t expected;
    } cases[] = {
        {-1, SQL_NULL_DATA},
        {-4, SQL_NO_TOTAL},
        {300, 300},
        {5'000'000'000, INT32_MAX},
        {std::nullopt, 77},
    };
    for (const auto& c : cases) {
        fake.onGetData = [&](dm::SQLLEN* indicator, void*) {
            if (c.written) *indicator = *c.written;
        };
        // No other case expects 77, so the last case shows that the variable is untouched when
        // nothing is written.
        int32_t indicator = 77;
        char buffer[255];
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, indicator), SQL_SUCCESS);
        EXPECT_EQ(indicator, c.expected) << (c.written ? *c.written : 0);
    }
}

// Truncating 0x100000005 to 32 bits would give 5, a believable but wrong size; the largest
// unsigned value is reported instead.
TEST_F(Binding, DescribeColColumnSizeNarrowsTo32BitsUnsigned) {
    const struct {
        std::optional<uint64_t> written;
        uint32_t expected;
    } cases[] = {
        {10, 10},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {0x100000005ull, 0xFFFFFFFFu},
        {std::nullopt, 1234},
    };
    for (const auto& c : cases) {
        fake.onDescribeCol = [&](dm::SQLULEN* size, dm::SQLSMALLINT*) {
            if (c.written) *size = *c.written;
        };
        char name[255];
        int16_t nameLength = 0, type = 0, digits = 0, nullable = 0;
        uint32_t size = 1234;
        SQLDescribeCol(stmt, 1, name, sizeof name, nameLength, type, size, digits, nullable);
        EXPECT_EQ(size, c.expected);
    }
}

TEST_F(Binding, StatementOptionIsPassedAsUnsigned32BitValue) {
    // The bits of -1 are 0xFFFFFFFF. The fake must see them zero-extended as 4,294,967,295; a sign
    // extension on the way to a wider parameter would set the upper bits and fail the comparison.
    SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, static_cast<uint32_t>(int32_t(-1)));
    EXPECT_EQ(fake.lastTimeout, 0xFFFFFFFFull);
}

TEST_F(Binding, ExecDirectPassesBytesAndConvertsTheTextBack) {
    rt::String sql = rt::String(u"SELECT 'é€") + char16_t(0xD800) + u"'";
    EXPECT_EQ(SQLExecDirect(stmt, sql), SQL_SUCCESS);
    EXPECT_EQ(fake.lastExecText, "SELECT '\xC3\xA9\xE2\x82\xAC?'");
    // The length counts bytes, not characters: 8 up to the opening quote, 2 for é, 3 for €, 1 for
    // the question mark and 1 for the closing quote make 15, from 12 characters.
    EXPECT_EQ(fake.lastExecLength, 15);
    // The string argument is written back from the bytes, so the caller's copy has lost the
    // surrogate too.
    EXPECT_EQ(sql, u"SELECT 'é€?'");
}

TEST_F(Binding, DriverConnectLengthMustFit16Bits) {
    int16_t outLength = 0;
    rt::String fits(32767, u'a');
    EXPECT_EQ(SQLDriverConnect(dbc, fits, nullptr, 0, outLength, SQL_DRIVER_COMPLETE), SQL_SUCCESS);
    EXPECT_EQ(fake.lastConnectText.size(), 32767u);

    // This is 32,767 characters, as many as were accepted above, but é takes two bytes. The limit
    // therefore applies to the converted text, not to the string's own length.
    rt::String tooLong = rt::String(32766, u'a') + u"é";  // 32,768 bytes
    fake.clearCalls();
    try {
        SQLDriverConnect(dbc, tooLong, nullptr, 0, outLength, SQL_DRIVER_COMPLETE);
        FAIL() << "no overflow";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), rt::errors::Overflow);
    }
    // The overflow is raised before the driver manager is called. Without clearCalls() above, the
    // successful connect would be counted here.
    EXPECT_EQ(fake.count("SQLDriverConnect"), 0u);
}

TEST_F(Binding, ReleaseKeepsTheNumberOnlyWhenTheDriverManagerKeptTheHandle) {
    fake.script("SQLFreeStmt", {SQL_ERROR});
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_ERROR);
    // SQLFetch is the probe for life: a live statement without rows answers SQL_NO_DATA_FOUND, a
    // number that is no longer registered answers SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND) << "still alive after a refused release";
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND) << "SQL_CLOSE does not free";
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(fake.live("stmt"), 0u);
}

TEST_F(Binding, AnAllocationThatFailsAndStillWritesAHandleRegistersIt) {
    // A driver manager may report a failure and hand out a handle all the same; the caller then
    // owns it and must be able to release it.
    fake.script("SQLAllocStmt", {SQL_SUCCESS_WITH_INFO});
    Handle second = 0;
    EXPECT_EQ(SQLAllocStmt(dbc, second), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
    fake.script("SQLAllocStmt", {SQL_ERROR});
    // Starts at 5 so that the 0 below must have been written by the failed allocation.
    Handle none = 5;
    EXPECT_EQ(SQLAllocStmt(dbc, none), SQL_ERROR);
    EXPECT_EQ(none, 0u);
}

TEST_F(Binding, AnOwnedStatementDropsWhatItStillHolds) {
    {
        Statement owned;
        ASSERT_EQ(SQLAllocStmt(dbc, owned.slot()), SQL_SUCCESS);
    }
    Handle kept = 0;
    {
        Statement owned;
        ASSERT_EQ(SQLAllocStmt(dbc, owned.slot()), SQL_SUCCESS);
        // release() hands the number out and leaves the owner empty, so the end of this block
        // makes no call; the single SQLFreeStmt counted below comes from the first block.
        kept = owned.release();
    }
    EXPECT_EQ(fake.live("stmt"), 2u);  // the fixture's and the one handed on
    EXPECT_EQ(fake.count("SQLFreeStmt"), 1u);
    Statement(kept).reset();
    EXPECT_EQ(fake.live("stmt"), 1u);
}

// Each kind goes through its own release call, once.
TEST_F(Binding, AnOwnedHandleIsReleasedOnceByItsKindsCall) {
    {
        Environment e;
        ASSERT_EQ(SQLAllocEnv(e.slot()), SQL_SUCCESS);
        Connection c;
        ASSERT_EQ(SQLAllocConnect(e.get(), c.slot()), SQL_SUCCESS);
        Statement s;
        ASSERT_EQ(SQLAllocStmt(c.get(), s.slot()), SQL_SUCCESS);
        Statement moved = std::move(s);
        EXPECT_EQ(s.get(), 0u);
        Connection movedConnection;
        movedConnection = std::move(c);
        // Cleared after the moves and before the block ends, so the counts cover the destructors
        // alone. A moved-from object that still released its number would raise one of them to 2.
        fake.clearCalls();
        // Statement, then connection, then environment: the reverse of their declaration.
    }
    EXPECT_EQ(fake.count("SQLFreeStmt"), 1u);
    EXPECT_EQ(fake.count("SQLFreeConnect"), 1u);
    EXPECT_EQ(fake.count("SQLFreeEnv"), 1u);
    EXPECT_EQ(fake.live("env"), 1u);  // the fixture's
}

TEST_F(Binding, OnlyAReleaseThatFailsWithAnErrorKeepsTheNumber) {
    Statement owned;
    ASSERT_EQ(SQLAllocStmt(dbc, owned.slot()), SQL_SUCCESS);
    const Handle number = owned.get();
    fake.script("SQLFreeStmt", {SQL_ERROR});
    EXPECT_EQ(owned.free(), SQL_ERROR);
    EXPECT_EQ(owned.get(), number) << "kept, to be tried again";
    EXPECT_EQ(owned.free(), SQL_SUCCESS);
    EXPECT_EQ(owned.get(), 0u);
    EXPECT_EQ(fake.live("stmt"), 1u);  // the fixture's

    // Nothing held: the release is still asked, and the driver manager's answer counts as one.
    fake.clearCalls();
    EXPECT_EQ(owned.free(), SQL_INVALID_HANDLE);
    EXPECT_EQ(fake.count("SQLFreeStmt"), 1u);

    // reset() forgets also what a failed release kept.
    ASSERT_EQ(SQLAllocStmt(dbc, owned.slot()), SQL_SUCCESS);
    fake.script("SQLFreeStmt", {SQL_ERROR});
    owned.reset();
    EXPECT_EQ(owned.get(), 0u);
    // The fixture's statement and the one whose release failed. After reset() the owner no longer
    // has the number and cannot try again.
    EXPECT_EQ(fake.live("stmt"), 2u) << "the driver manager kept it";
}

// Looked up once, a statement answers as its number does; a number of nothing live, or of
// another kind, reaches the driver manager as the null handle.
TEST_F(Binding, AResolvedStatementAnswersAsItsNumberDoes) {
    int32_t indicator = 0;
    char buffer[8];
    for (Handle number : {stmt, Handle(0), dbc, Handle(0x7FFFFFFF)}) {
        const ResolvedStatement resolved(number);
        EXPECT_EQ(resolved.number(), number);
        EXPECT_EQ(SQLFetch(resolved), SQLFetch(number)) << number;
        EXPECT_EQ(SQLGetData(resolved, 1, SQL_C_CHAR, buffer, sizeof buffer, indicator),
                  SQLGetData(number, 1, SQL_C_CHAR, buffer, sizeof buffer, indicator))
            << number;
    }
    EXPECT_EQ(SQLFetch(ResolvedStatement(0)), SQL_INVALID_HANDLE);
}

TEST_F(Binding, ABorrowedConnectionIsUsedAndNeverReleased) {
    fake.clearCalls();
    {
        Connection lent = Connection::borrowed(dbc);
        EXPECT_TRUE(lent.isBorrowed());
        Statement s;
        EXPECT_EQ(SQLAllocStmt(lent.get(), s.slot()), SQL_SUCCESS);
        // The borrowed mark must travel with the number; otherwise the new holder would release a
        // connection it was merely lent.
        Connection moved = std::move(lent);
        EXPECT_TRUE(moved.isBorrowed());
        // On a borrowed connection free() reports success and forgets the number without calling
        // SQLFreeConnect.
        EXPECT_EQ(moved.free(), SQL_SUCCESS);
        EXPECT_EQ(moved.get(), 0u);
        // Leaves the block still holding its number, so the zero count below covers the destructor
        // as well as free().
        Connection again = Connection::borrowed(dbc);
    }
    EXPECT_EQ(fake.count("SQLFreeConnect"), 0u);
    EXPECT_EQ(fake.live("dbc"), 1u);
}

}  // namespace
}  // namespace nuva::odbc
