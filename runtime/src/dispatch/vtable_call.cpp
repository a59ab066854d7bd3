/*
 * Maps each VARTYPE to the libffi description used to pass or return it by value. Scalars and
 * pointers use libffi's built-in types; VARIANT and DECIMAL use shared structure descriptions that
 * are laid out once, on first use.
 */
#include "vtable_call.hpp"

#include "autort/variant.h"

namespace rt::dispatch {

namespace {

// Four 16-bit fields make the 8-byte header and two 64-bit words the rest, 24 bytes in all. The
// null ends the list for libffi.
ffi_type* variantElements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                               &ffi_type_uint64, &ffi_type_uint64, nullptr};
// 2 + 1 + 1 + 4 + 8 gives 16 bytes without padding.
ffi_type* decimalElements[] = {&ffi_type_uint16, &ffi_type_uint8, &ffi_type_uint8, &ffi_type_uint32,
                               &ffi_type_uint64, nullptr};

struct StructTypes {
    ffi_type variant{0, 0, FFI_TYPE_STRUCT, variantElements};
    ffi_type decimal{0, 0, FFI_TYPE_STRUCT, decimalElements};

    // libffi fills in a structure's size and alignment while preparing a call that uses it; doing
    // it once here keeps concurrent calls from writing the shared descriptions.
    StructTypes() {
        ffi_cif cif;
        ffi_type* args[] = {&variant, &decimal};
        // No call is made with this cif; it is prepared only for the layouts.
        ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 2, &ffi_type_void, args);
    }
};

StructTypes& structTypes() {
    // Initialisation of a local static runs once, even when several threads arrive together.
    static StructTypes types;
    return types;
}

}  // namespace

ffi_type* ffiTypeOf(VARTYPE vt) noexcept {
    if (vt & VT_ARRAY) return &ffi_type_pointer;
    switch (vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2: case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4: case VT_INT: case VT_ERROR: case VT_HRESULT: return &ffi_type_sint32;
    case VT_UI4: case VT_UINT: return &ffi_type_uint32;
    case VT_I8: case VT_CY: return &ffi_type_sint64;
    case VT_UI8: return &ffi_type_uint64;
    case VT_R4: return &ffi_type_float;
    case VT_R8: case VT_DATE: return &ffi_type_double;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: case VT_PTR: return &ffi_type_pointer;
    case VT_VARIANT: return &structTypes().variant;
    case VT_DECIMAL: return &structTypes().decimal;
    case VT_VOID: return &ffi_type_void;
    default: return nullptr;
    }
}

}  // namespace rt::dispatch
