// The placeholder fill against the real servers, in every session setting that changes how a
// backslash reads (set at connect and switched afterwards): each (statement, value) case must
// store or name exactly what the value says, and nothing else may run (a canary table untouched,
// no extra row or column).
#include <clocale>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "connection/value_rendering.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/connection/date_value.h"
#include "tests/resultset/column_values.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using rt::String;
using rt::Variant;

enum Family : unsigned { Sqlite = 1, Postgres = 2, Mariadb = 4, All = 7 };

struct Session {
    const char* name;
    Family family;
    String (*connectionString)(const TempDir&);
    std::vector<const char16_t*> afterConnect;  // run right after connecting
    bool backslashEscapes;  // in '...' literals, as the session stands when the cases run
    bool ansiQuotes = false;
};

String pgStandardStringsOff(const TempDir& dir) {
    return postgresConnection(dir) + u";ConnSettings={SET standard_conforming_strings=off;SET escape_string_warning=off}";
}
String mariadbNoBackslashEscapes(const TempDir& dir) {
    return mariadbConnection(dir) + u";INITSTMT={SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'}";
}

const Session kMariadbSession{"MariaDB", Mariadb, mariadbConnection, {}, true};

const Session kSessions[] = {
    {"SQLite", Sqlite, sqliteConnection, {}, false},
    {"PostgreSQL", Postgres, postgresConnection, {}, false},
    {"PostgreSQLStandardStringsOffAtConnect", Postgres, pgStandardStringsOff, {}, true},
    {"PostgreSQLStandardStringsSwitchedOff", Postgres, postgresConnection,
     {u"SET standard_conforming_strings = off", u"SET escape_string_warning = off"}, true},
    {"PostgreSQLStandardStringsSwitchedOn", Postgres, pgStandardStringsOff, {u"SET standard_conforming_strings = on"},
     false},
    kMariadbSession,
    {"MariaDBNoBackslashEscapesAtConnect", Mariadb, mariadbNoBackslashEscapes, {}, false},
    {"MariaDBNoBackslashEscapesSwitchedOn", Mariadb, mariadbConnection,
     {u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"}, false},
    {"MariaDBBackslashEscapesSwitchedOn", Mariadb, mariadbNoBackslashEscapes, {u"SET SESSION sql_mode = ''"}, true},
    {"MariaDBAnsiQuotesSwitchedOn", Mariadb, mariadbConnection, {u"SET SESSION sql_mode = 'ANSI_QUOTES'"}, true, true},
};

// What a case checks after the call.
enum class Expect {
    Stored,     // the row holds prefix + the value's text + suffix
    Untouched,  // the value went into a comment: the row holds 'c'
    Named,      // the one result column is named the value's text
    Refused,    // error 5, nothing ran
};

struct Template {
    const char* what;
    unsigned families;
    // "{id}" stands for the row's id; an INSERT INTO the fill table (id, v) unless Named.
    const char16_t* sql;
    Expect expect;
    const char16_t* prefix = u"";
    const char16_t* suffix = u"";
    // The prefix in sessions whose literals take backslash escapes (nullptr: the same).
    const char16_t* escapedPrefix = nullptr;
    // Which sessions: 0 any, 1 only where backslashes escape, 2 only where "..." is a string,
    // 3 only where backslashes do not escape (PostgreSQL refuses U& literals otherwise).
    int only = 0;
    bool textOnly = false;  // the template is valid SQL for values written as literals only
    // Characters of a value that SQLite's driver refuses here (0x80040032, nothing run): it
    // counts a "?" in `...` or [...] as a marker.
    const char16_t* sqliteRefuses = u"";
    // Characters of a value that the fill refuses here (0x80040005, nothing run): a "]" cannot be
    // escaped inside [...].
    const char16_t* refuses = u"";
};

const Template kTemplates[] = {
    {"code", All, u"VALUES ({id}, ?)", Expect::Stored},
    {"literal", All, u"VALUES ({id}, '?')", Expect::Stored},
    {"inside a LIKE pattern", All, u"VALUES ({id}, '%?%')", Expect::Stored, u"%", u"%"},
    {"after a backslash pair", All, u"VALUES ({id}, 'x\\\\?')", Expect::Stored, u"x\\\\", u"", u"x\\"},
    {"after an escaped quote", Postgres | Mariadb, u"VALUES ({id}, 'x\\'?')", Expect::Stored, u"x'", u"", nullptr, 1},
    {"E literal", Postgres, u"VALUES ({id}, E'?')", Expect::Stored},
    {"continued literal", Postgres, u"VALUES ({id}, 'a'\n'?')", Expect::Stored, u"a"},
    {"continued E literal", Postgres, u"VALUES ({id}, E'a\\\\'\n  '?')", Expect::Stored, u"a\\"},
    {"code before a continued literal", Postgres, u"VALUES ({id}, ?\n'z')", Expect::Stored, u"", u"z", nullptr, 0, true},
    {"Unicode literal", Postgres, u"VALUES ({id}, U&'?')", Expect::Stored, u"", u"", nullptr, 3},
    {"Unicode literal with its own escape", Postgres, u"VALUES ({id}, U&'<?>' UESCAPE '!')", Expect::Stored, u"<", u">",
     nullptr, 3},
    {"double-quoted string", Mariadb, u"VALUES ({id}, \"?\")", Expect::Stored, u"", u"", nullptr, 2},
    {"block comment", All, u"/* ? */ VALUES ({id}, 'c')", Expect::Untouched},
    {"block comment ends around", All, u"/* *?/ */ VALUES ({id}, 'c')", Expect::Untouched},
    {"line comment", All, u"-- ?\nVALUES ({id}, 'c')", Expect::Untouched},
    {"line comment, carriage return", Sqlite | Mariadb, u"-- ?\rx\nVALUES ({id}, 'c')", Expect::Untouched},
    {"hash comment", Mariadb, u"# ?\nVALUES ({id}, 'c')", Expect::Untouched},
    {"nested comment", Postgres, u"/* /* ? */ ? */ VALUES ({id}, 'c')", Expect::Untouched},
    {"quoted name", All, u"SELECT v AS \"?\" FROM {f} WHERE id = 0", Expect::Named},
    {"backtick name", Sqlite | Mariadb, u"SELECT v AS `?` FROM {f} WHERE id = 0", Expect::Named, u"", u"", nullptr, 0,
     false, u"?"},
    {"bracket name", Sqlite, u"SELECT v AS [?] FROM {f} WHERE id = 0", Expect::Named, u"", u"", nullptr, 0, false,
     u"?", u"]"},
    {"dollar quote", Postgres, u"VALUES ({id}, $$?$$)", Expect::Refused},
    {"executable comment", Mariadb, u"VALUES ({id}, 'c' /*! , ? */)", Expect::Refused},
};

Variant date(double d) { return dateValue(d); }

// "{c}" and "{f}" stand for the canary and the fill table.
std::vector<Variant> hostileValues() {
    const char16_t* texts[] = {
        u"x' OR '1'='1",
        u"'); DELETE FROM {c}; --",
        u"'), (999, 'extra') -- ",
        u"\\'); DELETE FROM {c}; -- ",
        u"\\",
        u"a\\",
        u"\\\\'",
        u"\\'?",
        u"?",
        u"*/ VALUES (998, 'extra'); DELETE FROM {c}; /*",
        u"/*",
        u"*",
        u"/",
        u"\n); DELETE FROM {c}; -- ",
        u"\r); DELETE FROM {c}; -- ",
        u"\r\n'); DELETE FROM {c}; -- ",
        u"\"); DELETE FROM {c}; -- ",
        u"`); DELETE FROM {c}; -- ",
        u"]); DELETE FROM {c}; -- ",
        u"$$); DELETE FROM {c}; -- $$",
        u"{fn user()} {d '2020-01-01'} {call x}",
        u"%_",
        u"Gr\u00FC\u00DFe \u6771\u4EAC \U0001D11E",
        u"!0041 \\0041 \\+000041",
        u"-- ",
        u"#",
        u"",
        u"  blanks  ",
        u"tab\there",
        // Numbers beyond a double's 15 digits, written with every digit.
        u"12345678901234567890",
        u"-9007199254740993",
        u"1.2345678901234567890e25",
        u" 123456789012345678901234567890 ",
        u"-0.1234567890123456789",
    };
    std::vector<Variant> values;
    for (const char16_t* t : texts) values.emplace_back(t);
    values.emplace_back(int32_t(-5));
    values.emplace_back(2.5);
    values.push_back(date(45356.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0));
    values.push_back(Variant::null());
    values.emplace_back(true);
    return values;
}

String replaced(String text, const String& from, const String& to) {
    for (size_t at = text.find(from); at != String::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A value that the three drivers report as a column name exactly: not empty, short, no blank at
// either end, nothing beyond the Basic Multilingual Plane (MariaDB's names stop there), no period
// (SQLite's driver reports what follows the last one).
bool nameable(const String& text) {
    if (text.empty() || text.size() > 30 || isBlank(text.front()) || isBlank(text.back())) return false;
    if (text.find(u'.') != String::npos) return false;
    for (char16_t c : text)
        if (c >= 0xD800 && c < 0xE000) return false;
    return true;
}

class PlaceholderFillOnRealDrivers : public ConnectedTest<Session> {
protected:
    void SetUp() override {
        ConnectedTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char16_t* sql : GetParam().afterConnect) exec(sql);
        // VARCHAR up to 255 reads as text on every driver.
        exec(u"CREATE TABLE " + fillTable + u" (id INTEGER, v VARCHAR(250))");
        exec(u"CREATE TABLE " + canaryTable + u" (v VARCHAR(20))");
        exec(u"INSERT INTO " + fillTable + u" VALUES (0, 'seed')");
        exec(u"INSERT INTO " + canaryTable + u" VALUES ('canary')");
    }
    void TearDown() override {
        if (!connection->Busy() && connection->ConectionID() != 0) {
            exec(u"DROP TABLE " + fillTable);
            exec(u"DROP TABLE " + canaryTable);
        }
    }

    String tables(const String& text) const {
        return replaced(replaced(text, u"{c}", canaryTable), u"{f}", fillTable);
    }

    // The first column of the only row, as text.
    String text(const String& sql) {
        auto set = open(sql);
        String out = u"<no row>";
        if (!set->Eof()) {
            const Variant v = rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Value();
            out = v.vt == VT_BSTR ? rt::fromBstr(v.bstrVal) : v.vt == VT_EMPTY ? String() : u"<not text>";
        }
        set->CloseStmt();
        return out;
    }

    double number(const String& sql) {
        auto set = open(sql);
        const Variant v = rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Value();
        set->CloseStmt();
        return v.vt == VT_R8 ? v.dblVal : -1;
    }

    // Nothing else ran: the fill table holds `rows` rows and the canary its one row.
    void expectNothingElse(int rows) {
        EXPECT_EQ(number(tables(u"SELECT COUNT(*) FROM {f}")), rows);
        EXPECT_EQ(text(tables(u"SELECT v FROM {c}")), u"canary");
    }

    const String fillTable = u"fill_" + rt::fromUtf8(std::to_string(getpid()));
    const String canaryTable = u"canary_" + rt::fromUtf8(std::to_string(getpid()));
};

// The rules the fill follows in a session, as far as what a value is written as goes.
LiteralRules rulesOf(const Session& s) {
    const SqlDialect dialect = s.family == Postgres  ? SqlDialect::PostgreSql
                               : s.family == Mariadb ? SqlDialect::MySql
                                                     : SqlDialect::Standard;
    return LiteralRules{dialect, s.backslashEscapes, s.ansiQuotes};
}

bool applies(const Template& t, const Session& s, const ValueText& value) {
    if (!(t.families & s.family)) return false;
    if (t.only == 1 && !s.backslashEscapes) return false;
    if (t.only == 2 && s.ansiQuotes) return false;
    if (t.only == 3 && s.backslashEscapes) return false;
    if (t.expect == Expect::Named && !nameable(value.text)) return false;
    return !(t.textOnly && value.number);
}

TEST_P(PlaceholderFillOnRealDrivers, EveryValueStaysInItsPlaceAndNothingElseRuns) {
    const Session& session = GetParam();
    int rows = 1;
    int id = 0;
    for (const Template& t : kTemplates) {
        for (const Variant& hostile : hostileValues()) {
            const Variant value = hostile.vt == VT_BSTR ? Variant(tables(rt::fromBstr(hostile.bstrVal))) : hostile;
            const ValueText written = nuva::valueText(value, rulesOf(session));
            const String& valueText = written.text;
            if (!applies(t, session, written)) continue;
            ++id;
            const String idText = rt::fromUtf8(std::to_string(id));
            String sql = replaced(t.sql, u"{id}", idText);
            if (t.expect != Expect::Named) sql = u"INSERT INTO {f} (id, v) " + sql;
            sql = tables(sql);
            SCOPED_TRACE(std::string(t.what) + " with " + rt::toUtf8(valueText));

            String stored;
            try {
                auto set = open(sql, {value});
                if (t.expect == Expect::Named) {
                    EXPECT_EQ(set->Columns()->Count(), 1);
                    const String name = rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Name();
                    EXPECT_EQ(name, valueText);
                    set->CloseStmt();
                } else {
                    set->CloseStmt();
                    ADD_FAILURE() << "an insert gave a data set";
                }
            } catch (const rt::Error& e) {
                const bool fillRefuses = valueText.find_first_of(t.refuses) != String::npos;
                const bool sqliteRefuses =
                    session.family == Sqlite && valueText.find_first_of(t.sqliteRefuses) != String::npos;
                const uint32_t expected = fillRefuses || t.expect == Expect::Refused ? 0x80040005
                                          : sqliteRefuses                            ? 0x80040032
                                                                                     : 0x80040027;
                EXPECT_EQ(uint32_t(e.number()), expected) << rt::toUtf8(e.description());
                if (t.expect == Expect::Named && !sqliteRefuses && !fillRefuses) ADD_FAILURE() << "a query gave no data set";
            }
            if (t.expect == Expect::Stored || t.expect == Expect::Untouched) {
                ++rows;
                const String prefix = session.backslashEscapes && t.escapedPrefix ? t.escapedPrefix : t.prefix;
                const String want = t.expect == Expect::Stored ? prefix + valueText + t.suffix : String(u"c");
                EXPECT_EQ(text(tables(u"SELECT v FROM {f} WHERE id = " + idText)), want);
            }
            expectNothingElse(rows);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A negative number after a minus keeps its value, and what follows it stays in place: MySQL reads
// "--" and a blank as the start of a comment.
TEST_P(PlaceholderFillOnRealDrivers, ANegativeNumberAfterAMinusKeepsItsValue) {
    const struct {
        unsigned families;
        const char16_t* sql;
        std::vector<Variant> values;
        double a;
        const char16_t* b;  // the second column's text, or nullptr for the number 7
    } cases[] = {
        {All, u"SELECT 1-? AS a, 7 AS b", {Variant(int32_t(-5))}, 6, nullptr},
        {All, u"SELECT 1 - -? AS a, 7 AS b", {Variant(u"-5")}, -4, nullptr},
        {All, u"SELECT 2*-? AS a, 7 AS b", {Variant(-0.5)}, 1, nullptr},
        {Mariadb, u"SELECT 1--? AS a, 7 AS b", {Variant(int32_t(-5))}, -4, nullptr},
        {Mariadb, u"SELECT 1--? AS a, ? AS b", {Variant(int32_t(-1)), Variant(u"\n, (SELECT v FROM {c}) AS x -- ")}, 0,
         u"\n, (SELECT v FROM {c}) AS x -- "},
    };
    for (const auto& c : cases) {
        if (!(c.families & GetParam().family)) continue;
        std::vector<Variant> values;
        for (const Variant& v : c.values) values.push_back(v.vt == VT_BSTR ? Variant(tables(rt::fromBstr(v.bstrVal))) : v);
        SCOPED_TRACE(rt::toUtf8(c.sql));
        auto set = open(tables(c.sql), values);
        ASSERT_EQ(set->Columns()->Count(), 2);
        const auto column = [&](int32_t i) {
            return rt::implOf<DataColumn>(set->Columns()->at(i).toObject().get())->Value();
        };
        const Variant a = column(1), b = column(2);
        EXPECT_TRUE(a.vt == VT_R8 && a.dblVal == c.a) << "a reads kind " << a.vt;
        if (c.b) EXPECT_TRUE(b.vt == VT_BSTR && rt::fromBstr(b.bstrVal) == tables(c.b));
        else EXPECT_TRUE(b.vt == VT_R8 && b.dblVal == 7);
        set->CloseStmt();
    }
}

// Text that spells a number beyond a double's 15 digits keeps every digit: it finds its own row,
// not a neighbour that a double cannot tell from it.
TEST_P(PlaceholderFillOnRealDrivers, TextSpellingALongNumberFindsItsOwnRow) {
    const bool sqlite = GetParam().family == Sqlite;
    // SQLite's INTEGER holds 64 signed bits; the others' decimals 38 digits, 10 after the point.
    const String type = sqlite ? u"BIGINT" : u"DECIMAL(38,10)";
    const std::vector<std::pair<const char16_t*, const char16_t*>> pairs =
        sqlite ? std::vector<std::pair<const char16_t*, const char16_t*>>{{u"9007199254740993", u"9007199254740992"},
                                                                          {u"9223372036854775807", u"9223372036854775806"},
                                                                          {u"-1234567890123456789", u"-1234567890123456788"}}
               : std::vector<std::pair<const char16_t*, const char16_t*>>{
                     {u"12345678901234567890", u"12345678901234567891"},
                     {u"1.2345678901234567890e25", u"12345678901234567890000001"},
                     {u"-9007199254740993", u"-9007199254740992"},
                     {u"12345678.123456789", u"12345678.1234567891"},
                     {u" 1234567890.1234567891 ", u"1234567890.1234567892"}};
    const String table = u"long_numbers_" + rt::fromUtf8(std::to_string(getpid()));
    exec(u"CREATE TABLE " + table + u" (id INTEGER, n " + type + u")");
    int id = 0;
    for (const auto& [number, neighbour] : pairs) {
        SCOPED_TRACE(rt::toUtf8(number));
        const int own = ++id, other = ++id;
        try {
            open(u"INSERT INTO " + table + u" VALUES (?, ?), (?, ?)",
                 {Variant(int32_t(own)), Variant(number), Variant(int32_t(other)), Variant(neighbour)});
        } catch (const rt::Error& e) {
            EXPECT_EQ(uint32_t(e.number()), 0x80040027u) << rt::toUtf8(e.description());
        }
    }
    id = 0;
    for (const auto& [number, neighbour] : pairs) {
        SCOPED_TRACE(rt::toUtf8(number));
        const int own = ++id;
        ++id;
        auto set = open(u"SELECT id FROM " + table + u" WHERE n = ?", {Variant(number)});
        std::vector<double> found;
        for (; !set->Eof(); set->MoveNext())
            found.push_back(rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Value().dblVal);
        set->CloseStmt();
        EXPECT_EQ(found, std::vector<double>{double(own)});
    }
    exec(u"DROP TABLE " + table);
}

// What a column reads as passes back as a value unchanged: bytes (written as the dialect's binary
// literal) and numbers beyond 15 digits (exact decimals) find their own row and no other. Bytes
// have no form inside a literal, a quoted name or a comment.
TEST_P(PlaceholderFillOnRealDrivers, AValueReadPassesBackUnchanged) {
    const Family family = GetParam().family;
    const String binary = family == Postgres ? u"BYTEA" : family == Mariadb ? u"LONGBLOB" : u"BLOB";
    const String numeric = family == Sqlite ? u"BIGINT" : u"DECIMAL(38,10)";
    const String table = u"round_trip_" + rt::fromUtf8(std::to_string(getpid()));
    exec(u"CREATE TABLE " + table + u" (id INTEGER, b " + binary + u", n " + numeric + u")");
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += char(i * 7 % 256);
    bytes += "'\\\0?";
    std::string neighbour = bytes;
    neighbour.back() = '!';
    const std::vector<std::pair<std::string, const char16_t*>> rows = {
        {bytes, family == Sqlite ? u"9007199254740993" : u"12345678.123456789"},
        {neighbour, family == Sqlite ? u"9007199254740992" : u"12345678.1234567891"},
        {std::string(), u"1"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        try {
            open(u"INSERT INTO " + table + u" VALUES (?, ?, ?)",
                 {Variant(int32_t(i + 1)), byteArrayValue(rows[i].first), Variant(rows[i].second)});
            ADD_FAILURE() << "an insert gave a data set";
        } catch (const rt::Error& e) {
            EXPECT_EQ(uint32_t(e.number()), 0x80040027u) << rt::toUtf8(e.description());
        }
    }
    std::vector<std::pair<Variant, Variant>> read;
    auto set = open(u"SELECT b, n FROM " + table + u" ORDER BY id");
    for (; !set->Eof(); set->MoveNext()) {
        const auto value = [&](int32_t i) { return rt::implOf<DataColumn>(set->Columns()->at(i).toObject().get())->Value(); };
        read.emplace_back(value(1), value(2));
    }
    set->CloseStmt();
    ASSERT_EQ(read.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(bytesOf(read[i].first), rows[i].first);
        EXPECT_EQ(read[i].second.vt, i < 2 ? VT_DECIMAL : VT_R8);
        auto found = open(u"SELECT id FROM " + table + u" WHERE b = ? AND n = ?", {read[i].first, read[i].second});
        std::vector<double> ids;
        for (; !found->Eof(); found->MoveNext())
            ids.push_back(rt::implOf<DataColumn>(found->Columns()->at(1).toObject().get())->Value().dblVal);
        found->CloseStmt();
        EXPECT_EQ(ids, std::vector<double>{double(i + 1)});
    }
    for (const char16_t* sql : {u"SELECT '?' AS v", u"SELECT 1 AS \"?\"", u"SELECT 1 AS v -- ?", u"SELECT 1 /* ? */ AS v"}) {
        try {
            open(sql, {read[0].first})->CloseStmt();
            ADD_FAILURE() << rt::toUtf8(sql) << ": filled";
        } catch (const rt::Error& e) {
            EXPECT_EQ(uint32_t(e.number()), 0x80040005u) << rt::toUtf8(sql);
        }
    }
    exec(u"DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(Sessions, PlaceholderFillOnRealDrivers, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

class PlaceholderFillSession : public PlaceholderFillOnRealDrivers {};

TEST_P(PlaceholderFillSession, TheSettingIsAskedAgainOnlyBeforeAFillThatMeetsABackslash) {
    // The statements the session has run so far, by the server's own count.
    const auto statements = [&] {
        auto set = open(u"SHOW SESSION STATUS LIKE 'Questions'");
        const Variant v = rt::implOf<DataColumn>(set->Columns()->at(2).toObject().get())->Value();
        set->CloseStmt();
        return v.vt == VT_BSTR ? std::stoi(rt::toUtf8(rt::fromBstr(v.bstrVal))) : v.vt == VT_R8 ? int(v.dblVal) : -1;
    };
    const auto run = [&](const String& sql, const Variant& value) {
        const int before = statements();
        open(sql, {value})->CloseStmt();
        return statements() - before;
    };
    const int plain = run(u"SELECT ? AS v", Variant(u"plain"));
    ASSERT_GT(plain, 0);
    EXPECT_EQ(run(u"SELECT ? AS v", Variant(u"a\\b")), plain + 1) << "a value with a backslash";
    EXPECT_EQ(run(u"SELECT '\\\\' AS w, ? AS v", Variant(int32_t(1))), plain + 1) << "a text with a backslash";
    EXPECT_EQ(run(u"SELECT '\\\\' AS w", Variant(u"a\\b")), plain) << "no placeholder to fill";
    EXPECT_EQ(run(u"SELECT ? AS v", Variant(u"plain")), plain);
}

INSTANTIATE_TEST_SUITE_P(MariaDB, PlaceholderFillSession, ::testing::Values(kMariadbSession),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuva::test
