// Loading the test library and finding its types by name.
#pragma once

#include <gtest/gtest.h>

#include "autort/string.hpp"
#include "autort/typelib.hpp"
#include "tests/runtime/typelib/type_text.hpp"

// WIDGETS_TLB is a path supplied by the build. A failed load is recorded but does not stop the
// test, and the pointer returned may then be null.
inline rt::ComPtr<ITypeLib> loadWidgets() {
    rt::ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLib(rt::fromUtf8(WIDGETS_TLB).c_str(), lib.put());
    EXPECT_EQ(hr, S_OK);
    return lib;
}

// Returns the first match in library order. When nothing matches, the test is marked as failed and
// the result is null.
inline rt::ComPtr<ITypeInfo> typeNamed(ITypeLib* lib, const std::string& name) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        rt::ComPtr<ITypeInfo> info;
        if (SUCCEEDED(lib->GetTypeInfo(i, info.put())) && nameOf(info.get()) == name) return info;
    }
    ADD_FAILURE() << "no type " << name;
    return nullptr;
}

// The vtable (TKIND_INTERFACE) view of a dual interface's dispatch view.
inline rt::ComPtr<ITypeInfo> vtableView(ITypeInfo* dispatchView) {
    // For a dual interface, index -1 asks for its other half rather than for a base interface.
    HREFTYPE ref = 0;
    rt::ComPtr<ITypeInfo> view;
    EXPECT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    EXPECT_EQ(dispatchView->GetRefTypeInfo(ref, view.put()), S_OK);
    return view;
}

// Pairs GetTypeAttr with its release. The type info is held without a reference, so it must
// outlive this object.
struct Attr {
    explicit Attr(ITypeInfo* info) : info_(info) { EXPECT_EQ(info->GetTypeAttr(&a), S_OK); }
    ~Attr() { info_->ReleaseTypeAttr(a); }
    const TYPEATTR* operator->() const { return a; }
    ITypeInfo* info_;
    TYPEATTR* a = nullptr;
};
