/*
 * Moves values between raw storage of a declared type and the VARIANTs that carry them. All copies
 * are bitwise, so ownership follows from what happens to the source: viewAt only lends, while
 * moveTo empties the source without freeing it. replaceAt first tries to refill a matching array
 * in place, and otherwise frees the old value before it calls moveTo.
 */
#include "com/typed_value.hpp"

#include <cstring>

#include "autort/bstr.h"
#include "autort/safearray.h"
#include "dispatch/value_type.hpp"
#include "values/safearray_layout.hpp"

namespace rt::marshal {

VARIANT viewAt(VARTYPE vt, const void* where) noexcept {
    VARIANT v;
    VariantInit(&v);
    if (vt == VT_VARIANT) {
        std::memcpy(&v, where, sizeof v);
    } else if (vt == VT_DECIMAL) {
        std::memcpy(&v.decVal, where, sizeof(DECIMAL));
        // A DECIMAL overlays the whole VARIANT with wReserved on top of vt, so the type must be
        // set after the copy.
        v.vt = VT_DECIMAL;
    } else {
        v.vt = vt;
        std::memcpy(&v.llVal, where, dispatch::valueSize(vt));
    }
    return v;
}

void* storageIn(VARIANT& v, VARTYPE vt) noexcept {
    // These two types fill the VARIANT from its first byte; the others start at the value field.
    return vt == VT_VARIANT || vt == VT_DECIMAL ? static_cast<void*>(&v) : static_cast<void*>(&v.llVal);
}

void setZero(VARIANT& v, VARTYPE vt) noexcept {
    std::memset(&v, 0, sizeof v);
    v.vt = vt == VT_VARIANT ? VARTYPE(VT_EMPTY) : vt;
}

namespace {

// Frees the value at where; false when it cannot be freed (a locked array), which is then left.
bool freeAt(VARTYPE vt, void* where) noexcept {
    if (vt == VT_VARIANT) return SUCCEEDED(VariantClear(static_cast<VARIANT*>(where)));
    // Tested before the switch, since the flag hides the element type: VT_ARRAY | VT_BSTR is
    // 0x2008, which matches no case and would leak.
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

// Bounds must match as well as sizes: three elements from index 0 and three from index 1 differ. A
// locked target is refused because someone may be using its elements. A null pvData passes only
// when there are no elements.
bool sameShape(const SAFEARRAY* a, const SAFEARRAY* b, VARTYPE element) noexcept {
    VARTYPE ta = VT_EMPTY, tb = VT_EMPTY;
    uint64_t count = 0;
    if (a->cDims == 0 || a->cDims != b->cDims || a->cbElements != b->cbElements || a->cLocks != 0 ||
        !detail::elementCount(a, count))
        return false;
    for (USHORT d = 0; d < a->cDims; ++d)
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements || a->rgsabound[d].lLbound != b->rgsabound[d].lLbound)
            return false;
    return SUCCEEDED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(a), &ta)) &&
           SUCCEEDED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(b), &tb)) && ta == element && tb == element &&
           (a->pvData || !count) && (b->pvData || !count);
}

// Moves fresh's elements into target's (freeing target's old ones), then destroys fresh.
void refill(SAFEARRAY* target, SAFEARRAY* fresh, VARTYPE element) noexcept {
    auto* to = static_cast<unsigned char*>(target->pvData);
    auto* from = static_cast<unsigned char*>(fresh->pvData);
    const size_t size = target->cbElements;
    uint64_t count = 0;
    detail::elementCount(target, count);
    // Dimensions don't matter here, as the elements lie in one block: with 4-byte elements, i = 2
    // is at offset 8 in both arrays.
    for (uint64_t i = 0; i < count; ++i) {
        freeAt(element, to + i * size);
        std::memcpy(to + i * size, from + i * size, size);
        // Without this, SafeArrayDestroy would free the strings or release the objects that target
        // now owns.
        std::memset(from + i * size, 0, size);
    }
    SafeArrayDestroy(fresh);
}

}  // namespace

HRESULT replaceAt(VARTYPE vt, void* where, VARIANT& value) noexcept {
    if ((vt & VT_ARRAY) && value.vt == vt) {
        SAFEARRAY* old = *static_cast<SAFEARRAY**>(where);
        const VARTYPE element = vt & VT_TYPEMASK;
        if (old && value.parray && sameShape(old, value.parray, element)) {
            refill(old, value.parray, element);
            // refill has destroyed the array, so value must forget it, not clear it.
            VariantInit(&value);
            return S_OK;
        }
    }
    if (!freeAt(vt, where)) {
        // value is consumed on failure too, so the caller never has to free it.
        VariantClear(&value);
        return DISP_E_ARRAYISLOCKED;
    }
    moveTo(vt, where, value);
    return S_OK;
}

void moveTo(VARTYPE vt, void* where, VARIANT& value) noexcept {
    if (vt == VT_VARIANT) {
        std::memcpy(where, &value, sizeof value);
    } else if (vt == VT_DECIMAL) {
        DECIMAL d = value.decVal;
        // In the VARIANT this field held the type tag, which is no part of a plain DECIMAL.
        d.wReserved = 0;
        std::memcpy(where, &d, sizeof d);
    } else {
        std::memcpy(where, &value.llVal, dispatch::valueSize(vt));
    }
    // VariantInit, not VariantClear: what value pointed at now belongs to where.
    VariantInit(&value);
}

}  // namespace rt::marshal
