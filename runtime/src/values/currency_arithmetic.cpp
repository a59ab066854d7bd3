// Currency: 64-bit integers of ten-thousandths.
#include <cmath>

#include "autort/vararith.h"
#include "values/decimal_digits.hpp"

using rt::detail::i128;

namespace {

// One currency unit in stored form: 1.5 is held as 15000.
constexpr i128 kScale = 10000;

// The arithmetic here works in 128 bits and ends in this check, so an intermediate may leave the
// 64-bit range. On a null pointer or an overflow nothing is written to the result.
HRESULT store(i128 value, LPCY out) {
    if (!out) return E_INVALIDARG;
    if (value < INT64_MIN || value > INT64_MAX) return DISP_E_OVERFLOW;
    out->int64 = int64_t(value);
    return S_OK;
}

// value / divisor rounded half to even (divisor > 0).
i128 divideRounded(i128 value, i128 divisor) {
    // Division truncates toward zero and r takes the sign of value, so the correction steps away
    // from zero on either side. With divisor 10, 25 is a tie on the even 2 and stays 2, 35 becomes
    // 4 and -35 becomes -4.
    i128 q = value / divisor, r = value % divisor;
    const i128 twice = (r < 0 ? -r : r) * 2;
    if (twice > divisor || (twice == divisor && (q & 1))) q += value < 0 ? -1 : 1;
    return q;
}

// Truncation already rounds positive values down, so a step is needed just for a negative value
// with a remainder: -15000 by 10000 gives -1, then -2.
i128 floorDivide(i128 value, i128 divisor) {
    i128 q = value / divisor;
    if (value % divisor != 0 && value < 0) --q;
    return q;
}

HRESULT compare(i128 a, i128 b) { return a < b ? VARCMP_LT : a > b ? VARCMP_GT : VARCMP_EQ; }

}  // namespace

extern "C" {

HRESULT VarCyAdd(CY cyLeft, CY cyRight, LPCY pcyResult) { return store(i128(cyLeft.int64) + cyRight.int64, pcyResult); }
HRESULT VarCySub(CY cyLeft, CY cyRight, LPCY pcyResult) { return store(i128(cyLeft.int64) - cyRight.int64, pcyResult); }
HRESULT VarCyMul(CY cyLeft, CY cyRight, LPCY pcyResult) {
    // Both factors carry the scale, so the product carries it twice and one is divided out: 1.5 *
    // 2.5 is 15000 * 25000 = 375000000, which becomes 37500, or 3.75.
    return store(divideRounded(i128(cyLeft.int64) * cyRight.int64, kScale), pcyResult);
}
// An integer factor has no scale, so the product is already in ten-thousandths and needs no
// rounding.
HRESULT VarCyMulI4(CY cyLeft, LONG lRight, LPCY pcyResult) { return store(i128(cyLeft.int64) * lRight, pcyResult); }
HRESULT VarCyMulI8(CY cyLeft, LONG64 lRight, LPCY pcyResult) { return store(i128(cyLeft.int64) * lRight, pcyResult); }
HRESULT VarCyAbs(CY cyIn, LPCY pcyResult) {
    const i128 v = cyIn.int64;
    // The lowest 64-bit value can be negated in 128 bits; store then reports it as an overflow.
    return store(v < 0 ? -v : v, pcyResult);
}
HRESULT VarCyNeg(CY cyIn, LPCY pcyResult) { return store(-i128(cyIn.int64), pcyResult); }
// Drops the fraction toward zero, so -1.5 gives -1, where VarCyInt gives -2.
HRESULT VarCyFix(CY cyIn, LPCY pcyResult) { return store(i128(cyIn.int64) / kScale * kScale, pcyResult); }
HRESULT VarCyInt(CY cyIn, LPCY pcyResult) { return store(floorDivide(cyIn.int64, kScale) * kScale, pcyResult); }

HRESULT VarCyRound(CY cyIn, int cDecimals, LPCY pcyResult) {
    if (cDecimals < 0) return E_INVALIDARG;
    if (cDecimals >= 4) return store(cyIn.int64, pcyResult);
    // The weight of the last kept place in ten-thousandths. For two places it is 100: 1.2350 is
    // 12350, a tie between 123 and 124 that goes to the even 124, giving 1.2400.
    const i128 unit = rt::detail::pow10u(4 - cDecimals);
    return store(divideRounded(cyIn.int64, unit) * unit, pcyResult);
}

HRESULT VarCyCmp(CY cyLeft, CY cyRight) { return compare(cyLeft.int64, cyRight.int64); }

// Compared by value: the double as its shortest decimal text, exactly against the currency.
HRESULT VarCyCmpR8(CY cyLeft, double dblRight) {
    // NaN has no order and an infinity has no decimal digits, so both are settled before the
    // conversion to digits.
    if (std::isnan(dblRight)) return DISP_E_OVERFLOW;
    if (std::isinf(dblRight)) return dblRight > 0 ? VARCMP_LT : VARCMP_GT;
    using namespace rt::detail;
    const int64_t c = cyLeft.int64;
    // The magnitude is taken in 128 bits because the lowest int64_t has no positive counterpart in
    // 64.
    const DecimalDigits left = digitsOf(c < 0 ? u128(-i128(c)) : u128(c), 4, c < 0);
    const int r = compareDigits(left, digitsOfDouble(dblRight));
    return r < 0 ? VARCMP_LT : r > 0 ? VARCMP_GT : VARCMP_EQ;
}
}
