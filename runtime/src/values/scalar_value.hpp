// A VARIANT's value read into one of the few shapes the conversions work on.
#pragma once

#include "autort/variant.h"
#include "values/decimal_digits.hpp"
#include "values/locale_data.hpp"

namespace rt::detail {

struct ScalarValue {
    enum Kind { Empty, Null, Integer, Real, Single, Currency, Decimal, Date, Boolean, Text, Error } kind = Empty;
    i128 integer = 0;    // Integer, Boolean (the VARIANT_BOOL's value)
    double real = 0;     // Real, Single (widened), Date
    int64_t currency = 0;  // Currency, in ten-thousandths
    bool negative = false;  // Decimal
    u128 mantissa = 0;      // Decimal
    int scale = 0;          // Decimal
    bool boolean = false;
    BSTR text = nullptr;  // Text, borrowed from the source
    SCODE error = 0;

    // How text is read and written: the locale and VariantChangeType's flags.
    const LocaleData* locale = nullptr;
    USHORT flags = 0;
};

// Reads a by-value VARIANT; E_INVALIDARG for a malformed DECIMAL, DISP_E_TYPEMISMATCH for kinds
// without a scalar value (objects, arrays, records).
HRESULT readScalar(const VARIANT& v, ScalarValue& out, const LocaleData& locale, USHORT flags);

// The exact decimal value of a number (floating kinds by their shortest text); DISP_E_OVERFLOW for
// NaN and the infinities, DISP_E_TYPEMISMATCH for what is no number.
HRESULT scalarDigits(const ScalarValue& s, DecimalDigits& out);

// Conversions of a scalar into each target kind; DISP_E_OVERFLOW or DISP_E_TYPEMISMATCH.
HRESULT scalarToInteger(const ScalarValue& s, i128 lo, i128 hi, int bits, bool isSigned, i128& out);
HRESULT scalarToReal(const ScalarValue& s, double& out);
HRESULT scalarToSingle(const ScalarValue& s, float& out);
HRESULT scalarToCurrency(const ScalarValue& s, int64_t& out);
HRESULT scalarToDecimal(const ScalarValue& s, DECIMAL& out);
HRESULT scalarToDate(const ScalarValue& s, double& out);
HRESULT scalarToBool(const ScalarValue& s, bool& out);
HRESULT scalarToText(const ScalarValue& s, BSTR& out);

}  // namespace rt::detail
