/*
 * Reduces a Variant to a plain value. References are followed first, then an object is replaced by
 * its default property, again and again, until something that is no object comes out. Failures
 * leave as exceptions, and a failed Invoke is a type mismatch whatever its own HRESULT was.
 */
#include "autort/object_value.hpp"

#include "autort/dispatch.h"
#include "autort/error.hpp"

namespace rt {

namespace {

// Objects whose value is an object whose value is...: a chain this long is taken for a loop.
constexpr int kMaxDepth = 8;

Variant byValue(const VARIANT& value) {
    Variant copy;
    const HRESULT hr = VariantCopyInd(copy.put(), &value);
    if (FAILED(hr)) raiseConversion(hr);
    return copy;
}

}  // namespace

Variant valueOf(const Variant& value) {
    Variant current = byValue(value);
    for (int depth = 0; current.vt == VT_DISPATCH || current.vt == VT_UNKNOWN; ++depth) {
        // Tested before the call, so eight objects in a row are asked for their value and a ninth
        // raises.
        if (depth == kMaxDepth || !current.punkVal) raisePlatform(errors::TypeMismatch);
        ComPtr<IDispatch> object = ComPtr<IUnknown>(current.punkVal).as<IDispatch>();
        if (!object) raisePlatform(errors::TypeMismatch);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXCEPINFO info{};
        UINT argumentError = 0;
        Variant result;
        const HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                          &none, result.put(), &info, &argumentError);
        // The caller owns the strings of an EXCEPINFO; after a success they are still null, which
        // SysFreeString accepts.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        if (FAILED(hr)) raisePlatform(errors::TypeMismatch);
        current = byValue(result);
    }
    return current;
}

}  // namespace rt
