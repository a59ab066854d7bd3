// The placeholder fill as a pure function: where the lexer places each "?" in each dialect, the
// text each value is written as there, and the calls that are refused.
#include "connection/placeholder_fill.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "autort/safearray.hpp"
#include "autort/variant.hpp"
#include "connection/sql_lexer.h"
#include "tests/connection/date_value.h"
#include "tests/resultset/column_values.h"

namespace nuva {
namespace {

using rt::SafeArray;
using rt::String;
using rt::Variant;

const LiteralRules kStandard{};
// The fields are the dialect, whether a backslash escapes in a plain literal, and whether double
// quotes delimit names. Here "\"?" is one string, because the backslash keeps the second quote
// from closing it.
const LiteralRules kMySql{SqlDialect::MySql, true, false};
const LiteralRules kMySqlNoBackslash{SqlDialect::MySql, false, false};
// A backslash inside a name is plain even though it escapes in strings, so the name "?\" closes at
// its second quote.
const LiteralRules kMySqlAnsi{SqlDialect::MySql, true, true};
const LiteralRules kPostgres{SqlDialect::PostgreSql, false, false};
// Matches a session with standard_conforming_strings off, where a plain '...' reads backslashes as
// E'...' does. Under kPostgres '\' is complete; here its second quote is escaped and the literal
// goes on.
const LiteralRules kPostgresBackslash{SqlDialect::PostgreSql, true, false};

// A place in a few characters: code, q' (string up to '), q'\ (with backslash escapes),
// raw' (no escape at all), u'! (U& escape !), --, /*, refused.
std::string describe(const Place& p) {
    switch (p.kind) {
    // literalFollows marks a value that would run into the literal after it. A blank on the same
    // line keeps the two apart, as in ? 'x', but a literal that touches the placeholder or starts
    // on the next line would join it.
    case Place::Code: return p.literalFollows ? "code+literal" : "code";
    case Place::LineComment: return "--";
    case Place::BlockComment: return "/*";
    case Place::NoSafeForm: return "refused";
    case Place::Quoted: break;
    }
    // The order of the tests matters: a U& place shows as u whatever doubledQuote says. What is
    // left over, raw, stands for places where the closing character has no escape, such as X'?'
    // and [?].
    std::string out = p.unicodeEscape ? "u" : p.doubledQuote ? "q" : "raw";
    out += char(p.quote);
    if (p.backslashEscapes) out += '\\';
    if (p.unicodeEscape) out += char(p.unicodeEscape);
    return out;
}

// Results come in text order with one entry per placeholder, refused ones included, so comparing
// the whole vector also catches a placeholder that was missed or found twice.
std::vector<std::string> places(const String& sql, const LiteralRules& rules) {
    std::vector<std::string> out;
    for (const Placeholder& p : findPlaceholders(sql, rules)) out.push_back(describe(p.place));
    return out;
}

using Places = std::vector<std::string>;

// A place is refused when two possible readings of the text disagree. In SELECT 1; SELECT 'a\', ?,
// '?' the literal ends at its second quote if a backslash is plain and at the third if it escapes,
// so the first ? is code in one reading and quoted in the other. Where both agree, as for a
// backtick name in a later statement, the place stands.
TEST(SqlLexer, PlacesEachPlaceholderAsTheDialectReadsTheText) {
    const struct {
        const char* what;
        LiteralRules rules;
        String sql;
        Places expected;
    } cases[] = {
        {"standard quotes", kStandard, u"SELECT ?, '?', \"?\", `?`, [?]", {"code", "q'", "q\"", "q`", "raw]"}},
        {"a bracket name ends at its first ]", kStandard, u"[a]? [?]]?", {"code", "raw]", "refused"}},
        {"doubled quote", kStandard, u"'it''s ?' ?", {"q'", "code"}},
        {"comments", kStandard, u"-- ?\n? /* ? */ ?", {"--", "code", "/*", "code"}},
        {"a carriage return ends no line comment", kStandard, u"-- ?\r?", {"--", "--"}},
        {"hex strings have no escape", kStandard, u"X'?' x'?' ax'?' B'?'", {"raw'", "raw'", "q'", "q'"}},
        {"a backslash is a character", kStandard, u"'a\\'? '?'", {"code", "q'"}},
        {"unterminated literal", kStandard, u"? 'abc ?", {"code", "q'"}},
        {"unterminated comment", kStandard, u"? /* ?", {"code", "/*"}},
        {"a comment opened inside a comment", kStandard, u"/* a /* ? */ ? '?' */ ?",
         {"/*", "refused", "refused", "refused"}},
        {"no escaped quote", kStandard, u"'?\\' ?", {"q'", "code"}},

        {"MySQL backslash escapes", kMySql, u"'\\'?' ?", {"q'\\", "code"}},
        {"MySQL without them", kMySqlNoBackslash, u"'\\'?' ?", {"code", "q'"}},
        {"MySQL double quotes are strings", kMySql, u"\"\\\"?\" `?` [?]", {"q\"\\", "q`", "code"}},
        {"MySQL ANSI_QUOTES names", kMySqlAnsi, u"\"?\\\" ?", {"q\"", "code"}},
        {"MySQL line comments", kMySql, u"# ?\n? -- ?\n--? 1--?\n--\t?", {"--", "code", "--", "code", "code", "--"}},
        {"MySQL carriage return", kMySql, u"# ?\r? -- ?\r?", {"--", "--", "--", "--"}},
        {"MySQL block and executable comments", kMySql, u"/* ? */ /*! ? */ /*M! ? '?' */ ?",
         {"/*", "refused", "refused", "refused", "code"}},
        {"MySQL executable comment read two ways", kMySql, u"/*!99999 '*/' */ ? '?'", {"refused", "refused"}},
        {"MySQL comments do not nest", kMySql, u"/* /* ? */ ?", {"/*", "code"}},
        {"MySQL prefixed strings", kMySql, u"X'?' B'?' N'?' _utf8mb4'?'", {"raw'", "raw'", "q'\\", "q'\\"}},
        {"MySQL escaped placeholder", kMySql, u"'\\?' ?", {"refused", "code"}},
        {"MySQL statements after the first", kMySqlNoBackslash, u"SELECT '?', ?; SET sql_mode = ''; SELECT '?', \"?\", `?`, ?",
         {"q'", "code", "q'\\", "q\"\\", "q`", "code"}},
        {"MySQL later statement read two ways", kMySql, u"SELECT 1; SELECT 'a\\', ?, '?'", {"refused", "refused"}},
        {"MySQL statement end read two ways", kMySqlNoBackslash, u"SELECT 1; SELECT '\\'; SELECT 2 -- '\n, ?",
         {"refused"}},
        {"MySQL one statement and a comment", kMySqlNoBackslash, u"SELECT '?'; -- ?\n /* ; */ # x", {"q'", "--"}},
        {"MySQL statements inside an executable comment", kMySql, u"/*! SELECT 1; SELECT 2 */ ?", {"refused"}},

        {"PostgreSQL strings", kPostgres, u"'?' E'?' e'\\'?' N'?' \"?\" `?`", {"q'", "q'\\", "q'\\", "q'", "q\"", "code"}},
        {"PostgreSQL without standard strings", kPostgresBackslash, u"'\\'?' ?", {"q'\\", "code"}},
        {"PostgreSQL with standard strings", kPostgres, u"'\\'?' ?", {"code+literal", "q'"}},
        {"PostgreSQL bit strings", kPostgres, u"B'?' X'?' B'1''?'", {"raw'", "raw'", "q'"}},
        {"PostgreSQL Unicode strings and names", kPostgres, u"U&'?' U&\"?\" aU&'?'", {"u'\\", "u\"\\", "q'"}},
        {"PostgreSQL UESCAPE", kPostgres, u"U&'?' /* c */ uescape -- c\n '!' U&'?' UESCAPE'#'", {"u'!", "u'#"}},
        {"PostgreSQL UESCAPE that is a placeholder", kPostgres, u"U&'?' UESCAPE '?'", {"refused", "q'"}},
        {"PostgreSQL dollar quotes", kPostgres, u"$$?$$ ? $a$ ? $b$ ? $a$ ? $1 ? a$b$ ?",
         {"refused", "code", "refused", "refused", "code", "code", "code"}},
        {"PostgreSQL dollar quote after a number", kPostgres, u"1$a$ ? $a$ ?", {"refused", "code"}},
        {"PostgreSQL unterminated dollar quote", kPostgres, u"$x$ ? $y$ ?", {"refused", "refused"}},
        {"PostgreSQL nested comments", kPostgres, u"/* /* ? */ ? */ ?", {"/*", "/*", "code"}},
        {"PostgreSQL carriage return ends a line", kPostgres, u"-- ?\r?", {"--", "code"}},
        {"continued literal", kPostgres, u"'a'\n'?'", {"q'"}},
        {"continued E literal keeps its escapes", kPostgres, u"E'a'\r\n  '?'", {"q'\\"}},
        {"continued across a comment", kPostgres, u"E'a' -- c ?\n'?'", {"--", "q'\\"}},
        {"no continuation on one line", kPostgres, u"E'a' '?'", {"q'"}},
        {"no continuation across a block comment", kPostgres, u"E'a' /* */\n'?'", {"q'"}},
        {"continued bit string", kPostgres, u"B'1'\n'?'", {"raw'"}},
        {"continued Unicode string", kPostgres, u"U&'a'\n'?' UESCAPE '!'", {"u'!"}},
        {"a literal after the placeholder", kPostgres, u"? 'x' ?'x' ?\n'x'", {"code", "code+literal", "code+literal"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(places(c.sql, c.rules), c.expected) << c.what;
    }
}

// Values go to the placeholders from left to right, and placeholders beyond the last value stay as
// they are. SELECT ? $$?$$ with the single value 1 gives SELECT 1 $$?$$, although a value for the
// second one would be refused.
String fill(const LiteralRules& rules, const String& sql, const std::vector<Variant>& values) {
    SafeArray params = SafeArray::ofVariants(values);
    return fillPlaceholders(sql, params.view(), rules);
}

// d counts days from 1899-12-30 with the time as the fraction: 45356.5 is 2024-03-05 12:00:00.
Variant date(double d) { return test::dateValue(d); }

Variant bytes(const std::string& content) { return test::byteArrayValue(content); }

struct FillCase {
    const char* what;
    LiteralRules rules;
    String sql;
    std::vector<Variant> values;
    // Left empty by the refusal cases, whose calls must throw before there is a text to compare.
    String filled = {};
};

TEST(PlaceholderFill, WritesEachValueInTheFormThatKeepsItInItsPlace) {
    // On PostgreSQL a backslash in code calls for an E literal with the backslash doubled, which
    // reads the same under both settings of standard_conforming_strings. If a following literal
    // would continue it, the E would change how that literal is read, so the plain form for the
    // setting is used, '\' or '\\'. E'...' and X'...' get a blank after a word: SELECT? gives
    // SELECT X'12'. A negative number right after a minus is put in parentheses, because 1--5
    // would start a comment in the standard dialect.
    const FillCase cases[] = {
        {"inside a literal", kStandard, u"SELECT * FROM t WHERE name LIKE '%?%'", {Variant(u" or 1=1 --")},
         u"SELECT * FROM t WHERE name LIKE '% or 1=1 --%'"},
        {"a quote inside a literal", kStandard, u"SELECT '%?%'", {Variant(u"x' OR 1=1 --")},
         u"SELECT '%x'' OR 1=1 --%'"},
        {"the rendered text inside a literal", kStandard, u"'?' '?' '?' '?' '?' '?'",
         {Variant(2.50), Variant(u" 7 "), date(45356.5), Variant::null(), Variant(true), Variant()},
         u"'2.5' '7' '2024-03-05 12:00:00' '' '1' '0'"},
        {"a quoted name", kStandard, u"SELECT 1 AS \"?\", [?], `?`", {Variant(u"a\"b"), Variant(u"a[b"), Variant(u"`")},
         u"SELECT 1 AS \"a\"\"b\", [a[b], ````"},
        {"a line comment", kStandard, u"-- ?\nSELECT 1", {Variant(u"x\nDROP TABLE t\r")}, u"-- x DROP TABLE t \nSELECT 1"},
        {"a block comment", kStandard, u"/* ? */", {Variant(u"*/ DROP TABLE t /*")}, u"/* * / DROP TABLE t / * */"},
        {"a comment end made with the text around", kStandard, u"/* a*? ?/ */", {Variant(u"/x"), Variant(u"y*")},
         u"/* a* /x y* / */"},
        {"a comment end made by two values", kStandard, u"/* ?? */", {Variant(u"*"), Variant(u"/")}, u"/* * / */"},
        {"a negative number after a minus", kStandard, u"SELECT 1-?, 1-?, 1 - ?", {Variant(int32_t(-5)), Variant(int32_t(5)), Variant(u"-5")},
         u"SELECT 1-(-5), 1-5, 1 - -5"},
        {"MySQL: a negative number after two minus signs", kMySql, u"select 1--? as a, ? as b",
         {Variant(int32_t(-1)), Variant(u"\n, f() as x -- ")}, u"select 1--(-1) as a, '\n, f() as x -- ' as b"},
        {"the same with a long number", kPostgres, u"SELECT 1-?", {Variant(u"-12345678901234567890")},
         u"SELECT 1-(-12345678901234567890)"},
        {"values run out before a dollar quote", kPostgres, u"SELECT ? $$?$$", {Variant(int32_t(1))},
         u"SELECT 1 $$?$$"},

        {"MySQL literal", kMySql, u"'?' ?", {Variant(u"a\\'b"), Variant(u"\\")}, u"'a\\\\''b' '\\\\'"},
        {"MySQL without backslash escapes", kMySqlNoBackslash, u"'?' ?", {Variant(u"a\\'b"), Variant(u"\\")},
         u"'a\\''b' '\\'"},
        {"MySQL double-quoted string", kMySql, u"\"?\"", {Variant(u"a\"\\'")}, u"\"a\"\"\\\\'\""},
        {"MySQL ANSI_QUOTES name", kMySqlAnsi, u"\"?\"", {Variant(u"a\"\\'")}, u"\"a\"\"\\'\""},
        {"MySQL backtick name", kMySql, u"`?`", {Variant(u"a`\\")}, u"`a``\\`"},
        {"MySQL statements after the first", kMySqlNoBackslash, u"SET sql_mode = ''; SELECT '?' AS v, ?",
         {Variant(u"\\' AS v, f() AS x -- "), Variant(u"\\")},
         u"SET sql_mode = ''; SELECT '\\\\'' AS v, f() AS x -- ' AS v, '\\\\'"},
        {"MySQL hash comment", kMySql, u"# ?\nSELECT 1", {Variant(u"\r\nSELECT 2")}, u"#   SELECT 2\nSELECT 1"},

        {"PostgreSQL backslash outside", kPostgres, u"SELECT ?, ?", {Variant(u"a\\'b"), Variant(u"it's")},
         u"SELECT E'a\\\\''b', 'it''s'"},
        {"the same without standard strings", kPostgresBackslash, u"SELECT ?", {Variant(u"a\\'b")},
         u"SELECT E'a\\\\''b'"},
        {"an E literal keeps off a word", kPostgres, u"SELECT x?", {Variant(u"\\")}, u"SELECT x E'\\\\'"},
        {"no E literal before a literal it would continue", kPostgres, u"SELECT ?\n'c'", {Variant(u"\\")},
         u"SELECT '\\'\n'c'"},
        {"nor without standard strings", kPostgresBackslash, u"SELECT ?'c'", {Variant(u"\\")}, u"SELECT '\\\\''c'"},
        {"PostgreSQL standard literal", kPostgres, u"'?'", {Variant(u"a\\'b")}, u"'a\\''b'"},
        {"PostgreSQL literal without standard strings", kPostgresBackslash, u"'?'", {Variant(u"a\\'b")},
         u"'a\\\\''b'"},
        {"PostgreSQL E literal", kPostgres, u"E'?'", {Variant(u"a\\'")}, u"E'a\\\\'''"},
        {"PostgreSQL Unicode literal", kPostgres, u"U&'?' U&'?' UESCAPE '!'", {Variant(u"\\0041"), Variant(u"!0041\\")},
         u"U&'\\\\0041' U&'!!0041\\' UESCAPE '!'"},
        {"PostgreSQL bit string", kPostgres, u"B'?'", {Variant(u"101")}, u"B'101'"},
        {"PostgreSQL nested comment", kPostgres, u"/* /* ? */ */", {Variant(u"/* x")}, u"/* /* / * x */ */"},
        {"bytes off a word", kStandard, u"SELECT?, x=?", {bytes("\x12"), bytes("")}, u"SELECT X'12', x=X''"},
        {"PostgreSQL bytes", kPostgres, u"SELECT ?\n'x'", {bytes("\xab")}, u"SELECT E'\\\\xAB'::bytea\n'x'"},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(fill(c.rules, c.sql, c.values), c.filled) << c.what;
        } catch (const rt::Error& e) {
            ADD_FAILURE() << c.what << ": error " << e.number();
        }
    }
}

// Some places take no value, so even the number 1 is refused in a dollar quote, an executable
// comment or text with two readings. Others refuse just this value: [?] accepts a[b in the test
// above but not a ], and bytes fit in code but not inside quotes or comments. One refused
// placeholder fails the whole call, even after an earlier value fitted.
TEST(PlaceholderFill, RefusesAValueThatCannotStayInItsPlaceOrBeWrittenExactly) {
    const FillCase cases[] = {
        {"dollar quote", kPostgres, u"SELECT $$?$$", {Variant(int32_t(1))}},
        {"tagged dollar quote after a value", kPostgres, u"SELECT ?, $t$ ? $t$", {Variant(int32_t(1)), Variant(u"x")}},
        {"executable comment", kMySql, u"SELECT 1 /*! , ? */", {Variant(int32_t(1))}},
        {"MariaDB executable comment", kMySql, u"SELECT 1 /*M! , ? */", {Variant(int32_t(1))}},
        {"after a comment read two ways", kMySql, u"SELECT 1 /*!99999 '*/' */, ?", {Variant(int32_t(1))}},
        {"after a comment that nests elsewhere", kStandard, u"SELECT 1 /* /* */, ?", {Variant(int32_t(1))}},
        {"a placeholder escaped by a backslash", kMySql, u"SELECT 'a\\?'", {Variant(u"x")}},
        {"a ] inside [...]", kStandard, u"SELECT 1 AS [?]", {Variant(u"a] , 2 AS [b")}},
        {"a later statement read two ways", kMySql, u"SELECT 1; SELECT 'a\\', ?", {Variant(int32_t(1))}},
        {"a quote in a bit string", kPostgres, u"SELECT B'?'", {Variant(u"1' , 2 , '")}},
        {"bytes in a literal", kStandard, u"SELECT '?'", {bytes("a")}},
        {"bytes in a quoted name", kMySql, u"SELECT 1 AS `?`", {bytes("a")}},
        {"bytes in a comment", kPostgres, u"SELECT 1 -- ?", {bytes("a")}},
        {"a lone high surrogate", kStandard, u"SELECT ?", {Variant(String(u"a\xD800"))}},
        {"a lone low surrogate in a literal", kStandard, u"SELECT '?'", {Variant(String(u"\xDC00z"))}},
        {"a reversed pair in a comment", kStandard, u"-- ?", {Variant(String(u"\xDC00\xD800"))}},
    };
    for (const auto& c : cases) {
        try {
            const String filled = fill(c.rules, c.sql, c.values);
            ADD_FAILURE() << c.what << ": filled as " << rt::toUtf8(filled);
        } catch (const rt::Error& e) {
            // The number is checked so that an unrelated error does not pass for a refusal.
            EXPECT_EQ(e.number(), rt::errors::InvalidProcedureCall) << c.what;
        }
    }
    // The counterpart of the surrogate rows: D834 followed by DD1E is U+1D11E, a whole character,
    // and passes unchanged.
    EXPECT_EQ(fill(kStandard, u"SELECT ?", {Variant(String(u"\xD834\xDD1E"))}), String(u"SELECT '\xD834\xDD1E'"))
        << "a pair is one character";
}

// The answer is true when the text has a placeholder and a backslash turns up in the text or in a
// value, even one that no placeholder takes. It errs towards true: an object counts without being
// read, as the null one shows. With no placeholder it is false whatever the rest holds.
TEST(PlaceholderFill, MeetsABackslashInTheTextOrInAnyValue) {
    String withBackslash = u"a\\b";
    BSTR b = rt::allocBstr(withBackslash);
    Variant byRef;
    byRef.vt = VT_BYREF | VT_BSTR;
    byRef.pbstrVal = &b;
    const struct {
        const char* what;
        String sql;
        std::vector<Variant> values;
        bool meets;
    } cases[] = {
        {"no placeholder", u"SELECT '\\'", {Variant(withBackslash)}, false},
        {"none anywhere", u"SELECT ?", {Variant(u"ab"), Variant(int32_t(1))}, false},
        {"in the text", u"SELECT '\\', ?", {Variant(int32_t(1))}, true},
        {"in a value", u"SELECT ?", {Variant(withBackslash)}, true},
        {"in a value no placeholder takes", u"SELECT ?", {Variant(int32_t(1)), Variant(withBackslash)}, true},
        {"in a value by reference", u"SELECT ?", {byRef}, true},
        {"an object, not asked", u"SELECT ?", {Variant(static_cast<IUnknown*>(nullptr))}, true},
    };
    for (const auto& c : cases) {
        SafeArray params = SafeArray::ofVariants(c.values);
        EXPECT_EQ(fillMeetsBackslash(c.sql, params.view()), c.meets) << c.what;
    }
    // A default SafeArrayRef stands for no array of values and is answered with false, not with an
    // error.
    EXPECT_FALSE(fillMeetsBackslash(u"SELECT ?", rt::SafeArrayRef()));
    // byRef merely borrows b, so it is detached first and b is freed once, by the call below.
    byRef.detach();
    SysFreeString(b);
}

}  // namespace
}  // namespace nuva
