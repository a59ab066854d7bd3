// Column names against the real drivers, compared with a plain ODBC reader that describes each
// column into a buffer the name fits: names beyond 254 bytes, multi-byte characters across the
// 255-byte buffer's end, long names that agree in their first bytes.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/string.hpp"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/resultset/plain_reader.h"
#include "tests/support/repeated.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;

std::string trimmed(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

class ColumnNames : public RealDriverTest {
protected:
    void SetUp() override {
        RealDriverTest::SetUp();
        plain = std::make_unique<PlainReader>(rt::toUtf8(GetParam().connectionString(dir)));
        // PostgreSQL cuts names to 63 bytes with a notice, which would fail the query.
        if (std::string(GetParam().name) == "PostgreSQL") exec(u"SET client_min_messages = warning");
    }

    std::unique_ptr<PlainReader> plain;
};

TEST_P(ColumnNames, LongNamesReadAsThePlainReaderDescribesThem) {
    const std::string n254 = repeated("n", 254);
    const std::vector<std::vector<std::string>> cases = {
        {repeated("n", 253), n254},
        {repeated("n", 300)},
        {n254 + "a", n254 + "b"},  // agree in the buffer's 254 bytes
        {repeated("n", 299) + "a", repeated("n", 299) + "b"},
        {repeated("n", 253) + "\xE2\x82\xAC", repeated("\xE2\x82\xAC", 100)},  // characters across the end
        {"x" + repeated("\xC3\xA9", 200)},
        {repeated("n", 300) + "  "},
    };
    bool longerThanTheBuffer = false;
    for (const auto& names : cases) {
        String select = u"SELECT ";
        for (size_t i = 0; i < names.size(); ++i)
            select += (i ? u", " : u"") + rt::fromUtf8(std::to_string(i)) + u" AS " + quoted(rt::fromUtf8(names[i]));
        const PlainReader::Result described = plain->query(rt::toUtf8(select));

        // Trailing blanks go, and a name met again (in any case) leaves the later column out.
        std::vector<String> expected;
        std::vector<String> keys;
        for (const std::string& name : described.names) {
            const String n = rt::fromUtf8(trimmed(name));
            const String key = rt::toUpper(n);
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            keys.push_back(key);
            expected.push_back(n);
            longerThanTheBuffer |= name.size() > 254;
        }

        auto set = open(select);
        std::vector<String> read;
        for (int32_t i = 1; i <= set->Columns()->Count(); ++i)
            read.push_back(rt::implOf<DataColumn>(set->Columns()->at(i).toObject().get())->Name());
        set->CloseStmt();
        EXPECT_TRUE(read == expected) << names.size() << " names of " << names[0].size() << " bytes: read "
                                      << read.size() << ", the first of " << (read.empty() ? 0 : rt::toUtf8(read[0]).size())
                                      << " bytes";
        for (const String& name : read) EXPECT_EQ(name.find(u'\uFFFD'), String::npos) << "no broken character";
    }
    // PostgreSQL keeps 63 bytes of a name; the other two keep more than the buffer holds.
    EXPECT_EQ(longerThanTheBuffer, std::string(GetParam().name) != "PostgreSQL");
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, ColumnNames, ::testing::Values(kSqlite, kPostgres, kMariadb), driverName);

}  // namespace
}  // namespace nuva::test
