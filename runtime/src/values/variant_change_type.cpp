/*
 * Converts a variant from one type to another, optionally in place. The entry point checks both
 * types, takes a borrowed view of the source with references resolved, builds the new value in a
 * separate result and only then replaces the destination. Byte arrays and strings are converted
 * there directly; the rest goes to convert, which handles copies, plain bit changes and objects
 * itself and reads other values into a ScalarValue, from which each target type is made. An object
 * without the wanted interface type is converted through its default member, which leads back into
 * convert, with a per-thread counter limiting the depth.
 */
#include <cstring>

#include "autort/bstr.h"
#include "autort/dispatch.h"
#include "autort/variant.h"
#include "values/scalar_value.hpp"
#include "values/variant_kind.hpp"

using namespace rt::detail;

namespace {

// Matches the exact type code, so anything with an array or by-reference flag is refused here;
// array targets are tested separately by the caller.
bool isTargetKind(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8:
    case VT_CY: case VT_DECIMAL: case VT_DATE: case VT_BSTR: case VT_BOOL: case VT_ERROR:
    case VT_DISPATCH: case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

// A by-value, non-owning view of what a by-reference variant points at.
HRESULT readThrough(const VARIANT* src, VARIANT& view) {
    for (int depth = 0; src->vt & VT_BYREF; ++depth) {
        // Allows a reference to a variant that itself holds a reference, but no longer chain; this
        // also ends the loop on a variant that points to itself.
        if (!src->byref || depth > 1) return E_INVALIDARG;
        const VARTYPE vt = src->vt & ~VARTYPE(VT_BYREF);
        if (vt == VT_VARIANT) {
            src = src->pvarVal;
            continue;
        }
        VariantInit(&view);
        view.vt = vt;
        if (vt & VT_ARRAY) {
            view.parray = *src->pparray;
            return S_OK;
        }
        switch (vt) {
        // Types of the same width share a case because only the bits are moved; view.vt already
        // says how to read them.
        case VT_I1: case VT_UI1: view.bVal = *src->pbVal; break;
        case VT_I2: case VT_UI2: case VT_BOOL: view.iVal = *src->piVal; break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
            view.lVal = *src->plVal;
            break;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: view.llVal = *src->pllVal; break;
        case VT_BSTR: view.bstrVal = *src->pbstrVal; break;
        case VT_UNKNOWN: case VT_DISPATCH: view.punkVal = *src->ppunkVal; break;
        case VT_DECIMAL:
            view.decVal = *src->pdecVal;
            // A DECIMAL covers the whole variant, including the type field, so the type has to be
            // set again after the copy.
            view.vt = VT_DECIMAL;
            break;
        default: return DISP_E_BADVARTYPE;
        }
        return S_OK;
    }
    view = *src;
    return S_OK;
}

// Guards the default-member chain: an object whose value is an object whose value...
thread_local int valueDepth = 0;
// Without a limit, an object whose default member returns itself would recurse until the stack ran
// out. Eight nested objects are followed, and the ninth gives a type mismatch.
constexpr int kMaxValueDepth = 8;

HRESULT convert(VARIANT& result, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt);

// The object's default member (DISPID_VALUE, property get), converted on.
HRESULT convertObjectValue(VARIANT& result, IUnknown* unk, LCID lcid, USHORT flags, VARTYPE vt) {
    if (!unk || (flags & VARIANT_NOVALUEPROP) || valueDepth >= kMaxValueDepth) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    EXCEPINFO info{};
    HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, &info, nullptr);
    disp->Release();
    // The caller of Invoke owns these strings. Freeing them without a test is fine because
    // SysFreeString accepts null.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (FAILED(hr)) {
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
    }
    ++valueDepth;
    VARIANT view;
    hr = readThrough(&value, view);
    if (SUCCEEDED(hr)) hr = convert(result, view, lcid, flags, vt);
    --valueDepth;
    // Must come after convert, since the view borrows from this value.
    VariantClear(&value);
    return hr;
}

HRESULT toInterface(VARIANT& result, const VARIANT& src, VARTYPE vt) {
    if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    result.vt = vt;
    result.punkVal = nullptr;
    // A null object stays null under the new type and counts as a success.
    if (!src.punkVal) return S_OK;
    const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
    void* p = nullptr;
    if (FAILED(src.punkVal->QueryInterface(iid, &p)) || !p) {
        // The type was already set above, so it is reset to leave an empty variant on failure.
        VariantInit(&result);
        return DISP_E_TYPEMISMATCH;
    }
    // QueryInterface has added a reference, which the result now owns.
    result.punkVal = static_cast<IUnknown*>(p);
    return S_OK;
}

struct IntegerKind {
    // 128-bit bounds hold both the lowest signed and the highest unsigned 64-bit value.
    i128 lo, hi;
    int bits;
    bool isSigned;
};

bool integerKind(VARTYPE vt, IntegerKind& k) {
    switch (vt) {
    case VT_I1: k = {INT8_MIN, INT8_MAX, 8, true}; return true;
    case VT_UI1: k = {0, UINT8_MAX, 8, false}; return true;
    case VT_I2: k = {INT16_MIN, INT16_MAX, 16, true}; return true;
    case VT_UI2: k = {0, UINT16_MAX, 16, false}; return true;
    case VT_I4: case VT_INT: k = {INT32_MIN, INT32_MAX, 32, true}; return true;
    case VT_UI4: case VT_UINT: k = {0, UINT32_MAX, 32, false}; return true;
    case VT_I8: k = {INT64_MIN, INT64_MAX, 64, true}; return true;
    case VT_UI8: k = {0, UINT64_MAX, 64, false}; return true;
    default: return false;
    }
}

// Expects a value already checked against the range of the type, as the casts would cut off
// anything larger. The default branch is for VT_UI8, the one type of integerKind not listed.
void storeInteger(VARIANT& r, VARTYPE vt, i128 v) {
    r.vt = vt;
    switch (vt) {
    case VT_I1: r.cVal = (signed char)v; break;
    case VT_UI1: r.bVal = BYTE(v); break;
    case VT_I2: r.iVal = SHORT(v); break;
    case VT_UI2: r.uiVal = USHORT(v); break;
    case VT_I4: r.lVal = LONG(v); break;
    case VT_INT: r.intVal = INT(v); break;
    case VT_UI4: r.ulVal = ULONG(v); break;
    case VT_UINT: r.uintVal = UINT(v); break;
    case VT_I8: r.llVal = LONGLONG(v); break;
    default: r.ullVal = ULONGLONG(v); break;
    }
}

// Between a signed and an unsigned integer of one width the bits are kept: I1 and UI1, I2 and UI2
// both ways, I4 (and INT) into UI4 (and UINT). Other changes of sign are range-checked.
size_t keptWidth(VARTYPE from, VARTYPE to) {
    auto is = [](VARTYPE v, VARTYPE a, VARTYPE b) { return v == a || v == b; };
    if ((from == VT_I1 && to == VT_UI1) || (from == VT_UI1 && to == VT_I1)) return 1;
    if ((from == VT_I2 && to == VT_UI2) || (from == VT_UI2 && to == VT_I2)) return 2;
    if (is(from, VT_I4, VT_INT) && is(to, VT_UI4, VT_UINT)) return 4;
    return 0;
}

// The source must already be free of references. The order of the tests matters: equal types are
// copied first, which covers arrays, and objects are dealt with before readScalar. A failing
// branch must leave nothing owned in result, because the entry point does not clear it on an
// error.
HRESULT convert(VARIANT& result, const VARIANT& src, LCID lcid, USHORT flags, VARTYPE vt) {
    VariantInit(&result);
    if (src.vt == vt) return VariantCopy(&result, &src);
    // Any value but an array or a record becomes nothing (or Null), objects without being asked
    // for their value.
    if (vt == VT_EMPTY || vt == VT_NULL) {
        if ((src.vt & VT_ARRAY) || src.vt == VT_RECORD) return DISP_E_TYPEMISMATCH;
        result.vt = vt;
        return S_OK;
    }
    if (size_t width = keptWidth(src.vt, vt)) {
        result.vt = vt;
        // Cleared first so that no stray bytes remain above the copied width.
        result.llVal = 0;
        std::memcpy(&result.llVal, &src.llVal, width);
        return S_OK;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return toInterface(result, src, vt);
    if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN)
        return convertObjectValue(result, src.punkVal, lcid, flags, vt);

    ScalarValue s;
    HRESULT hr = readScalar(src, s, localeData(lcid), flags);
    if (FAILED(hr)) return hr;

    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        if (s.kind != ScalarValue::Empty && s.kind != ScalarValue::Null) return DISP_E_TYPEMISMATCH;
        result.vt = vt;
        return S_OK;
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;  // only an error value is an error value
    // As in the cases below, the type is set only after the conversion has succeeded, so a failure
    // leaves the result empty.
    case VT_R8: {
        double d;
        if (FAILED(hr = scalarToReal(s, d))) return hr;
        result.vt = VT_R8;
        result.dblVal = d;
        return S_OK;
    }
    case VT_R4: {
        float f;
        if (FAILED(hr = scalarToSingle(s, f))) return hr;
        result.vt = VT_R4;
        result.fltVal = f;
        return S_OK;
    }
    case VT_CY: {
        int64_t c;
        if (FAILED(hr = scalarToCurrency(s, c))) return hr;
        result.vt = VT_CY;
        result.cyVal.int64 = c;
        return S_OK;
    }
    case VT_DECIMAL: {
        DECIMAL d;
        if (FAILED(hr = scalarToDecimal(s, d))) return hr;
        result.decVal = d;
        // Has to follow the line above, as copying the DECIMAL overwrites the type field.
        result.vt = VT_DECIMAL;
        return S_OK;
    }
    case VT_DATE: {
        double d;
        if (FAILED(hr = scalarToDate(s, d))) return hr;
        result.vt = VT_DATE;
        result.date = d;
        return S_OK;
    }
    case VT_BOOL: {
        bool b;
        if (FAILED(hr = scalarToBool(s, b))) return hr;
        result.vt = VT_BOOL;
        // VARIANT_TRUE is -1, so a plain bool must not be stored here.
        result.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    case VT_BSTR: {
        BSTR b = nullptr;
        if (FAILED(hr = scalarToText(s, b))) return hr;
        result.vt = VT_BSTR;
        // The new string now belongs to the result.
        result.bstrVal = b;
        return S_OK;
    }
    default: {
        IntegerKind k;
        if (!integerKind(vt, k)) return DISP_E_BADVARTYPE;
        i128 v;
        if (FAILED(hr = scalarToInteger(s, k.lo, k.hi, k.bits, k.isSigned, v))) return hr;
        storeInteger(result, vt, v);
        return S_OK;
    }
    }
}

}  // namespace

extern "C" {

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!isValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
    // An array target is accepted here by type alone; whether the source can become one is decided
    // below.
    const bool arrayTarget = (vt & VT_ARRAY) && !(vt & VT_BYREF) && isValidVariantType(vt);
    if (!isTargetKind(vt) && !arrayTarget) return DISP_E_BADVARTYPE;

    VARIANT view;
    HRESULT hr = readThrough(pvarSrc, view);
    if (FAILED(hr)) return hr;

    VARIANT result;
    VariantInit(&result);
    if (vt == VT_BSTR && view.vt == (VT_ARRAY | VT_UI1)) {
        // Bytes and text convert byte for byte, both ways; other arrays are never converted.
        result.vt = VT_BSTR;
        hr = BstrFromVector(view.parray, &result.bstrVal);
    } else if (vt == (VT_ARRAY | VT_UI1) && view.vt == VT_BSTR) {
        result.vt = vt;
        hr = VectorFromBstr(view.bstrVal, &result.parray);
    } else if (arrayTarget && view.vt != vt) {
        hr = DISP_E_TYPEMISMATCH;
    } else {
        hr = convert(result, view, lcid, wFlags, vt);
    }
    // Up to this point the destination has not been touched, so a failed conversion leaves it as
    // it was.
    if (FAILED(hr)) return hr;
    // The destination is cleared last: it may be the source itself.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // The old value could not be released, so the new one is freed here instead of being
        // leaked.
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    // The plain copy moved ownership to the destination, so result must not be cleared.
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
}
