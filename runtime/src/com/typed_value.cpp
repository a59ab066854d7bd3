#include "com/typed_value.hpp"

#include <cstring>

#include "autort/bstr.h"
#include "autort/safearray.h"
#include "dispatch/value_type.hpp"

namespace rt::marshal {

VARIANT viewAt(VARTYPE vt, const void* where) noexcept {
    VARIANT v;
    VariantInit(&v);
    if (vt == VT_VARIANT) {
        std::memcpy(&v, where, sizeof v);
    } else if (vt == VT_DECIMAL) {
        std::memcpy(&v.decVal, where, sizeof(DECIMAL));
        v.vt = VT_DECIMAL;
    } else {
        v.vt = vt;
        std::memcpy(&v.llVal, where, dispatch::valueSize(vt));
    }
    return v;
}

void* storageIn(VARIANT& v, VARTYPE vt) noexcept {
    return vt == VT_VARIANT || vt == VT_DECIMAL ? static_cast<void*>(&v) : static_cast<void*>(&v.llVal);
}

void setZero(VARIANT& v, VARTYPE vt) noexcept {
    std::memset(&v, 0, sizeof v);
    v.vt = vt == VT_VARIANT ? VARTYPE(VT_EMPTY) : vt;
}

bool freeAt(VARTYPE vt, void* where) noexcept {
    if (vt == VT_VARIANT) return SUCCEEDED(VariantClear(static_cast<VARIANT*>(where)));
    if (vt & VT_ARRAY) {
        SAFEARRAY*& psa = *static_cast<SAFEARRAY**>(where);
        if (psa && FAILED(SafeArrayDestroy(psa))) return false;
        psa = nullptr;
        return true;
    }
    switch (vt) {
    case VT_BSTR: {
        BSTR& b = *static_cast<BSTR*>(where);
        SysFreeString(b);
        b = nullptr;
        return true;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown*& p = *static_cast<IUnknown**>(where);
        if (p) p->Release();
        p = nullptr;
        return true;
    }
    default:
        return true;
    }
}

void moveTo(VARTYPE vt, void* where, VARIANT& value) noexcept {
    if (vt == VT_VARIANT) {
        std::memcpy(where, &value, sizeof value);
    } else if (vt == VT_DECIMAL) {
        DECIMAL d = value.decVal;
        d.wReserved = 0;
        std::memcpy(where, &d, sizeof d);
    } else {
        std::memcpy(where, &value.llVal, dispatch::valueSize(vt));
    }
    VariantInit(&value);
}

}  // namespace rt::marshal
