// Doubles and singles: rounding to decimal places, powers, comparison.
#include <cmath>
#include <cstdlib>

#include "autort/vararith.h"
#include "values/decimal_digits.hpp"

using namespace rt::detail;

extern "C" {

// 2.5 rounds to 2 and 0.125 to 0.12 (half to even), as the values are written; a value with no
// more places than asked for, or too large to have any, is left as it is.
HRESULT VarR8Round(double dblIn, int cDecimals, double* pdblResult) {
    if (!pdblResult || cDecimals < 0) return E_INVALIDARG;
    if (!std::isfinite(dblIn) || dblIn == 0) {
        *pdblResult = dblIn;
        return S_OK;
    }
    const DecimalDigits d = digitsOfDouble(dblIn);
    if (d.exponent >= -cDecimals) {
        *pdblResult = dblIn;
        return S_OK;
    }
    auto m = roundScaled(d, cDecimals, ~u128(0));
    if (!m) {
        *pdblResult = dblIn;
        return S_OK;
    }
    const DecimalDigits rounded = digitsOf(*m, cDecimals, d.negative);
    *pdblResult = rounded.isZero() ? (d.negative ? -0.0 : 0.0) : std::strtod(scientificText(rounded).c_str(), nullptr);
    return S_OK;
}

HRESULT VarR8Pow(double dblLeft, double dblRight, double* pdblResult) {
    if (!pdblResult) return E_INVALIDARG;
    *pdblResult = std::pow(dblLeft, dblRight);
    return S_OK;
}

HRESULT VarR4CmpR8(float fltLeft, double dblRight) {
    const double left = fltLeft;
    if (std::isnan(left) || std::isnan(dblRight)) return VARCMP_NULL;
    return left < dblRight ? VARCMP_LT : left > dblRight ? VARCMP_GT : VARCMP_EQ;
}
}
