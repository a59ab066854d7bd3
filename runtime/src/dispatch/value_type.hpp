// What a parameter or result holds as the vtable sees it, resolved from its TYPEDESC.
#pragma once

#include <cstddef>

#include "autort/typeinfo.h"

namespace rt::dispatch {

struct ValueType {
    // A VARTYPE without VT_BYREF: a scalar, VT_BSTR, VT_VARIANT, VT_DECIMAL, VT_ARRAY | element,
    // VT_DISPATCH or VT_UNKNOWN (an interface pointer, see iid), VT_VOID or VT_HRESULT.
    VARTYPE vt = VT_EMPTY;
    // For interface pointers: the interface the pointer must be. VT_DISPATCH when it derives
    // from IDispatch (so the pointer is also a valid IDispatch), VT_UNKNOWN otherwise.
    IID iid = IID_NULL;
};

struct ParamType {
    ValueType value;
    bool byRef = false;  // the slot holds the address of the value
};

// Resolves typedefs, enums (as VT_I4) and interface references through owner. Types that
// Automation cannot carry give DISP_E_BADVARTYPE.
HRESULT resolveType(ITypeInfo& owner, const TYPEDESC& desc, ParamType& out);

// Bytes the value of vt occupies where a by-reference variant points (0 for unknown types).
size_t valueSize(VARTYPE vt) noexcept;

bool isInterface(const ValueType& t) noexcept;

}  // namespace rt::dispatch
