// MariaDB with the driver's multi-statement option: a statement of the text may change how the
// ones after it read backslashes, after the fill read the text. Values there are written with
// their backslashes escaped whatever the session says, and refused where the text itself reads two
// ways; nothing but the text's own statements may run.
#include <clocale>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "connection/odbc_connection.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/resultset/plain_reader.h"
#include "tests/resultset/real_drivers.h"
#include "tests/support/test_env.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

constexpr const char16_t* kMultiStatements = u";OPTION=67108864";

String replaced(String text, const String& from, const String& to) {
    for (size_t at = text.find(from); at != String::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class MultiStatementFill : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_ALL, "C.UTF-8") && !std::setlocale(LC_ALL, "en_US.UTF-8"))
            FAIL() << "no UTF-8 locale (C.UTF-8 or en_US.UTF-8) in this system";
        plain = std::make_unique<PlainReader>(rt::toUtf8(mariadbConnection(dir)));
        plain->exec("CREATE TABLE " + rt::toUtf8(fillTable) + " (id INTEGER, v VARCHAR(250))");
        plain->exec("CREATE TABLE " + rt::toUtf8(canaryTable) + " (v VARCHAR(20))");
        plain->exec("INSERT INTO " + rt::toUtf8(canaryTable) + " VALUES ('canary')");
    }
    void TearDown() override {
        if (!plain) return;
        plain->exec("DROP TABLE " + rt::toUtf8(fillTable));
        plain->exec("DROP TABLE " + rt::toUtf8(canaryTable));
    }

    String tables(const String& text) const {
        return replaced(replaced(text, u"{c}", canaryTable), u"{f}", fillTable);
    }

    // Opens a data set on a connection of its own: the driver leaves the results of the later
    // statements unread, and the connection can run nothing more. The server runs them meanwhile:
    // the call returns once the connection's thread has gone, with all its work.
    uint32_t run(const String& sessionMode, const String& sql, const Variant& value) {
        auto connection = rt::make<ODBCConnection>();
        connection->ConnectionStr(mariadbConnection(dir) + kMultiStatements + u";INITSTMT={SET SESSION sql_mode='" +
                                  sessionMode + u"'}");
        EXPECT_TRUE(connection->DoConnection());
        rt::SafeArray none = rt::SafeArray::ofVariants({});
        auto id = connection->OpenDataSet(u"SELECT CONNECTION_ID()", none.view());
        const Variant thread = rt::implOf<DataColumn>(id->Columns()->at(1).toObject().get())->Value();
        id->CloseStmt();
        rt::SafeArray values = rt::SafeArray::ofVariants({value});
        uint32_t number = 0;
        try {
            connection->OpenDataSet(tables(sql), values.view())->CloseStmt();
        } catch (const rt::Error& e) {
            number = uint32_t(e.number());
        }
        connection->CloseConnection();
        const std::string gone = "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " +
                                 std::to_string(int64_t(thread.dblVal));
        for (int wait = 0; wait < 3000 && plain->query(gone).rows[0][0] != "0"; ++wait) usleep(10'000);
        return number;
    }

    // The rows of the fill table and the canary, as a plain reader on another connection sees them.
    std::vector<std::string> stored() {
        std::vector<std::string> out;
        for (const auto& row : plain->query("SELECT v FROM " + rt::toUtf8(fillTable) + " ORDER BY id").rows)
            out.push_back(row[0].value_or("NULL"));
        return out;
    }
    bool canaryUntouched() {
        const auto rows = plain->query("SELECT v FROM " + rt::toUtf8(canaryTable)).rows;
        return rows.size() == 1 && rows[0][0] == "canary";
    }

    TempDir dir;
    std::unique_ptr<PlainReader> plain;
    const String fillTable = u"multi_fill_" + rt::fromUtf8(std::to_string(getpid()));
    const String canaryTable = u"multi_canary_" + rt::fromUtf8(std::to_string(getpid()));
};

TEST_F(MultiStatementFill, AValueInALaterStatementStaysAValueWhateverTheModeBecomes) {
    const struct {
        const char* what;
        const char16_t* sessionMode;
        const char16_t* sql;
        const char16_t* value;
        const char* stored;  // nullptr: refused with 5, nothing run
    } cases[] = {
        // The first statement turns backslash escapes on: the value's backslash must be escaped.
        {"in a literal", u"NO_BACKSLASH_ESCAPES", u"SET SESSION sql_mode = ''; INSERT INTO {f} VALUES (1, '?')",
         u"\\'); DELETE FROM {c}; -- ", "\\'); DELETE FROM {c}; -- "},
        {"in code", u"NO_BACKSLASH_ESCAPES", u"SET SESSION sql_mode = ''; INSERT INTO {f} VALUES (1, ?)",
         u"\\'); DELETE FROM {c}; -- ", "\\'); DELETE FROM {c}; -- "},
        {"in a double-quoted string", u"NO_BACKSLASH_ESCAPES",
         u"SET SESSION sql_mode = ''; INSERT INTO {f} VALUES (1, \"?\")", u"\\\"); DELETE FROM {c}; -- ",
         "\\\"); DELETE FROM {c}; -- "},
        // It turns them off: the value keeps its place and gains a backslash.
        {"escapes turned off", u"", u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'; INSERT INTO {f} VALUES (1, '?')",
         u"a\\'); DELETE FROM {c}; -- ", "a\\\\'); DELETE FROM {c}; -- "},
        // The text itself reads two ways after its first statement.
        {"a text read two ways", u"NO_BACKSLASH_ESCAPES",
         u"SET SESSION sql_mode = ''; INSERT INTO {f} VALUES (1, 'a\\'), (2, ?)", u"x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plain->exec("DELETE FROM " + rt::toUtf8(fillTable));
        const uint32_t number = run(c.sessionMode, c.sql, Variant(tables(c.value)));
        if (!c.stored) {
            EXPECT_EQ(number, 0x80040005u);
            EXPECT_TRUE(stored().empty());
        } else {
            EXPECT_EQ(number, 0x80040027u) << "the first statement returns no columns";
            EXPECT_EQ(stored(), std::vector<std::string>{rt::toUtf8(tables(rt::fromUtf8(c.stored)))});
        }
        EXPECT_TRUE(canaryUntouched());
    }
}

}  // namespace
}  // namespace nuva::test
