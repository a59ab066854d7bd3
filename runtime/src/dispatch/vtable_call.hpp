// One call of a vtable slot through libffi, with the exact System V types of its parameters.
#pragma once

#include <ffi.h>

#include <span>

#include "autort/types.h"

namespace rt::dispatch {

// The libffi type a by-value parameter or result of vt is passed as; null when Automation has
// none. VARIANT (24 bytes) and DECIMAL (16 bytes) travel as the structures they are, which the
// ABI passes in memory and in two integer registers respectively.
ffi_type* ffiTypeOf(VARTYPE vt) noexcept;

// Buffer for any result libffi may write: small integers are widened to ffi_arg.
union CallResult {
    ffi_arg word;
    double real;
    unsigned char bytes[32];
};

// Calls slot `slot` of instance's vtable as fn(instance, args...). types/values exclude the
// instance. Returns E_UNEXPECTED when libffi refuses the signature.
HRESULT callSlot(void* instance, unsigned slot, ffi_type* resultType, CallResult& result,
                 std::span<ffi_type*> types, std::span<void*> values);

}  // namespace rt::dispatch
