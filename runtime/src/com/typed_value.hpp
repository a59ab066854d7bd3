// A value of a declared type where the ABI keeps it (a parameter slot, a by-reference target),
// seen as the VARIANT the marshaler carries. vt is a type as dispatch::ValueType gives it: a
// scalar, VT_BSTR, VT_DECIMAL, VT_VARIANT, VT_ARRAY | element, VT_DISPATCH or VT_UNKNOWN.
#pragma once

#include "autort/variant.h"

namespace rt::marshal {

// A shallow VARIANT of the value at where (it owns nothing).
VARIANT viewAt(VARTYPE vt, const void* where) noexcept;
// Where a VARIANT of type vt keeps its value, as a parameter of type vt reads it.
void* storageIn(VARIANT& v, VARTYPE vt) noexcept;
// v becomes the zero of vt (null for strings, arrays and objects; Empty for VT_VARIANT).
void setZero(VARIANT& v, VARTYPE vt) noexcept;
// Frees the value at where (the old value of an [in, out] parameter); false when it cannot be
// freed (a locked array), and it is then left as it is.
bool freeAt(VARTYPE vt, void* where) noexcept;
// Moves value (of type vt, or any type for VT_VARIANT) to where; value is left Empty.
void moveTo(VARTYPE vt, void* where, VARIANT& value) noexcept;

}  // namespace rt::marshal
