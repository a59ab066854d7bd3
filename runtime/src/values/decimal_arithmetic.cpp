// DECIMAL: a sign, a 96-bit mantissa and a scale of 0 to 28 places; worked exactly as decimal
// digits and rounded half to even into the result.
#include <algorithm>
#include <cmath>

#include "autort/vararith.h"
#include "values/decimal_digits.hpp"

using namespace rt::detail;

namespace {

// The most decimal places a DECIMAL can hold.
constexpr int kMaxScale = 28;
// The largest 96-bit integer, 79228162514264337593543950335. It has 29 digits, but not every
// 29-digit number fits.
constexpr u128 kMaxMantissa = (u128(1) << 96) - 1;

// Refuses a null pointer, a scale above 28 and a sign byte with bits other than DECIMAL_NEG, so
// the callers work on well-formed values. The scale is returned separately because the digits lose
// their trailing zeros: 1.50 becomes 15 with exponent -1, but its scale is still 2.
bool read(const DECIMAL* d, DecimalDigits& out, int& scale) {
    if (!d || d->scale > kMaxScale || (d->sign & ~DECIMAL_NEG)) return false;
    out = digitsOf((u128(d->Hi32) << 64) | d->Lo64, d->scale, d->sign == DECIMAL_NEG);
    scale = d->scale;
    return true;
}

// The value with `scale` places, or as many fewer as the mantissa needs; DISP_E_OVERFLOW when even
// an integer does not fit.
HRESULT fit(const DecimalDigits& value, int scale, LPDECIMAL out) {
    if (!out) return E_INVALIDARG;
    // Each attempt rounds the original value afresh, so no digit is rounded twice. A mantissa of
    // 2^96 at scale 28 is one too large, so 27 places are tried and the last digit is rounded off.
    for (int s = std::min(scale, kMaxScale); s >= 0; --s) {
        if (auto m = roundScaled(value, s, kMaxMantissa)) {
            *out = DECIMAL{};
            out->scale = BYTE(s);
            // A negative value that rounds to zero loses its sign.
            out->sign = (value.negative && *m != 0) ? DECIMAL_NEG : 0;
            out->Hi32 = ULONG(*m >> 64);
            out->Lo64 = ULONGLONG(*m);
            return S_OK;
        }
    }
    return DISP_E_OVERFLOW;
}

// Places the exact value needs (at least `atLeast`).
int placesOf(const DecimalDigits& d, int atLeast) { return std::max(atLeast, d.exponent < 0 ? -d.exponent : 0); }

HRESULT compared(int c) { return c < 0 ? VARCMP_LT : c > 0 ? VARCMP_GT : VARCMP_EQ; }

// Checks and unpacks both operands, then hands digits and scales to op. The operands are copied
// before anything is written, so the result may be the same object as an operand.
template <class Op>
HRESULT binary(LPDECIMAL left, LPDECIMAL right, LPDECIMAL out, Op op) {
    DecimalDigits a, b;
    int sa, sb;
    if (!read(left, a, sa) || !read(right, b, sb) || !out) return E_INVALIDARG;
    return op(a, sa, b, sb, out);
}

// The integer part: toward zero, or toward minus infinity.
HRESULT integerPart(LPDECIMAL in, LPDECIMAL out, bool floor) {
    DecimalDigits d;
    int s;
    if (!read(in, d, s) || !out) return E_INVALIDARG;
    DecimalDigits whole = d;
    // The digits have no trailing zeros, so a negative exponent means a real fraction, and
    // flooring a negative value must then go one further. -1.5 is 15 with exponent -1: one digit
    // is kept, giving -1, and -2 when flooring. For -0.05 no digit is kept, giving 0 or -1.
    if (d.exponent < 0) {
        const long keep = long(d.digits.size()) + d.exponent;
        whole = keep > 0 ? makeDigits(d.negative, d.digits.substr(0, size_t(keep)), 0) : DecimalDigits{};
        if (floor && d.negative) whole = addDigits(whole, makeDigits(true, "1", 0));
    }
    return fit(whole, 0, out);
}

}  // namespace

extern "C" {

HRESULT VarDecAdd(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) {
    return binary(pdecLeft, pdecRight, pdecResult, [](auto& a, int sa, auto& b, int sb, LPDECIMAL out) {
        // The larger scale holds the sum exactly and keeps its places: 1.50 + 1.5 gives 3.00.
        return fit(addDigits(a, b), std::max(sa, sb), out);
    });
}

HRESULT VarDecSub(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) {
    return binary(pdecLeft, pdecRight, pdecResult, [](auto& a, int sa, auto b, int sb, LPDECIMAL out) {
        // The operand b is a copy here, so its sign can be turned to make the subtraction an
        // addition.
        b.negative = !b.negative;
        return fit(addDigits(a, b), std::max(sa, sb), out);
    });
}

HRESULT VarDecMul(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) {
    return binary(pdecLeft, pdecRight, pdecResult, [](auto& a, int sa, auto& b, int sb, LPDECIMAL out) {
        // The exact product needs the places of both factors, up to 56; fit cuts this to 28 or
        // fewer.
        return fit(multiplyDigits(a, b), sa + sb, out);
    });
}

HRESULT VarDecDiv(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult) {
    return binary(pdecLeft, pdecRight, pdecResult, [](auto& a, int, auto& b, int, LPDECIMAL out) {
        // Must come before divideDigits, whose subtraction loop would not end with a zero divisor.
        if (b.isZero()) return DISP_E_DIVBYZERO;
        // 29 digits and one to round on are as many as a DECIMAL can hold.
        const DecimalDigits q = divideDigits(a, b, 31);
        DECIMAL rounded;
        // The first fit rounds to the most places that fit, up to 28. The second stores the result
        // with just the places it needs, so 1 / 4 is 0.25 with scale 2 and not 28 places of mostly
        // zeros.
        HRESULT hr = fit(q, kMaxScale, &rounded);
        if (FAILED(hr)) return hr;
        // The rounded quotient without its trailing zeros.
        DecimalDigits exact;
        int s;
        // The result needs no check, since fit has just written a well-formed value.
        read(&rounded, exact, s);
        return fit(exact, placesOf(exact, 0), out);
    });
}

HRESULT VarDecAbs(LPDECIMAL pdecIn, LPDECIMAL pdecResult) {
    if (!pdecIn || !pdecResult) return E_INVALIDARG;
    *pdecResult = *pdecIn;
    // The structure is copied whole, so the reserved field is cleared afterwards. Mantissa and
    // scale stay as they were.
    pdecResult->wReserved = 0;
    pdecResult->sign &= BYTE(~DECIMAL_NEG);
    return S_OK;
}

HRESULT VarDecNeg(LPDECIMAL pdecIn, LPDECIMAL pdecResult) {
    if (!pdecIn || !pdecResult) return E_INVALIDARG;
    *pdecResult = *pdecIn;
    pdecResult->wReserved = 0;
    pdecResult->sign ^= DECIMAL_NEG;
    return S_OK;
}

HRESULT VarDecFix(LPDECIMAL pdecIn, LPDECIMAL pdecResult) { return integerPart(pdecIn, pdecResult, false); }
HRESULT VarDecInt(LPDECIMAL pdecIn, LPDECIMAL pdecResult) { return integerPart(pdecIn, pdecResult, true); }

HRESULT VarDecRound(LPDECIMAL pdecIn, int cDecimals, LPDECIMAL pdecResult) {
    DecimalDigits d;
    int s;
    if (!read(pdecIn, d, s) || !pdecResult || cDecimals < 0) return E_INVALIDARG;
    // Rounding never adds places: 1.5 rounded to three places keeps scale 1.
    return fit(d, std::min(s, cDecimals), pdecResult);
}

HRESULT VarDecCmp(LPDECIMAL pdecLeft, LPDECIMAL pdecRight) {
    DecimalDigits a, b;
    int sa, sb;
    if (!read(pdecLeft, a, sa) || !read(pdecRight, b, sb)) return E_INVALIDARG;
    // Compares values, not representations, so 1.0 and 1.00 are equal.
    return compared(compareDigits(a, b));
}

HRESULT VarDecCmpR8(LPDECIMAL pdecLeft, double dblRight) {
    DecimalDigits a;
    int sa;
    if (!read(pdecLeft, a, sa)) return E_INVALIDARG;
    // The decimal is checked first, so a malformed one gives E_INVALIDARG even against NaN. NaN
    // and infinities have no digits and are settled before the conversion.
    if (std::isnan(dblRight)) return DISP_E_OVERFLOW;
    if (std::isinf(dblRight)) return dblRight > 0 ? VARCMP_LT : VARCMP_GT;
    return compared(compareDigits(a, digitsOfDouble(dblRight)));
}
}
