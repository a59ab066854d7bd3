/*
 * Converts arguments of an Invoke call to the types a member declares, and writes results back
 * through by-reference arguments. coerceArgument sends interfaces and arrays to their own helpers
 * and the rest through a copy and VariantChangeType, reading an object's default member where a
 * plain value is wanted. storeByRef converts first and only then replaces what the target holds.
 * Results are owned by the Variant they are put in.
 */
#include "coerce.hpp"

#include <cstring>

#include "autort/bstr.h"
#include "autort/dispatch.h"

namespace rt::dispatch {

namespace {

// Conversion failures other than overflow are type mismatches to the caller of Invoke.
HRESULT conversionResult(HRESULT hr) {
    if (SUCCEEDED(hr) || hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY) return hr;
    return DISP_E_TYPEMISMATCH;
}

const VARIANT& throughVariantRef(const VARIANT& arg) {
    const VARIANT* v = &arg;
    // A VARIANT can refer to a VARIANT, which cannot refer to another one; one step suffices but
    // stopping at a null pointer keeps a malformed argument from crashing.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return *v;
}

// Nothing becomes a null pointer of the declared type. object is borrowed from arg, so out must
// not be the same VARIANT: clearing it could release the object before it is queried.
HRESULT coerceInterface(const VARIANT& arg, const ValueType& t, Variant& out) {
    IUnknown* object = nullptr;
    switch (arg.vt) {
    case VT_DISPATCH: case VT_UNKNOWN: object = arg.punkVal; break;
    case VT_BYREF | VT_DISPATCH: case VT_BYREF | VT_UNKNOWN: object = arg.ppunkVal ? *arg.ppunkVal : nullptr; break;
    case VT_EMPTY: break;  // an uninitialised variable stands for Nothing
    default: return DISP_E_TYPEMISMATCH;
    }
    out.clear();
    void* wanted = nullptr;
    if (object) {
        HRESULT hr = object->QueryInterface(t.iid, &wanted);
        if (FAILED(hr) || !wanted) return DISP_E_TYPEMISMATCH;
    }
    out.vt = t.vt;
    // QueryInterface already added the reference that out now owns.
    out.punkVal = static_cast<IUnknown*>(wanted);
    return S_OK;
}

// The element type has to match exactly; elements are not converted one by one. The callee gets a
// copy, so its changes do not reach the caller's array, and a null array stays null.
HRESULT coerceArray(const VARIANT& arg, const ValueType& t, Variant& out) {
    SAFEARRAY* array = nullptr;
    if (arg.vt == t.vt) array = arg.parray;
    else if (arg.vt == (VT_BYREF | t.vt)) array = arg.pparray ? *arg.pparray : nullptr;
    else return DISP_E_TYPEMISMATCH;
    out.clear();
    SAFEARRAY* copy = nullptr;
    if (array) {
        HRESULT hr = SafeArrayCopy(array, &copy);
        if (FAILED(hr)) return hr;
    }
    out.vt = t.vt;
    out.parray = copy;
    return S_OK;
}

// Frees the value a by-reference location of type vt holds.
void freeAt(VARTYPE vt, void* where) {
    if (vt & VT_ARRAY) {
        SafeArrayDestroy(*static_cast<SAFEARRAY**>(where));
        return;
    }
    switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(where)); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (IUnknown* p = *static_cast<IUnknown**>(where)) p->Release();
        break;
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(where)); break;
    default: break;
    }
}

}  // namespace

HRESULT defaultValue(IDispatch* object, Variant& out) {
    out.clear();
    if (!object) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out.put(),
                                &info, &argErr);
    // The error text is dropped, since the caller learns only of a type mismatch, but its strings
    // still have to be freed. Those the object did not set are null from the initialiser.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT coerceArgument(const VARIANT& argIn, const ValueType& t, Variant& out) {
    const VARIANT& arg = throughVariantRef(argIn);
    if (isInterface(t)) return coerceInterface(arg, t, out);
    if (t.vt & VT_ARRAY) return coerceArray(arg, t, out);

    Variant value;
    // Copies the argument and reads through a by-reference one, so the steps below work on a value
    // of their own.
    HRESULT hr = VariantCopyInd(value.put(), &arg);
    if (FAILED(hr)) return conversionResult(hr);
    // Comes before the default member is read, so a VARIANT parameter receives the object itself.
    if (t.vt == VT_VARIANT) {
        out = std::move(value);
        return S_OK;
    }
    // A parameter of a plain type gets the object's default property; a null object is a type
    // mismatch.
    if (value.vt == VT_DISPATCH) {
        Variant inner;
        if (FAILED(hr = defaultValue(value.pdispVal, inner))) return hr;
        value = std::move(inner);
        if (value.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;  // a default member that is an object again
    }
    if (value.vt == t.vt) {
        out = std::move(value);
        return S_OK;
    }
    out.clear();
    return conversionResult(VariantChangeType(out.put(), &value, 0, t.vt));
}

// May take value over, so the caller should not use it afterwards.
HRESULT storeByRef(const VARIANT& target, Variant& value) {
    VARTYPE vt = static_cast<VARTYPE>(target.vt & ~VT_BYREF);
    if (!(target.vt & VT_BYREF) || !target.byref) return E_INVALIDARG;
    if (vt == VT_VARIANT) {
        // Frees the old content first, then the target takes ownership without a further copy.
        VariantClear(target.pvarVal);
        *target.pvarVal = value.detach();
        return S_OK;
    }
    size_t size = valueSize(vt);
    if (size == 0) return DISP_E_BADVARTYPE;
    Variant converted;
    if (value.vt == vt) {
        converted = std::move(value);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        // An interface needs QueryInterface for the right pointer, which coerceArgument does.
        ValueType t{vt, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown};
        HRESULT hr = coerceArgument(value, t, converted);
        if (FAILED(hr)) return hr;
    } else {
        HRESULT hr = conversionResult(VariantChangeType(converted.put(), &value, 0, vt));
        if (FAILED(hr)) return hr;
    }
    // The old value is freed only once the conversion has succeeded, so a failure leaves the
    // target untouched.
    freeAt(vt, target.byref);
    // A DECIMAL overlays the VARIANT from its first byte, while other values begin at the union
    // member after the header.
    void* from = vt == VT_DECIMAL ? static_cast<void*>(&converted.decVal) : static_cast<void*>(&converted.llVal);
    std::memcpy(target.byref, from, size);
    // Without this, the destructor of converted would free the string, array or object the target
    // now owns.
    VARIANT moved = converted.detach();  // its value now lives at the target
    (void)moved;
    return S_OK;
}

}  // namespace rt::dispatch
