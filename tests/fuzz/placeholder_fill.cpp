// The placeholder fill and value rendering, against what SQLite reads. A statement puts each "?"
// in a place of SQLite's SQL (code, a string literal, a quoted name of each kind, a blob literal,
// a line or block comment) between text of the client's own, and each value is of any kind with
// any text (numbers beyond a double's digits and arrays of bytes among them). The filled statement, prepared and run through SQLite's C API on an in-memory
// database, must be one read-only statement whose row holds exactly the values sent, each in its
// place: a value in code reads back as itself, one inside a literal or quoted name as its text
// there, one inside a comment leaves the columns as they are; and a canary table stays untouched.
// A call may be refused only where the value cannot be written exactly.
#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "autort/error.hpp"
#include "autort/safearray.hpp"
#include "connection/placeholder_fill.h"
#include "connection/value_rendering.h"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/resultset/column_values.h"
#include "tests/fuzz/fuzz_variant.hpp"

using fuzz::check;

namespace {

sqlite3* db = nullptr;

enum Context { Code, Negated, StringLiteral, DoubleQuoted, Backtick, Bracket, Blob, LineComment, BlockComment, kContexts };

struct Column {
    Context context;
    std::string pre, post;  // the client's own text around the "?" (UTF-8)
    rt::Variant value;
    rt::String text;  // the value's text, as the fill writes it (before fitting it to its place)
    bool number = false;
    bool bytes = false;  // an array of bytes; text holds them in hexadecimal digits
};

// Client text that keeps every place well-formed: letters, digits and blanks.
std::string clientText(FuzzedDataProvider& in) {
    static const char alphabet[] = {'a', 'b', 'c', 'X', 'Y', 'Z', '0', '1', '9', ' '};
    std::string out;
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 4); n > 0; --n) out += in.PickValueInArray(alphabet);
    return out;
}

// Text values, with the characters that end places or start others in good supply.
rt::String valueTextInput(FuzzedDataProvider& in) {
    static const rt::StringView pieces[] = {u"'",  u"\"", u"`",  u"]",  u"[",  u"\n", u"\r", u"*/", u"/*",
                                            u"--", u";",  u"?",  u"\\", u"x",  u" ",  u"1",  u"e5", u"\u00e9",
                                            u"\U0001F600", u"drop table canary", u"'||'", rt::StringView(u"\0", 1)};
    rt::String out;
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 8); n > 0 && in.remaining_bytes(); --n) {
        if (in.ConsumeBool()) out += fuzz::readText(in, 3);
        else out += in.PickValueInArray(pieces);
    }
    return out;
}

// Text spelling a number of 16 to 30 digits, mostly more than a double holds.
std::string longNumber(FuzzedDataProvider& in) {
    std::string n = in.ConsumeBool() ? " " : "";
    if (in.ConsumeBool()) n += in.ConsumeBool() ? "-" : "+";
    const size_t digits = in.ConsumeIntegralInRange<size_t>(16, 30);
    const size_t point = in.ConsumeIntegralInRange<size_t>(0, digits);
    for (size_t i = 0; i < digits; ++i) {
        if (i == point && i > 0) n += '.';
        n += char('0' + (i == 0 ? in.ConsumeIntegralInRange<int>(1, 9) : in.ConsumeIntegralInRange<int>(0, 9)));
    }
    if (in.ConsumeBool()) n += "e" + std::to_string(in.ConsumeIntegralInRange<int>(-30, 30));
    return n;
}

// An array of bytes: the NUL, the quote and the backslash in good supply.
rt::Variant byteArray(FuzzedDataProvider& in) {
    std::string bytes;
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 300); n > 0 && in.remaining_bytes(); --n)
        bytes += in.ConsumeBool() ? in.PickValueInArray({'\0', '\'', '\\', '?', '\xff'}) : char(in.ConsumeIntegral<uint8_t>());
    return nuva::test::byteArrayValue(bytes);
}

rt::Variant value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    case 0: return rt::Variant(valueTextInput(in));
    case 1: return rt::Variant(in.ConsumeIntegral<int32_t>());
    case 2: return rt::Variant(in.ConsumeFloatingPoint<double>());
    case 3: return rt::Variant(in.ConsumeIntegralInRange<int32_t>(-1000, 1000) / 8.0);
    case 4: return rt::Variant(in.ConsumeBool());
    case 5: return rt::Variant::null();
    case 6: {
        rt::Variant v;
        v.vt = VT_CY;
        v.cyVal.int64 = in.ConsumeIntegral<int64_t>();
        return v;
    }
    case 7: {
        rt::Variant v;
        v.vt = VT_DATE;
        v.date = in.ConsumeFloatingPointInRange<double>(-700000, 3000000);
        return v;
    }
    case 8: {
        rt::Variant v;
        v.vt = in.ConsumeBool() ? VT_I8 : VT_UI8;
        v.llVal = in.ConsumeIntegral<int64_t>();
        return v;
    }
    case 9: return rt::Variant(rt::fromUtf8(longNumber(in)));
    case 10: return byteArray(in);
    default: {
        // Text that spells a number is written as the number.
        std::string n = std::to_string(in.ConsumeIntegral<int16_t>()) + (in.ConsumeBool() ? ".5" : "") +
                        (in.ConsumeBool() ? "e3" : "");
        return rt::Variant(rt::fromUtf8((in.ConsumeBool() ? " " : "") + n));
    }
    }
}

// The significant digits of a decimal number's text: from the first digit that is not 0 to the
// last of the whole part, or to the last that is not 0 of the fraction.
size_t significantDigits(const std::string& text) {
    std::string whole, fraction;
    size_t i = text.find_first_not_of(" +-");
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) whole += text[i];
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) fraction += text[i];
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const std::string digits = whole + fraction;
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 0 : digits.size() - first;
}

bool holdsUnsendable(const rt::Variant& v) {
    if (v.vt != VT_BSTR) return false;
    rt::StringView t(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c == 0) return true;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) ++i;
            else return true;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

std::string statementOf(const std::vector<Column>& columns) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        const std::string name = "c" + std::to_string(i);
        if (i) sql += ", ";
        switch (c.context) {
        case Code: sql += " ? AS " + name; break;
        case Negated: sql += "-? AS " + name; break;
        case StringLiteral: sql += "'" + c.pre + "?" + c.post + "' AS " + name; break;
        case DoubleQuoted: sql += "1 AS \"" + c.pre + "?" + c.post + "\""; break;
        case Backtick: sql += "1 AS `" + c.pre + "?" + c.post + "`"; break;
        case Bracket: sql += "1 AS [" + c.pre + "?" + c.post + "]"; break;
        case Blob: sql += "X'" + c.pre + "?" + c.post + "' AS " + name; break;
        case LineComment: sql += "1 AS " + name + " -- " + c.pre + "?" + c.post + "\n"; break;
        case BlockComment: sql += "1 /* " + c.pre + "?" + c.post + " */ AS " + name; break;
        case kContexts: break;
        }
    }
    return sql;
}

std::string expectedName(const Column& c, size_t i) {
    switch (c.context) {
    case DoubleQuoted: case Backtick: case Bracket: return c.pre + rt::toUtf8(c.text) + c.post;
    default: return "c" + std::to_string(i);
    }
}

std::string upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// The value as SQLite reads it back from its place.
void checkColumn(sqlite3_stmt* st, int i, const Column& c) {
    const std::string where = "column " + std::to_string(i) + " (context " + std::to_string(c.context) + ")";
    check(sqlite3_column_name(st, i) == expectedName(c, static_cast<size_t>(i)),
          where + ": the name reads " + sqlite3_column_name(st, i));
    const int type = sqlite3_column_type(st, i);
    switch (c.context) {
    case Code:
    case Negated:
        if (c.bytes) {
            if (c.context == Negated) break;  // a negated blob is a number of SQLite's own
            check(type == SQLITE_BLOB, where + ": bytes read as another type");
            check(fuzz::hex(sqlite3_column_blob(st, i), static_cast<size_t>(sqlite3_column_bytes(st, i))) ==
                      rt::toUtf8(c.text),
                  where + ": bytes read back as others");
        } else if (c.number) {
            double sent = std::strtod(rt::toUtf8(c.text).c_str(), nullptr);
            if (c.context == Negated) sent = -sent;
            check(type == SQLITE_INTEGER || type == SQLITE_FLOAT, where + ": a number reads as another type");
            double read = type == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(st, i))
                                                 : sqlite3_column_double(st, i);
            // SQLite's own reading of a long number may differ from strtod's in the last place.
            check(read == sent || std::fabs(read - sent) <= std::fabs(sent) * 1e-15,
                  where + ": a number reads back as another");
        } else if (c.context == Code) {
            check(type == SQLITE_TEXT, where + ": text reads as another type");
            std::string read(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
            check(read == rt::toUtf8(c.text), where + ": text reads back as another");
        }
        break;
    case StringLiteral: {
        check(type == SQLITE_TEXT, where + ": a literal reads as another type");
        std::string read(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
        check(read == c.pre + rt::toUtf8(c.text) + c.post, where + ": the literal reads " + read);
        break;
    }
    case Blob:
        check(type == SQLITE_BLOB || (type == SQLITE_NULL && c.pre.empty() && c.text.empty() && c.post.empty()),
              where + ": a blob reads as another type");
        check(fuzz::hex(sqlite3_column_blob(st, i), static_cast<size_t>(sqlite3_column_bytes(st, i))) ==
                  upper(c.pre + rt::toUtf8(c.text) + c.post),
              where + ": the blob reads as another");
        break;
    default:
        check(type == SQLITE_INTEGER && sqlite3_column_int64(st, i) == 1, where + ": the column's value changed");
        break;
    }
}

// What a statement that SQLite refuses may have come from: text no place of SQLite's can hold
// (a "]" in a bracketed name, which SQLite cannot escape; a blob's text that is no hex).
bool sqliteCannotHold(const std::vector<Column>& columns) {
    for (const Column& c : columns) {
        std::string all = c.pre + rt::toUtf8(c.text) + c.post;
        if (c.context == Bracket && all.find(']') != std::string::npos) return true;
        if (c.context == Blob) return true;
    }
    return false;
}

bool canaryUntouched() {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT (SELECT group_concat(x) FROM canary), (SELECT count(*) FROM sqlite_master)",
                                 -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "canary" &&
              sqlite3_column_int(st, 1) == 1;
    sqlite3_finalize(st);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE canary(x); INSERT INTO canary VALUES ('canary')", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        fuzz::fail("cannot set up SQLite");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<Column> columns(in.ConsumeIntegralInRange<size_t>(1, 4));
    for (Column& c : columns) {
        c.context = static_cast<Context>(in.ConsumeIntegralInRange<int>(0, kContexts - 1));
        c.pre = clientText(in);
        c.post = clientText(in);
        c.value = value(in);
    }
    const std::string sql = statementOf(columns);
    std::vector<rt::Variant> sent;
    for (const Column& c : columns) sent.push_back(c.value);
    rt::SafeArray values = rt::SafeArray::ofVariants(sent);

    rt::String filled;
    try {
        for (Column& c : columns) {
            nuva::ValueText t = nuva::valueText(c.value, nuva::LiteralRules{});
            c.text = t.text;
            c.number = t.number;
            c.bytes = t.bytes;
        }
        filled = nuva::fillPlaceholders(rt::fromUtf8(sql), values.view(), nuva::LiteralRules{});
    } catch (const rt::Error& e) {
        // Refused: text that cannot be sent exactly, a number or date without a text form, a quote
        // in a blob or a "]" in a bracketed name, which have no escape, bytes anywhere but in code.
        bool blobQuote = false;
        for (const Column& c : columns) {
            const std::string text = rt::toUtf8(c.text);
            blobQuote = blobQuote || (c.context == Blob && text.find('\'') != std::string::npos) ||
                        (c.context == Bracket && text.find(']') != std::string::npos) ||
                        (c.bytes && c.context != Code && c.context != Negated);
        }
        bool unsendable = false;
        for (const Column& c : columns) unsendable = unsendable || holdsUnsendable(c.value);
        check((e.number() == rt::errors::InvalidProcedureCall && (unsendable || blobQuote)) ||
                  (e.number() == rt::errors::Overflow),
              std::string("the fill refused a value it can write: ") + e.what());
        return 0;
    }

    // The text each kind of value is written with outside literals.
    for (const Column& c : columns) {
        const rt::Variant& v = c.value;
        if (v.vt == VT_BSTR && !c.number) check(c.text == rt::fromBstr(v.bstrVal), "text is not written as itself");
        if (v.vt == VT_I4) check(rt::toUtf8(c.text) == std::to_string(v.lVal), "an integer is written as another");
        // SQLite reads a bare number beyond 64 bits as a double: such text stays text.
        if (v.vt == VT_BSTR && nuva::spellsDecimalNumber(rt::fromBstr(v.bstrVal)) &&
            significantDigits(rt::toUtf8(rt::fromBstr(v.bstrVal))) > 15)
            check(!c.number && c.text == rt::fromBstr(v.bstrVal),
                  "a number of more than 15 digits is not written as its text: " + rt::toUtf8(c.text));
        if (v.vt == VT_R8 && c.number) {
            double back = std::strtod(rt::toUtf8(c.text).c_str(), nullptr);
            check(std::fabs(back - v.dblVal) <= std::fabs(v.dblVal) * 1e-14,
                  "a double is written as another: " + std::to_string(v.dblVal) + " as " + rt::toUtf8(c.text));
        }
    }

    const std::string text = rt::toUtf8(filled);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        check(sqliteCannotHold(columns), "the filled statement does not prepare: " + std::string(sqlite3_errmsg(db)) +
                                             "\n" + text);
    } else {
        check(st != nullptr, "the filled statement is empty");
        check(std::string(tail).find_first_not_of(" \t\r\n") == std::string::npos,
              "the filled text holds more than one statement:\n" + text);
        check(sqlite3_stmt_readonly(st) != 0, "the filled statement writes");
        check(sqlite3_column_count(st) == static_cast<int>(columns.size()),
              "the filled statement has " + std::to_string(sqlite3_column_count(st)) + " columns:\n" + text);
        rc = sqlite3_step(st);
        check(rc == SQLITE_ROW, "the filled statement gave no row: " + std::string(sqlite3_errmsg(db)) + "\n" + text);
        for (size_t i = 0; i < columns.size(); ++i) checkColumn(st, static_cast<int>(i), columns[i]);
        check(sqlite3_step(st) == SQLITE_DONE, "the filled statement gave more than one row");
        sqlite3_finalize(st);
    }
    check(canaryUntouched(), "the canary table changed");
    return 0;
}
