// Which VARTYPEs the runtime knows, and how they may be combined with VT_BYREF and VT_ARRAY.
#pragma once

#include "autort/variant.h"

namespace rt::detail {

// A kind a VARIANT may hold by value. A VT_RECORD is copied and destroyed through its IRecordInfo.
inline bool isScalarKind(VARTYPE base) noexcept {
    switch (base) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_RECORD:
        return true;
    default:
        return false;
    }
}

inline bool isValidVariantType(VARTYPE vt) noexcept {
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE flags = vt & ~VARTYPE(VT_TYPEMASK);
    if (flags & ~VARTYPE(VT_BYREF | VT_ARRAY)) return false;
    if (flags == 0) return isScalarKind(base);
    if (base == VT_EMPTY || base == VT_NULL) return false;
    return base == VT_VARIANT || isScalarKind(base);
}

}  // namespace rt::detail
