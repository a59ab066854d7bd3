// A test object that counts its live instances and answers IDispatch with a default value.
#pragma once

#include <atomic>

#include "autort/dispatch.h"
#include "autort/object.hpp"
#include "autort/variant.hpp"

namespace rt::test {

class CountingObject : public Implements<CountingObject, Object, IDispatch> {
public:
    static inline std::atomic<int> live{0};

    explicit CountingObject(Variant value = Variant()) : value_(std::move(value)) { ++live; }
    ~CountingObject() override { --live; }

    uint32_t refs() {
        AddRef();
        return Release();
    }

    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        ++invokes;
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0) return DISP_E_MEMBERNOTFOUND;
        if (value_.isEmpty()) return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, &value_);
    }

    int invokes = 0;

private:
    Variant value_;
};

// The IDispatch* of a new object, with the caller's one reference.
inline IDispatch* newDispatch(Variant value = Variant()) {
    return static_cast<IDispatch*>(make<CountingObject>(std::move(value)).detach());
}

}  // namespace rt::test
