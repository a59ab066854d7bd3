/*
 * Checks how one Variant becomes the SQL text that stands for it, through renderValue, and how a
 * double gets its decimal text, through formatNumber. Small builders make the kinds whose fields
 * are set by hand, such as currency and decimal amounts, and tables pair values with the expected
 * text or with the error number of a refusal. Where the dialect or the backslash setting changes
 * the result, the same value is rendered under several rules. Variants that borrow their content
 * are detached before they go out of scope.
 */
#include "connection/value_rendering.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "autort/dispatch.h"
#include "autort/error.hpp"
#include "autort/object.hpp"
#include "autort/safearray.hpp"
#include "autort/variant.hpp"
#include "platform/narrow_text.h"
#include "tests/connection/date_value.h"
#include "tests/resultset/column_values.h"

namespace nuva {
namespace {

using rt::String;
using rt::Variant;

// scaled counts ten-thousandths, the fixed scale of VT_CY: 125000 is 12.5 and -5 is -0.0005.
Variant currency(int64_t scaled) {
    Variant v;
    v.vt = VT_CY;
    v.cyVal.int64 = scaled;
    return v;
}

// The amount is the 96-bit integer hi * 2^64 + lo divided by 10 to the power scale: lo 110 with
// scale 2 is 1.10, rendered as 1.1. The sign is stored apart, so a zero can carry one; the text
// drops it.
Variant decimal(bool negative, uint32_t hi, uint64_t lo, uint8_t scale) {
    Variant v;
    v.decVal.scale = scale;
    v.decVal.sign = negative ? DECIMAL_NEG : 0;
    v.decVal.Hi32 = hi;
    v.decVal.Lo64 = lo;
    // In a VARIANT the tag shares storage with the reserved first field of the DECIMAL, so it is
    // set after the parts; assigning decVal as a whole later would overwrite it.
    v.vt = VT_DECIMAL;
    return v;
}

// Days count from 1899-12-30, and the fraction is the time of day, counted forward even before
// that date: -1.25 is day -1 plus a quarter, 1899-12-29 06:00:00.
Variant date(double d) { return test::dateValue(d); }

// The C++ type of value picks the union member while vt says how it is read back, so the caller
// has to pass a matching pair, with int64_t spelled out for VT_I8.
template <class T>
Variant scalar(VARTYPE vt, T value) {
    Variant v;
    v.vt = vt;
    // Types without a branch of their own go through lVal. For VT_UI4 the bits of 4294967295
    // survive the cast; for VT_I1 the low byte of -5 is what is read, which relies on a
    // little-endian machine.
    if constexpr (std::is_same_v<T, int64_t>) v.llVal = value;
    else if constexpr (std::is_same_v<T, uint64_t>) v.ullVal = value;
    else if constexpr (std::is_same_v<T, float>) v.fltVal = value;
    else v.lVal = static_cast<LONG>(value);
    return v;
}

// A String variable never assigned: VT_BSTR holding a null pointer.
Variant nullString() {
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    return v;
}

struct Case {
    const char* what;
    Variant value;
    String rendered;
};

// Text that spells a decimal number goes bare in the number's own form, so +5 gives 5; a tab, a D
// exponent or a grouping comma falls outside that spelling and the text is quoted as it stands.
// Empty counts as 0 but Null as ''. Dates are rounded to the second first: 86399.6 seconds into a
// day become 86400, midnight of the next day, and midnight is written without a time.
TEST(ValueRendering, WritesNumbersBareAndEverythingElseAsOneLiteral) {
    const Case cases[] = {
        {"integer", Variant(int32_t(42)), u"42"},
        {"double", Variant(2.50), u"2.5"},
        {"text with blanks around a digit", Variant(u" 7 "), u"7"},
        {"text with an exponent", Variant(u"1e3"), u"1000"},
        {"negative text with trailing zero", Variant(u"-0.50"), u"-0.5"},
        {"empty", Variant(), u"0"},
        {"null", Variant::null(), u"''"},
        {"text", Variant(u"abc"), u"'abc'"},
        {"empty text", Variant(u""), u"''"},
        {"null string", nullString(), u"''"},
        {"text with a leading number", Variant(u"12abc"), u"'12abc'"},
        {"text holding a placeholder", Variant(u"a?b"), u"'a?b'"},
        {"text holding a quote", Variant(u"O'Brien"), u"'O''Brien'"},
        {"only quotes", Variant(u"''"), u"''''''"},
        {"blank text", Variant(u"   "), u"'   '"},
        {"text with a plus sign", Variant(u"+5"), u"5"},
        {"text with a leading period", Variant(u".5"), u"0.5"},
        {"text with a trailing period", Variant(u"5."), u"5"},
        {"exponent without digits", Variant(u"1e"), u"'1e'"},
        {"two signs", Variant(u"--1"), u"'--1'"},
        {"blank inside", Variant(u"1 2"), u"'1 2'"},
        {"tab is no blank", Variant(u"\t5"), u"'\t5'"},
        {"grouping separator", Variant(u"1,000"), u"'1,000'"},
        {"hexadecimal notation", Variant(u"&H10"), u"'&H10'"},
        {"currency sign", Variant(u"$5"), u"'$5'"},
        {"a capital exponent letter", Variant(u"2.5E-3"), u"0.0025"},
        {"a D exponent is no decimal number", Variant(u"1D3"), u"'1D3'"},
        {"text beyond 15 digits is quoted here", Variant(u"12345678901234567890"), u"'12345678901234567890'"},
        // Booleans bare, dates quoted, decimal and currency amounts are numbers.
        {"true", Variant(true), u"1"},
        {"false", Variant(false), u"0"},
        {"date at midnight", date(45356.0), u"'2024-03-05'"},
        {"date with time", date(45356.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0), u"'2024-03-05 13:45:30'"},
        {"the date origin", date(0), u"'1899-12-30'"},
        {"negative date with time", date(-1.25), u"'1899-12-29 06:00:00'"},
        {"time rounding into the next day", date(45356.0 + 86399.6 / 86400.0), u"'2024-03-06'"},
        {"first day of the range", date(-657434.0), u"'0100-01-01'"},
        {"last second of the range", date(2958465.0 + 86399.0 / 86400.0), u"'9999-12-31 23:59:59'"},
        {"leap day", date(36585.0), u"'2000-02-29'"},
        {"currency", currency(125000), u"12.5"},
        {"negative currency", currency(-5), u"-0.0005"},
        {"largest currency, exact", currency(std::numeric_limits<int64_t>::max()), u"922337203685477.5807"},
        {"smallest currency, exact", currency(std::numeric_limits<int64_t>::min()), u"-922337203685477.5808"},
        {"decimal", decimal(false, 0, 110, 2), u"1.1"},
        {"negative decimal below 1", decimal(true, 0, 5, 3), u"-0.005"},
        {"decimal zero with a sign", decimal(true, 0, 0, 4), u"0"},
        {"largest decimal, exact", decimal(false, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, 0),
         u"79228162514264337593543950335"},
        {"decimal with 28 places", decimal(false, 0, 1, 28), u"0.0000000000000000000000000001"},
        {"64-bit integer, exact", scalar(VT_I8, int64_t(1234567890123456789)), u"1234567890123456789"},
        {"smallest 64-bit integer", scalar(VT_I8, std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
        {"largest unsigned 64-bit integer", scalar(VT_UI8, std::numeric_limits<uint64_t>::max()),
         u"18446744073709551615"},
        {"unsigned 32-bit integer", scalar(VT_UI4, 4294967295u), u"4294967295"},
        {"signed byte", scalar(VT_I1, -5), u"-5"},
        {"single", scalar(VT_R4, 0.5f), u"0.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderValue(c.value, {}), c.rendered) << c.what;
    }
}

// Text that spells a number keeps every digit beyond 15: bare where the dialect reads a number
// without an exponent exactly, quoted as it stands in the standard dialect.
TEST(ValueRendering, WritesTextSpellingMoreThanFifteenDigitsWithEveryDigit) {
    // Leading zeros and the zeros that end a fraction do not count towards the 15 digits, but
    // those that end an integer do, so 1.000000000000000000 is short and 1000000000000000000e0 is
    // long. The exponent is worked into the digits: 1.2345678901234567890e25 has 19 decimals, so
    // its 20 digits are followed by 25 - 19 = 6 zeros.
    const struct {
        String text;
        String bare;  // PostgreSQL and MySQL
        String standard;
    } cases[] = {
        {u"123456789012345", u"123456789012345", u"123456789012345"},
        {u"1234567890123456", u"1234567890123456", u"'1234567890123456'"},
        {u"12345678901234567890", u"12345678901234567890", u"'12345678901234567890'"},
        {u"1.2345678901234567890e25", u"12345678901234567890000000", u"'1.2345678901234567890e25'"},
        {u" -9007199254740993 ", u"-9007199254740993", u"' -9007199254740993 '"},
        {u"+0012345678901234567.8900", u"12345678901234567.89", u"'+0012345678901234567.8900'"},
        {u"1234567890123450000", u"1234567890123450000", u"'1234567890123450000'"},
        {u"123456789012345678901234567890", u"123456789012345678901234567890", u"'123456789012345678901234567890'"},
        {u"1234567890123456E-20", u"0.00001234567890123456", u"'1234567890123456E-20'"},
        {u"12345678901234567000e-3", u"12345678901234567", u"'12345678901234567000e-3'"},
        {u"-0.1234567890123456789", u"-0.1234567890123456789", u"'-0.1234567890123456789'"},
        // Up to 15 significant digits: the double's form, in every dialect.
        {u"1.000000000000000000", u"1", u"1"},
        {u"0.000000000000000000001", u"1E-21", u"1E-21"},
        {u"1e3", u"1000", u"1000"},
        {u"-0.50", u"-0.5", u"-0.5"},
        {u"1000000000000000000e0", u"1000000000000000000", u"'1000000000000000000e0'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderValue(Variant(c.text), {.dialect = SqlDialect::PostgreSql}), c.bare) << rt::toUtf8(c.text);
        EXPECT_EQ(renderValue(Variant(c.text), {.dialect = SqlDialect::MySql}), c.bare) << rt::toUtf8(c.text);
        EXPECT_EQ(renderValue(Variant(c.text), {}), c.standard) << rt::toUtf8(c.text);
    }
    // A form longer than any statement, or beyond a double.
    for (const char16_t* text : {u"1234567890123456e-40000", u"1234567890123456e400"}) {
        // The first would need some 40,000 zeros after the point, and the second lies beyond the
        // 1.8E+308 a double can reach. PostgreSQL rules are used because there such text would
        // otherwise go bare.
        try {
            renderValue(Variant(text), {.dialect = SqlDialect::PostgreSql});
            ADD_FAILURE() << rt::toUtf8(text) << " rendered";
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.number(), rt::errors::Overflow);
        }
    }
}

// Plain notation covers zero and magnitudes from 0.0001 up to, but not including, 1E+15. The
// choice is made on the rounded digits: 999999999999999.9 becomes 1E+15 at 15 digits and takes the
// exponent form. The largest double, 1.7976931348623157E+308, would round up to
// 1.79769313486232E+308, which no longer fits, so its last digit stays 1.
TEST(ValueRendering, FormatsDoublesWithFifteenDigitsAndTheExponentFormAtTheEdges) {
    const struct {
        double value;
        String text;
    } cases[] = {
        {0, u"0"},
        {-0.0, u"0"},
        {1, u"1"},
        {-1, u"-1"},
        {100, u"100"},
        {0.1 + 0.2, u"0.3"},
        {1.0 / 3, u"0.333333333333333"},
        {2.0 / 3, u"0.666666666666667"},
        {123456.789, u"123456.789"},
        {999999999999999, u"999999999999999"},
        {1e15, u"1E+15"},
        {-1e15, u"-1E+15"},
        {999999999999999.9, u"1E+15"},
        {123456789012345678.0, u"1.23456789012346E+17"},
        {1.5e300, u"1.5E+300"},
        {0.0001, u"0.0001"},
        {0.00012345, u"0.00012345"},
        {0.00001, u"1E-05"},
        {-1.5e-10, u"-1.5E-10"},
        {4.9e-324, u"4.94065645841247E-324"},
        // Rounded to the nearest, the largest doubles would read back as infinity.
        {std::numeric_limits<double>::max(), u"1.79769313486231E+308"},
        {-std::numeric_limits<double>::max(), u"-1.79769313486231E+308"},
        {1.797693134862315e308, u"1.79769313486231E+308"},
        {1.79769313486231e308, u"1.79769313486231E+308"},
        {1.7976931348623e308, u"1.7976931348623E+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
        // Every text reads back as a finite double.
        EXPECT_TRUE(std::isfinite(std::strtod(rt::toUtf8(c.text).c_str(), nullptr))) << rt::toUtf8(c.text);
    }
}

// TypeMismatch is for a value with no text form, InvalidProcedureCall for text that cannot go into
// a literal, and Overflow for a number or date out of range. The text 1e400 spells a number, so it
// overflows and is not quoted. Dates are tested after rounding: the last day plus 86399.6 seconds
// would fall in the year 10000.
TEST(ValueRendering, RefusesValuesWithoutATextForm) {
    const struct {
        const char* what;
        Variant value;
        int32_t number;
    } cases[] = {
        {"missing argument", Variant::error(static_cast<SCODE>(0x80020004)), rt::errors::TypeMismatch},
        {"error value", Variant::error(static_cast<SCODE>(0x800A0005)), rt::errors::TypeMismatch},
        {"text with a NUL", Variant(String(u"a\0b", 3)), rt::errors::InvalidProcedureCall},
        {"infinite double", Variant(std::numeric_limits<double>::infinity()), rt::errors::Overflow},
        {"not a number", Variant(std::nan("")), rt::errors::Overflow},
        {"text beyond a double", Variant(u"1e400"), rt::errors::Overflow},
        {"date before the year 100", date(-657435.0), rt::errors::Overflow},
        {"date after 9999", date(2958466.0), rt::errors::Overflow},
        {"date rounding up into the year 10000", date(2958465.0 + 86399.6 / 86400.0), rt::errors::Overflow},
        {"text with a lone surrogate", Variant(String(u"a\xD800" u"z")), rt::errors::InvalidProcedureCall},
        {"object that is nothing", Variant(static_cast<IUnknown*>(nullptr)), rt::errors::TypeMismatch},
    };
    for (const auto& c : cases) {
        try {
            renderValue(c.value, {});
            ADD_FAILURE() << c.what << ": rendered";
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.what;
        }
    }
}

TEST(ValueRendering, ReadsByReferenceValuesThrough) {
    LONG number = 7;
    Variant byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &number;
    EXPECT_EQ(renderValue(byRef, {}), u"7");

    Variant text(u"it's");
    Variant inner;
    // Two steps are needed here: the reference leads to another Variant, whose text is then quoted
    // as if it had been passed directly.
    inner.vt = VT_BYREF | VT_VARIANT;
    inner.pvarVal = &text;
    EXPECT_EQ(renderValue(inner, {}), u"'it''s'");

    BSTR b = rt::allocBstr(u"x");
    Variant bstrRef;
    bstrRef.vt = VT_BYREF | VT_BSTR;
    bstrRef.pbstrVal = &b;
    EXPECT_EQ(renderValue(bstrRef, {}), u"'x'");
    SysFreeString(b);

    // The test's variants borrow what they point at: nothing to free.
    byRef.detach();
    inner.detach();
    bstrRef.detach();
}

// Quotes are doubled under both settings, and a backslash is doubled as well where it escapes;
// otherwise 'a\' would lose its closing quote there. For text that starts with \' the escaping
// form '\\'' reads back as one backslash and one quote.
TEST(ValueRendering, DoublesBackslashesOnlyWhereTheyEscape) {
    const struct {
        String text;
        String plain;
        String escaping;
    } cases[] = {
        {u"a\\", u"'a\\'", u"'a\\\\'"},
        {u"\\' OR 1=1 -- ", u"'\\'' OR 1=1 -- '", u"'\\\\'' OR 1=1 -- '"},
        {u"x' OR '1'='1", u"'x'' OR ''1''=''1'", u"'x'' OR ''1''=''1'"},
        {u"\\\\", u"'\\\\'", u"'\\\\\\\\'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderValue(Variant(c.text), {}), c.plain);
        EXPECT_EQ(renderValue(Variant(c.text), {.backslashEscapes = true}), c.escaping);
    }
}

// Rendering comes before the conversion, so a character that turned into a backslash byte there
// would have missed the doubling. U+8868 is the bytes 95 5C in Shift_JIS; a ? takes its place, and
// the doubled quotes around it are unchanged.
TEST(ValueRendering, TheNarrowTextOfALiteralHoldsNoOtherQuoteOrBackslash) {
    // Shift_JIS writes the yen sign as the backslash's byte, and U+8868 with it as its second
    // byte; neither may reach a driver that reads backslashes as escapes.
    const struct {
        String value;
        std::string narrow;
    } cases[] = {
        {u"\u00A5' OR 1=1 -- ", "'?'' OR 1=1 -- '"},
        {u"\u8868'", "'?'''"},
        {u"a\\b", "'a\\\\b'"},
    };
    for (const auto& c : cases) {
        const String literal = renderValue(Variant(c.value), {.backslashEscapes = true});
        EXPECT_EQ(platform::toNarrow(literal, "SHIFT_JIS"), c.narrow);
    }
}

// An object whose default member (read as a property) gives a fixed value, or fails.
class ValueObject final : public rt::Implements<ValueObject, rt::Object, IDispatch> {
public:
    explicit ValueObject(Variant value, bool fails = false) : value_(std::move(value)), fails_(fails) {}
    // With no type information and no names on offer, the value has to be read straight through
    // Invoke with DISPID_VALUE.
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // A property read of the default member gets the value; another member, or a call without
        // the property-get flag, is answered as not found.
        if (fails_ || member != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        // The caller gets its own copy, so value_ can be read again. VariantCopy clears its target
        // first, so result must be an initialised VARIANT.
        return VariantCopy(result, &value_);
    }
    // Public so that a test can make an object stand for itself once it exists.
    Variant value_;

private:
    bool fails_;
};

class PlainObject final : public rt::Object {};

TEST(ValueRendering, AnObjectIsWrittenAsItsDefaultValueOfItsOwnKind) {
    // Relies on the Variant taking its own reference: the pointer from rt::make is gone when the
    // object lambda returns, and the Variant is then what keeps the object alive.
    const auto held = [](ValueObject* o) { return Variant(static_cast<IDispatch*>(o)); };
    const auto object = [&](Variant value) { return held(rt::make<ValueObject>(std::move(value)).get()); };
    const struct {
        const char* what;
        Variant value;
        String rendered;
    } cases[] = {
        {"a number", object(Variant(int32_t(42))), u"42"},
        {"text", object(Variant(u"O'x")), u"'O''x'"},
        {"numeric text", object(Variant(u" 7 ")), u"7"},
        {"a Boolean", object(Variant(true)), u"1"},
        {"a date", object(date(45356.5)), u"'2024-03-05 12:00:00'"},
        {"null", object(Variant::null()), u"''"},
        {"an object standing for an object", object(object(Variant(int32_t(7)))), u"7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderValue(c.value, {}), c.rendered) << c.what;
    }

    // An object that stands for itself would send the renderer round without end, so it has to
    // give up with TypeMismatch. The value is set afterwards because the object's address is
    // needed first.
    auto loop = rt::make<ValueObject>(Variant());
    loop->value_ = held(loop.get());
    // In order: the read fails, there is no default member to read, the chain of objects does not
    // end, and the value read is itself an error value.
    const Variant refused[] = {
        held(rt::make<ValueObject>(Variant(int32_t(1)), true).get()),
        Variant(static_cast<IUnknown*>(rt::make<PlainObject>().get())),
        held(loop.get()),
        object(Variant::error(static_cast<SCODE>(0x80020004))),
    };
    for (const Variant& value : refused) {
        try {
            renderValue(value, {});
            ADD_FAILURE() << "rendered an object without a usable value";
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.number(), rt::errors::TypeMismatch);
        }
    }
    loop->value_.clear();  // breaks the object's reference to itself
}

// Bytes are written as the dialect's exact binary literal, hexadecimal digits only.
TEST(ValueRendering, WritesAnArrayOfBytesAsTheDialectsBinaryLiteral) {
    // The length is given because the first byte is a NUL, which would end a plain C string. The
    // literal is split after \xff because a hexadecimal escape would take the A as another digit.
    const std::string bytes("\0\xff" "A\\'", 5);
    EXPECT_EQ(renderValue(test::byteArrayValue(bytes), {}), u"X'00FF415C27'");
    EXPECT_EQ(renderValue(test::byteArrayValue(bytes), {.dialect = SqlDialect::MySql, .backslashEscapes = true}),
              u"X'00FF415C27'");
    EXPECT_EQ(renderValue(test::byteArrayValue(bytes), {.dialect = SqlDialect::PostgreSql}), u"E'\\\\x00FF415C27'::bytea");
    EXPECT_EQ(renderValue(test::byteArrayValue(bytes), {.dialect = SqlDialect::PostgreSql, .backslashEscapes = true}),
              u"E'\\\\x00FF415C27'::bytea");
    EXPECT_EQ(renderValue(test::byteArrayValue(""), {}), u"X''");

    Variant held = test::byteArrayValue("\x01");
    Variant byRef;
    byRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    byRef.pparray = &held.parray;
    EXPECT_EQ(renderValue(byRef, {}), u"X'01'");
    byRef.detach();

    // Other arrays, and arrays of more than one dimension, have no text.
    Variant variants;
    variants.vt = VT_ARRAY | VT_VARIANT;
    variants.parray = nullptr;
    EXPECT_THROW(renderValue(variants, {}), rt::Error);
    variants.detach();
    // The pairs are an element count and a lower bound, so this is a 2 by 2 array of bytes. Its
    // element type is one that renders, which leaves the number of dimensions as the reason for
    // the refusal.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    Variant square;
    square.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    square.vt = VT_ARRAY | VT_UI1;
    try {
        renderValue(square, {});
        ADD_FAILURE() << "rendered";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), rt::errors::TypeMismatch);
    }
}

}  // namespace
}  // namespace nuva
