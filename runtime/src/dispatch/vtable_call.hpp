// The libffi types of what a vtable slot takes and gives, with the exact System V layout.
#pragma once

#include <ffi.h>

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

}  // namespace rt::dispatch
