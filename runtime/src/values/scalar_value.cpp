/*
 * Converts Automation scalars in two steps. readScalar sorts a VARIANT into a ScalarValue with its
 * kind, locale and flags, and the scalarTo functions turn that into the wanted type. Where no
 * direct way exists they go through decimalValue, so text, Currency and Decimal are rounded on
 * their decimal digits and not on a double. A ScalarValue borrows the string of its VARIANT and
 * the locale, so both must outlive it. Without a usable value the answer is DISP_E_TYPEMISMATCH,
 * and out of range it is DISP_E_OVERFLOW.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "autort/bstr.h"
#include "values/date_text.hpp"
#include "values/number_text.hpp"
#include "values/scalar_value.hpp"

namespace rt::detail {

namespace {

// The largest mantissa of a DECIMAL, 96 bits all set: 79228162514264337593543950335.
constexpr u128 kDecimalLimit = (u128(1) << 96) - 1;
constexpr int kMaxDecimalScale = 28;
constexpr i128 kCyScale = 10000;

// A null BSTR reads as empty text. The length comes from the string itself, so embedded nulls are
// kept.
StringView textOf(BSTR b) { return b ? StringView(b, SysStringLen(b)) : StringView(); }

// A radix literal is a bit pattern: 32 bits wide when it fits, else 64.
i128 radixAsInteger(uint64_t v) {
    // So &HFFFFFFFF is -1, while &HFFFF is 65535 and &H100000000 is 4294967296.
    if (v <= 0xFFFFFFFFu) return i128(int32_t(uint32_t(v)));
    return i128(int64_t(v));
}

HRESULT parseText(const ScalarValue& s, ParsedNumber& out) {
    switch (parseNumber(textOf(s.text), *s.locale, out)) {
    case ParseStatus::Ok: return S_OK;
    case ParseStatus::Overflow: return DISP_E_OVERFLOW;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// The exact decimal value of a scalar that has one (every kind but Real/Single/Date/Text).
DecimalDigits exactDigits(const ScalarValue& s) {
    switch (s.kind) {
    case ScalarValue::Integer:
        return digitsOf(s.integer < 0 ? u128(-s.integer) : u128(s.integer), 0, s.integer < 0);
    case ScalarValue::Currency:
        // A Currency counts ten-thousandths, so 12345 with 4 places is 1.2345. It is widened
        // before the sign is changed, as the lowest int64_t has no positive counterpart.
        return digitsOf(s.currency < 0 ? u128(-i128(s.currency)) : u128(s.currency), 4, s.currency < 0);
    case ScalarValue::Decimal:
        return digitsOf(s.mantissa, s.scale, s.negative);
    case ScalarValue::Boolean:
        return digitsOf(s.integer < 0 ? u128(-s.integer) : u128(s.integer), 0, s.integer < 0);
    default:
        return DecimalDigits{};
    }
}

// The decimal value of any numeric scalar (floating kinds by their shortest text).
// Text spells a number of any size ("1D999999"), but no Automation number is larger than a
// double: beyond it the text is an overflow, below its smallest value it is zero, as the double
// it would convert to. Nothing then writes millions of digits for a short text.
HRESULT withinDoubleRange(DecimalDigits& d) {
    if (d.isZero()) return S_OK;
    // The power of ten of the leading digit: 1234.5 has digits 12345 and exponent -1, so 5 - 1 - 1
    // = 3.
    const long magnitude = long(d.digits.size()) + d.exponent - 1;
    // At 308 the digits decide, since 1.7E308 fits a double and 1.8E308 does not, so strtod is
    // asked.
    if (magnitude >= 308 && !std::isfinite(std::strtod(scientificText(d).c_str(), nullptr))) return DISP_E_OVERFLOW;
    // The smallest double is about 4.9E-324; a value whose leading digit lies below that place
    // becomes a zero without sign.
    if (magnitude < -324) d = DecimalDigits{};
    return S_OK;
}

HRESULT decimalValue(const ScalarValue& s, DecimalDigits& out) {
    switch (s.kind) {
    case ScalarValue::Real:
    case ScalarValue::Date:
        // Infinities and NaN have no digits to give.
        if (!std::isfinite(s.real)) return DISP_E_OVERFLOW;
        out = digitsOfDouble(s.real);
        return S_OK;
    case ScalarValue::Single:
        if (!std::isfinite(s.real)) return DISP_E_OVERFLOW;
        // Goes by the float, so a Single of 0.1 is 0.1 here and not the longer digits of the
        // double it was widened to.
        out = digitsOfFloat(float(s.real));
        return S_OK;
    case ScalarValue::Text: {
        ParsedNumber p;
        HRESULT hr = parseText(s, p);
        if (FAILED(hr)) return hr;
        if (p.radix) {
            // No target width is known here, so the literal gets its sign by the 32 or 64 bit
            // rule. scalarToInteger reads it by the target's width instead.
            i128 v = radixAsInteger(p.radixValue);
            out = digitsOf(v < 0 ? u128(-v) : u128(v), 0, v < 0);
        } else {
            out = std::move(p.value);
        }
        return withinDoubleRange(out);
    }
    case ScalarValue::Empty:
        out = DecimalDigits{};
        return S_OK;
    case ScalarValue::Null:
    case ScalarValue::Error:
        return DISP_E_TYPEMISMATCH;
    default:
        out = exactDigits(s);
        return S_OK;
    }
}

}  // namespace

HRESULT readScalar(const VARIANT& v, ScalarValue& out, const LocaleData& locale, USHORT flags) {
    out = ScalarValue{};
    out.locale = &locale;
    out.flags = flags;
    // i128 holds the whole range of signed and unsigned 64-bit values, so one kind serves all
    // integer types.
    auto integer = [&](i128 value) {
        out.kind = ScalarValue::Integer;
        out.integer = value;
        return S_OK;
    };
    // Matches plain types: a VT_BYREF value, an object or an array ends in the default, so
    // references have to be resolved beforehand.
    switch (v.vt) {
    case VT_EMPTY: out.kind = ScalarValue::Empty; return S_OK;
    case VT_NULL: out.kind = ScalarValue::Null; return S_OK;
    case VT_I1: return integer(v.cVal);
    case VT_UI1: return integer(v.bVal);
    case VT_I2: return integer(v.iVal);
    case VT_UI2: return integer(v.uiVal);
    case VT_I4: return integer(v.lVal);
    case VT_UI4: return integer(v.ulVal);
    case VT_INT: return integer(v.intVal);
    case VT_UINT: return integer(v.uintVal);
    case VT_I8: return integer(v.llVal);
    case VT_UI8: return integer(v.ullVal);
    case VT_R4:
        out.kind = ScalarValue::Single;
        out.real = v.fltVal;
        return S_OK;
    case VT_R8:
        out.kind = ScalarValue::Real;
        out.real = v.dblVal;
        return S_OK;
    case VT_DATE:
        out.kind = ScalarValue::Date;
        out.real = v.date;
        return S_OK;
    case VT_CY:
        out.kind = ScalarValue::Currency;
        out.currency = v.cyVal.int64;
        return S_OK;
    case VT_DECIMAL:
        // Turned away here, so that later steps can rely on a scale of 0 to 28 and a plain sign.
        if (v.decVal.scale > kMaxDecimalScale || (v.decVal.sign & ~DECIMAL_NEG)) return E_INVALIDARG;
        out.kind = ScalarValue::Decimal;
        out.negative = v.decVal.sign == DECIMAL_NEG;
        out.mantissa = (u128(v.decVal.Hi32) << 64) | v.decVal.Lo64;
        out.scale = v.decVal.scale;
        return S_OK;
    case VT_BOOL:
        // A Boolean converts as the 16-bit integer it holds: True (-1) as -1, a 1 as 1.
        out.kind = ScalarValue::Boolean;
        // Both forms are kept: scalarToBool and the word texts use boolean, the numeric
        // conversions use integer.
        out.boolean = v.boolVal != VARIANT_FALSE;
        out.integer = v.boolVal;
        return S_OK;
    case VT_BSTR:
        out.kind = ScalarValue::Text;
        out.text = v.bstrVal;
        return S_OK;
    case VT_ERROR:
        out.kind = ScalarValue::Error;
        out.error = v.scode;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT scalarDigits(const ScalarValue& s, DecimalDigits& out) { return decimalValue(s, out); }

// lo and hi are the target's inclusive range; bits and isSigned matter for Booleans and radix
// literals. Fractions round half to even, and out is written on success alone.
HRESULT scalarToInteger(const ScalarValue& s, i128 lo, i128 hi, int bits, bool isSigned, i128& out) {
    i128 value;
    switch (s.kind) {
    case ScalarValue::Empty: value = 0; break;
    case ScalarValue::Null:
    case ScalarValue::Error: return DISP_E_TYPEMISMATCH;
    case ScalarValue::Integer: value = s.integer; break;
    case ScalarValue::Boolean:
        // A negative one keeps its bits in an unsigned kind: True is the largest value there.
        value = s.integer;
        // With 16 bits, -1 & 0xFFFF gives 65535.
        if (!isSigned && value < 0) value &= (i128(1) << bits) - 1;
        break;
    case ScalarValue::Real:
    case ScalarValue::Single:
    case ScalarValue::Date: {
        // Comparisons with NaN are false, so the range test below would let it through.
        if (std::isnan(s.real)) return DISP_E_OVERFLOW;
        long double r = std::nearbyint(s.real);  // the default rounding: half to even
        // Comes before the cast, because converting a floating value that does not fit the integer
        // type is undefined.
        if (r < (long double)lo || r > (long double)hi) return DISP_E_OVERFLOW;
        value = i128(r);
        break;
    }
    case ScalarValue::Currency: {
        i128 q = s.currency / kCyScale, rem = s.currency % kCyScale;
        i128 absRem = rem < 0 ? -rem : rem;
        // 2.5 is 25000, so q = 2 with remainder 5000: exactly half, and q is even, so it stays 2.
        // 3.5 has q = 3, which is odd, and becomes 4; -3.5 likewise becomes -4.
        if (absRem > kCyScale / 2 || (absRem == kCyScale / 2 && (q & 1))) q += rem < 0 ? -1 : 1;
        value = q;
        break;
    }
    case ScalarValue::Text: {
        ParsedNumber p;
        HRESULT hr = parseText(s, p);
        if (FAILED(hr)) return hr;
        if (p.radix) {
            // The literal is the target's bit pattern.
            if (bits < 64 && p.radixValue >> bits) return DISP_E_OVERFLOW;
            // For a signed 16-bit target &HFFFF is 65535 - 65536 = -1, and &H10000 overflows. A
            // signed 32-bit target reads &HFFFF as 65535, since its top bit is clear.
            value = i128(p.radixValue);
            if (isSigned && bits <= 64 && p.radixValue >> (bits - 1)) value -= i128(1) << bits;
            break;
        }
        // Decimal text continues below, where decimalValue parses it again and checks its size.
        [[fallthrough]];
    }
    default: {
        DecimalDigits d;
        HRESULT hr = decimalValue(s, d);
        if (FAILED(hr)) return hr;
        // The limit depends on the sign: for -128 to 127 it is 128 below zero and 127 above. For
        // an unsigned target it is 0 below zero, so -0.4 still gives 0 while -1 overflows.
        auto mag = roundScaled(d, 0, d.negative ? u128(-lo) : u128(hi));
        if (!mag) return DISP_E_OVERFLOW;
        value = d.negative ? -i128(*mag) : i128(*mag);
        break;
    }
    }
    // The range check for the kinds that set value directly, such as Integer, Currency and radix
    // literals.
    if (value < lo || value > hi) return DISP_E_OVERFLOW;
    out = value;
    return S_OK;
}

HRESULT scalarToReal(const ScalarValue& s, double& out) {
    switch (s.kind) {
    case ScalarValue::Real:
    case ScalarValue::Single:
    case ScalarValue::Date: out = s.real; return S_OK;
    case ScalarValue::Integer: out = double(s.integer); return S_OK;
    case ScalarValue::Boolean: out = double(s.integer); return S_OK;
    // Text, Currency and Decimal reach strtod as decimal text and so are rounded once. Empty gives
    // 0, Null and Error a mismatch.
    default: {
        DecimalDigits d;
        HRESULT hr = decimalValue(s, d);
        if (FAILED(hr)) return hr;
        errno = 0;
        out = std::strtod(scientificText(d).c_str(), nullptr);
        if (std::isinf(out)) return DISP_E_OVERFLOW;
        // Replaces a negative zero with a plain one, so the text "-0" gives 0.
        if (out == 0 && d.negative) out = 0;
        return S_OK;
    }
    }
}

HRESULT scalarToSingle(const ScalarValue& s, float& out) {
    // These go straight to strtof: rounding to a double first and then to a float could end on the
    // neighbouring Single.
    if (s.kind == ScalarValue::Text || s.kind == ScalarValue::Currency || s.kind == ScalarValue::Decimal) {
        DecimalDigits d;
        HRESULT hr = decimalValue(s, d);
        if (FAILED(hr)) return hr;
        out = std::strtof(scientificText(d).c_str(), nullptr);
        return std::isinf(out) ? DISP_E_OVERFLOW : S_OK;
    }
    // An infinity or NaN that the source already holds passes through; overflow is for finite
    // values that a Single cannot reach.
    double r;
    HRESULT hr = scalarToReal(s, r);
    if (FAILED(hr)) return hr;
    // Finite values from here up round to infinity; those just below round to the largest Single.
    if (std::isfinite(r) && std::fabs(r) >= 0x1.ffffffp+127) return DISP_E_OVERFLOW;
    out = float(r);
    return S_OK;
}

HRESULT scalarToCurrency(const ScalarValue& s, int64_t& out) {
    if (s.kind == ScalarValue::Currency) {
        out = s.currency;
        return S_OK;
    }
    DecimalDigits d;
    HRESULT hr = decimalValue(s, d);
    if (FAILED(hr)) return hr;
    // A negative value may reach 2^63, a positive one 2^63 - 1.
    const u128 limit = d.negative ? (u128(1) << 63) : (u128(1) << 63) - 1;
    // Rounds to ten-thousandths, so 1.23456 becomes 12346.
    auto mag = roundScaled(d, 4, limit);
    if (!mag) return DISP_E_OVERFLOW;
    // The sign is applied in 128 bits, where 2^63 still fits.
    out = d.negative ? int64_t(-i128(*mag)) : int64_t(*mag);
    return S_OK;
}

HRESULT scalarToDecimal(const ScalarValue& s, DECIMAL& out) {
    bool negative;
    u128 mantissa;
    int scale;
    // Taken over as it is, so trailing zeros and the scale survive: 1.50 stays 1.50.
    if (s.kind == ScalarValue::Decimal) {
        negative = s.negative;
        mantissa = s.mantissa;
        scale = s.scale;
    } else {
        DecimalDigits d;
        HRESULT hr = decimalValue(s, d);
        if (FAILED(hr)) return hr;
        negative = d.negative;
        // As many fraction digits as the value has, up to 28, fewer when the mantissa is full.
        scale = d.exponent < 0 ? std::min(-d.exponent, kMaxDecimalScale) : 0;
        std::optional<u128> m;
        // Gives up one fraction digit per turn, each time rounding the original digits.
        // 12345678901234567890.1234567890123 starts at scale 13 and fits at 9, where the mantissa
        // has 29 digits.
        for (;; --scale) {
            m = roundScaled(d, scale, kDecimalLimit);
            if (m || scale == 0) break;
        }
        // Even without a fraction the value needs more than 96 bits.
        if (!m) return DISP_E_OVERFLOW;
        mantissa = *m;
    }
    out = DECIMAL{};
    out.scale = BYTE(scale);
    // A value that is zero, or was rounded to it, carries no sign.
    out.sign = (negative && mantissa != 0) ? DECIMAL_NEG : 0;
    out.Hi32 = ULONG(mantissa >> 64);
    out.Lo64 = ULONGLONG(mantissa);
    return S_OK;
}

HRESULT scalarToDate(const ScalarValue& s, double& out) {
    // Text is left to parseDate alone and is not tried as a number here.
    if (s.kind == ScalarValue::Text) {
        auto d = parseDate(textOf(s.text), *s.locale);
        if (!d) return DISP_E_TYPEMISMATCH;
        out = *d;
        return S_OK;
    }
    double r;
    HRESULT hr = scalarToReal(s, r);
    if (FAILED(hr)) return hr;
    // Applies to VT_DATE sources too, so a date outside the range does not pass through unnoticed.
    if (!isDateInRange(r)) return DISP_E_OVERFLOW;
    out = r;
    return S_OK;
}

namespace {

// True and False in English (and as #TRUE#, #FALSE#), and in the locale's words with
// VARIANT_LOCALBOOL; nullopt for other text.
std::optional<bool> booleanWord(const ScalarValue& s) {
    // Trims the blanks that parseNumber allows around a number, so words and numbers accept the
    // same surroundings.
    const StringView t = rt::trimBlanks(textOf(s.text), isBlank);
    if (equalsNoCase(t, u"True") || equalsNoCase(t, u"#TRUE#")) return true;
    if (equalsNoCase(t, u"False") || equalsNoCase(t, u"#FALSE#")) return false;
    if (s.flags & VARIANT_LOCALBOOL) {
        if (equalsNoCase(t, s.locale->trueWord)) return true;
        if (equalsNoCase(t, s.locale->falseWord)) return false;
    }
    return std::nullopt;
}

}  // namespace

HRESULT scalarToBool(const ScalarValue& s, bool& out) {
    switch (s.kind) {
    case ScalarValue::Boolean: out = s.boolean; return S_OK;
    case ScalarValue::Real:
    case ScalarValue::Single:
    case ScalarValue::Date: out = s.real != 0; return S_OK;  // NaN is True
    case ScalarValue::Text: {
        // Words are tried before numbers, as parseNumber would report them as a mismatch.
        if (auto word = booleanWord(s)) {
            out = *word;
            return S_OK;
        }
        ParsedNumber p;
        HRESULT hr = parseText(s, p);
        if (hr == DISP_E_OVERFLOW) {  // too many hex digits: certainly not zero
            out = true;
            return S_OK;
        }
        if (FAILED(hr)) return hr;
        // Nothing is rounded on the way: "0.5" is True, "0.0" and "&H0" are False.
        out = p.radix ? p.radixValue != 0 : !p.value.isZero();
        return S_OK;
    }
    default: {
        DecimalDigits d;
        HRESULT hr = decimalValue(s, d);
        if (FAILED(hr)) return hr;
        out = !d.isZero();
        return S_OK;
    }
    }
}

// The caller owns the BSTR and frees it with SysFreeString. Numbers get the locale's decimal
// separator, the one parseText expects.
HRESULT scalarToText(const ScalarValue& s, BSTR& out) {
    const LocaleData& locale = *s.locale;
    String text;
    switch (s.kind) {
    case ScalarValue::Text:
        // Copied by byte length, so the contents stay exactly the same; a null string becomes an
        // empty one.
        out = s.text ? SysAllocStringByteLen(reinterpret_cast<const char*>(s.text), SysStringByteLen(s.text))
                     : SysAllocStringLen(nullptr, 0);
        return out ? S_OK : E_OUTOFMEMORY;
    case ScalarValue::Null:
    case ScalarValue::Error: return DISP_E_TYPEMISMATCH;
    case ScalarValue::Empty: break;
    case ScalarValue::Boolean:
        // VARIANT_LOCALBOOL wins when both flags are set. With neither, the text is the number
        // held, so True is "-1".
        if (s.flags & VARIANT_LOCALBOOL)
            text = s.boolean ? locale.trueWord : locale.falseWord;
        else if (s.flags & VARIANT_ALPHABOOL)
            text = s.boolean ? u"True" : u"False";
        else
            text = plainText(exactDigits(s), locale);
        break;
    // 15 digits hide the noise of binary fractions: the sum 0.1 + 0.2 reads 0.3. A Single gets 7.
    case ScalarValue::Real: text = realText(s.real, 15, locale); break;
    case ScalarValue::Single: text = realText(s.real, 7, locale); break;
    case ScalarValue::Date: {
        auto d = dateText(s.real, locale);
        if (!d) return DISP_E_OVERFLOW;
        text = std::move(*d);
        break;
    }
    default: text = plainText(exactDigits(s), locale); break;
    }
    // Empty arrives here with no text and gives an empty string, not a null one.
    out = SysAllocStringLen(text.data(), UINT(text.size()));
    return out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace rt::detail
