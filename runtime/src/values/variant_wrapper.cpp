/*
 * Carries the copying, construction and conversion of Variant, a C++ class over the plain VARIANT,
 * on the Automation calls. Copies go through copyInto to VariantCopy, and the numeric and text
 * readers go through changeType to VariantChangeType, which fills a new Variant and leaves the
 * source as it was. A failed HRESULT from either becomes an exception, while toObject converts
 * nothing and answers null instead.
 */
#include <new>

#include "autort/dispatch.h"
#include "autort/variant.hpp"

namespace rt {

namespace {

void copyInto(VARIANT* dest, const VARIANT& src) {
    HRESULT hr = VariantCopy(dest, &src);
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) raiseConversion(hr);
}

}  // namespace

// VariantCopy clears the destination, so this must already hold a valid vt.
void Variant::copySlow(const VARIANT& other) { copyInto(this, other); }

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) copyInto(this, other);
    return *this;
}

Variant::Variant(StringView text) : Variant() {
    // Allocated before vt is set: if allocBstr throws, the destructor runs, because Variant() has
    // completed, and must not find VT_BSTR without a string.
    bstrVal = allocBstr(text);
    vt = VT_BSTR;
}

Variant::Variant(double value) noexcept : Variant() {
    vt = VT_R8;
    dblVal = value;
}

Variant::Variant(int32_t value) noexcept : Variant() {
    vt = VT_I4;
    lVal = value;
}

Variant::Variant(int16_t value) noexcept : Variant() {
    vt = VT_I2;
    iVal = value;
}

Variant::Variant(bool value) noexcept : Variant() {
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(IUnknown* object) noexcept : Variant() {
    // Nothing (a null reference) is an empty VT_DISPATCH, as Automation clients pass it.
    vt = VT_DISPATCH;
    pdispVal = nullptr;
    if (!object) return;
    void* disp = nullptr;
    // QueryInterface already adds the reference kept here; the VT_UNKNOWN branch must add its own.
    if (SUCCEEDED(object->QueryInterface(IID_IDispatch, &disp)) && disp) {
        pdispVal = static_cast<IDispatch*>(disp);
    } else {
        vt = VT_UNKNOWN;
        punkVal = object;
        object->AddRef();
    }
}

Variant Variant::null() noexcept {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

Variant Variant::error(SCODE code) noexcept {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}

Variant Variant::attach(VARIANT& v) noexcept {
    Variant r;
    static_cast<VARIANT&>(r) = v;
    // Ownership moves without a copy or AddRef, so the source is emptied to leave one owner.
    VariantInit(&v);
    return r;
}

bool Variant::isMissing() const noexcept { return vt == VT_ERROR && scode == DISP_E_PARAMNOTFOUND; }

Variant Variant::changeType(VARTYPE to) const { return changeType(to, 0); }

Variant Variant::changeType(VARTYPE to, USHORT flags) const {
    Variant out;
    HRESULT hr = VariantChangeType(&out, this, flags, to);
    if (FAILED(hr)) raiseConversion(hr);
    return out;
}

// VARIANT_ALPHABOOL gives booleans as words, not "-1" or "0". The temporary owns the BSTR until
// fromBstr has returned.
String Variant::toString() const { return fromBstr(changeType(VT_BSTR, VARIANT_ALPHABOOL).bstrVal); }

double Variant::toDouble() const { return changeType(VT_R8).dblVal; }

int32_t Variant::toInt32() const { return changeType(VT_I4).lVal; }

bool Variant::toBool() const { return changeType(VT_BOOL).boolVal != VARIANT_FALSE; }

ComPtr<IUnknown> Variant::toObject() const noexcept {
    const VARIANT* v = this;
    // Looks through one VARIANT reference; the switch then also accepts an object reference inside
    // it.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    switch (v->vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return ComPtr<IUnknown>(v->punkVal);
    case VT_BYREF | VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH:
        return v->ppunkVal ? ComPtr<IUnknown>(*v->ppunkVal) : nullptr;
    default:
        return nullptr;
    }
}

void raiseConversion(HRESULT hr) {
    if (hr == DISP_E_OVERFLOW) raisePlatform(errors::Overflow);
    if (hr == E_OUTOFMEMORY) raisePlatform(errors::OutOfMemory);
    // Any other failure, such as DISP_E_BADVARTYPE, is reported as a type mismatch.
    raisePlatform(errors::TypeMismatch);
}

}  // namespace rt
