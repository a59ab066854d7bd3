#include <cstring>

#include "autort/bstr.h"
#include "autort/dispatch.h"
#include "autort/recordinfo.h"
#include "autort/safearray.h"
#include "autort/variant.h"
#include "values/variant_kind.hpp"

using rt::detail::isValidVariantType;

namespace {

IRecordInfo* recordInfoOf(const VARIANT& v) noexcept { return static_cast<IRecordInfo*>(v.brecVal.pRecInfo); }

// A record is made, copied and destroyed by its IRecordInfo: the runtime never knows its layout.
HRESULT copyRecord(VARIANT* dest, const VARIANT& src) {
    IRecordInfo* info = recordInfoOf(src);
    if (!info) {
        if (src.brecVal.pvRecord) return E_INVALIDARG;  // a record that nothing can copy
        *dest = src;
        return S_OK;
    }
    void* copy = nullptr;
    if (src.brecVal.pvRecord) {
        HRESULT hr = info->RecordCreateCopy(src.brecVal.pvRecord, &copy);
        if (FAILED(hr)) return hr;
    }
    info->AddRef();
    dest->vt = VT_RECORD;
    dest->brecVal.pvRecord = copy;
    dest->brecVal.pRecInfo = info;
    return S_OK;
}

void clearRecord(VARIANT* v) {
    if (IRecordInfo* info = recordInfoOf(*v)) {
        if (v->brecVal.pvRecord) info->RecordDestroy(v->brecVal.pvRecord);
        info->Release();
    }
}

// Copies the value of a by-value source into dest, which holds nothing.
HRESULT copyValue(VARIANT* dest, const VARIANT* src) {
    const VARTYPE vt = src->vt;
    if (vt & VT_BYREF) {
        *dest = *src;  // a reference is copied as the reference
        return S_OK;
    }
    if (vt & VT_ARRAY) {
        SAFEARRAY* copy = nullptr;
        HRESULT hr = SafeArrayCopy(src->parray, &copy);
        if (FAILED(hr)) return hr;
        dest->vt = vt;
        dest->parray = copy;
        return S_OK;
    }
    switch (vt) {
    case VT_BSTR: {
        // A null string is copied as an empty one that the copy owns.
        BSTR copy = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy) return E_OUTOFMEMORY;
        dest->vt = VT_BSTR;
        dest->bstrVal = copy;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
        *dest = *src;
        if (dest->punkVal) dest->punkVal->AddRef();
        return S_OK;
    case VT_RECORD:
        return copyRecord(dest, *src);
    default:
        *dest = *src;  // DECIMAL included: it fills the whole 16 bytes
        return S_OK;
    }
}

}  // namespace

extern "C" {

void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    // The numbers, dates and the empty value hold nothing.
    if (vt <= VT_DATE) {
        VariantInit(pvarg);
        return S_OK;
    }
    // The values a call hands back most, ahead of the type check they pass anyway.
    if (vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
        VariantInit(pvarg);
        return S_OK;
    }
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (pvarg->punkVal) pvarg->punkVal->Release();
        VariantInit(pvarg);
        return S_OK;
    }
    if (!isValidVariantType(vt)) return DISP_E_BADVARTYPE;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr)) return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            if (pvarg->punkVal) pvarg->punkVal->Release();
        } else if (vt == VT_RECORD) {
            clearRecord(pvarg);
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    // A number, a date or nothing over another: no resource to copy or to let go.
    if (pvargSrc->vt <= VT_DATE && pvargDest->vt <= VT_DATE) {
        *pvargDest = *pvargSrc;
        return S_OK;
    }
    if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc) return S_OK;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = copyValue(&copy, pvargSrc);
    if (FAILED(hr)) return hr;
    // Cleared after the copy is made: the source may be owned by what the destination holds.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
    if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (!pvargSrc->byref) return E_INVALIDARG;

    const VARTYPE vt = pvargSrc->vt & ~VARTYPE(VT_BYREF);
    VARIANT value;
    VariantInit(&value);
    if (vt == VT_VARIANT) {
        const VARIANT* inner = pvargSrc->pvarVal;
        if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        // A reference inside is resolved once more, so the result never points at the caller.
        HRESULT hr = (inner->vt & VT_BYREF) ? VariantCopyInd(&value, inner) : VariantCopy(&value, inner);
        if (FAILED(hr)) return hr;
    } else {
        VARIANT shallow;
        VariantInit(&shallow);
        shallow.vt = vt;
        if (vt & VT_ARRAY) {
            shallow.parray = *pvargSrc->pparray;
        } else {
            switch (vt) {
            case VT_I1: case VT_UI1: shallow.bVal = *pvargSrc->pbVal; break;
            case VT_I2: case VT_UI2: case VT_BOOL: shallow.iVal = *pvargSrc->piVal; break;
            case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4:
                shallow.lVal = *pvargSrc->plVal;
                break;
            case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE:
                shallow.llVal = *pvargSrc->pllVal;
                break;
            case VT_BSTR: shallow.bstrVal = *pvargSrc->pbstrVal; break;
            case VT_UNKNOWN: case VT_DISPATCH: shallow.punkVal = *pvargSrc->ppunkVal; break;
            case VT_RECORD: shallow.brecVal = pvargSrc->brecVal; break;  // the same pair by reference
            case VT_DECIMAL:
                shallow.decVal = *pvargSrc->pdecVal;
                shallow.vt = VT_DECIMAL;
                break;
            default:
                return DISP_E_BADVARTYPE;
            }
        }
        HRESULT hr = copyValue(&value, &shallow);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    *pvarDest = value;
    return S_OK;
}
}
