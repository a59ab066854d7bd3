// VarCmp: two variants compared by value.
#include <cmath>

#include "autort/object_value.hpp"
#include "autort/vararith.h"
#include "autort/variant.hpp"
#include "values/scalar_value.hpp"

using namespace rt::detail;

namespace {

// Turns the sign of any int into a VARCMP code. These are success codes, so VarCmp's callers can
// tell an ordering from a failed HRESULT.
HRESULT compared(int c) { return c < 0 ? VARCMP_LT : c > 0 ? VARCMP_GT : VARCMP_EQ; }

// Empty counts as a number, so VarCmp must settle Empty beside text before it asks this.
bool isNumber(const ScalarValue& s) {
    switch (s.kind) {
    case ScalarValue::Integer: case ScalarValue::Real: case ScalarValue::Single: case ScalarValue::Currency:
    case ScalarValue::Decimal: case ScalarValue::Date: case ScalarValue::Boolean: case ScalarValue::Empty:
        return true;
    default:
        return false;
    }
}

// +1 or -1 for an infinity, 0 otherwise.
int infinity(const ScalarValue& s) {
    const bool floating = s.kind == ScalarValue::Real || s.kind == ScalarValue::Single || s.kind == ScalarValue::Date;
    return floating && std::isinf(s.real) ? (s.real > 0 ? 1 : -1) : 0;
}

HRESULT compareNumbers(const ScalarValue& a, const ScalarValue& b) {
    const int ia = infinity(a), ib = infinity(b);
    // An infinity is ordered by sign alone and never reaches scalarDigits: minus infinity against
    // 5 gives -1 < 0, so VARCMP_LT, and two infinities of one sign are equal.
    if (ia || ib) return compared(ia == ib ? 0 : ia < ib ? -1 : 1);
    DecimalDigits x, y;
    if (HRESULT hr = scalarDigits(a, x); FAILED(hr)) return hr;
    if (HRESULT hr = scalarDigits(b, y); FAILED(hr)) return hr;
    return compared(compareDigits(x, y));
}

// A by-value copy whose objects are replaced by their default value.
HRESULT plainValue(const VARIANT* v, rt::Variant& out) {
    if (!v) return E_INVALIDARG;
    // The copy also resolves VT_BYREF, so the vt tests here and in VarCmp see only by-value types
    // and the caller's variant stays untouched.
    if (HRESULT hr = VariantCopyInd(out.put(), v); FAILED(hr)) return hr;
    if (out.vt == VT_DISPATCH || out.vt == VT_UNKNOWN) {
        try {
            out = rt::valueOf(out);
        } catch (...) {
            // No exception may leave through the extern "C" VarCmp, so whatever valueOf throws
            // becomes a type mismatch.
            return DISP_E_TYPEMISMATCH;
        }
        if (out.vt == VT_DISPATCH || out.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

}  // namespace

extern "C" {

HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags) {
    rt::Variant left, right;
    if (HRESULT hr = plainValue(pvarLeft, left); FAILED(hr)) return hr;
    if (HRESULT hr = plainValue(pvarRight, right); FAILED(hr)) return hr;
    // Tested before arrays, so Null beside an array yields VARCMP_NULL, not an error.
    if (left.vt == VT_NULL || right.vt == VT_NULL) return VARCMP_NULL;
    if ((left.vt & VT_ARRAY) || (right.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    const LocaleData& locale = localeData(lcid);
    ScalarValue a, b;
    if (HRESULT hr = readScalar(left, a, locale, 0); FAILED(hr)) return hr;
    if (HRESULT hr = readScalar(right, b, locale, 0); FAILED(hr)) return hr;
    const bool ta = a.kind == ScalarValue::Text, tb = b.kind == ScalarValue::Text;
    if (ta || tb) {
        // Empty is the empty string beside text; any number is below any text.
        if ((ta || a.kind == ScalarValue::Empty) && (tb || b.kind == ScalarValue::Empty))
            return VarBstrCmp(ta ? a.text : nullptr, tb ? b.text : nullptr, lcid, dwFlags);
        // Text is not parsed here: 5 against "3" is VARCMP_LT.
        if (isNumber(a)) return VARCMP_LT;
        if (isNumber(b)) return VARCMP_GT;
        return DISP_E_TYPEMISMATCH;
    }
    if (!isNumber(a) || !isNumber(b)) return DISP_E_TYPEMISMATCH;
    return compareNumbers(a, b);
}
}
