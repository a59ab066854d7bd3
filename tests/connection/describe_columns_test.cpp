// The query runner's column description through the scripted driver manager: names longer than
// the 255-byte buffer, from drivers that report their whole length and from drivers that cut them
// silently, and what each costs in calls.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/safearray.hpp"
#include "connection/odbc_connection.h"
#include "resultset/sql_data_types.h"
#include "tests/resultset/data_set_fixture.h"
#include "tests/resultset/scripted_rows.h"
#include "tests/support/repeated.h"
#include "tests/support/scripted_odbc.h"

namespace nuva {
namespace {

using rt::String;
using test::repeated;

class DescribeColumnsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(connection->DoConnection()); }

    // The names of the set's columns, in order, and the describe calls it took.
    std::vector<std::string> names(size_t* describeCalls = nullptr) {
        rows.rows = {std::vector<std::optional<std::string>>(rows.columns.size(), std::string("1"))};
        fake.clearCalls();
        rt::SafeArray none = rt::SafeArray::ofVariants({});
        auto set = connection->OpenDataSet(u"SELECT", none.view());
        if (describeCalls) *describeCalls = fake.count("SQLDescribeCol");
        std::vector<std::string> read;
        for (int32_t i = 1; i <= set->Columns()->Count(); ++i) read.push_back(rt::toUtf8(test::column(set, i)->Name()));
        set->CloseStmt();
        return read;
    }

    test::ScriptedOdbc fake;
    test::ScriptedRows rows{fake};
    rt::ComPtr<ODBCConnection> connection = rt::make<ODBCConnection>();
};

TEST_F(DescribeColumnsTest, ANameLongerThanTheBufferIsReadWholeFromEitherKindOfDriver) {
    const struct {
        std::string name;
        size_t calls;  // describe calls for this one column, by a driver that reports its length
    } cases[] = {
        {repeated("n", 253), 1},
        {repeated("n", 254), 2},  // fills the buffer: it may go on
        {repeated("n", 255), 2},
        {repeated("n", 300), 2},
        {repeated("n", 5000), 2},
        {repeated("n", 20000), 2},
        {repeated("n", 253) + "\xE2\x82\xAC", 2},  // a character across the buffer's end
        {repeated("\xE2\x82\xAC", 100), 2},
        {"x" + repeated("\xC3\xA9", 200), 2},
    };
    for (const auto& c : cases) {
        for (bool silent : {false, true}) {
            rows.silentNameCut = silent;
            rows.columns = {{c.name, SQLInteger}};
            size_t calls = 0;
            const std::vector<std::string> read = names(&calls);
            ASSERT_EQ(read.size(), 1u);
            EXPECT_TRUE(read[0] == c.name) << c.name.size() << " bytes, silent " << silent << ": read "
                                           << read[0].size() << " bytes";
            if (!silent) {
                EXPECT_EQ(calls, c.calls) << c.name.size() << " bytes";
            } else {
                EXPECT_LE(calls, 9u) << "the buffer at least doubles on each call";
            }
        }
    }
}

TEST_F(DescribeColumnsTest, TwoLongNamesThatAgreeInTheirFirstBytesAreTwoColumns) {
    for (bool silent : {false, true}) {
        rows.silentNameCut = silent;
        const std::string common = repeated("n", 254);
        rows.columns = {{common + "a", SQLInteger}, {common + "b", SQLInteger}, {common + "A", SQLInteger},
                        {common + "c   ", SQLVarchar}};
        EXPECT_EQ(names(), (std::vector<std::string>{common + "a", common + "b", common + "c"}))
            << "the repeated name leaves the later column out, trailing blanks go; silent " << silent;
    }
}

TEST_F(DescribeColumnsTest, AFailingWiderDescriptionKeepsTheNameReadSoFar) {
    const struct {
        bool silent;
        std::vector<int16_t> results;  // of the describe calls for the long name
        size_t kept;
    } cases[] = {
        {false, {0, -1}, 254},
        {true, {0, -1}, 254},
        {true, {0, 0, -1}, 509},  // the second buffer was filled too
    };
    for (const auto& c : cases) {
        rows.silentNameCut = c.silent;
        rows.columns = {{repeated("n", 600), SQLInteger}, {"B", SQLInteger}};
        fake.script("SQLDescribeCol", c.results);
        EXPECT_EQ(names(), (std::vector<std::string>{repeated("n", c.kept), "B"})) << c.kept;
    }
}

}  // namespace
}  // namespace nuva
