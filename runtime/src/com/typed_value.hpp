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
// Moves value (of type vt, or any type for VT_VARIANT) to where, which holds nothing (an [out]
// parameter); value is left Empty.
void moveTo(VARTYPE vt, void* where, VARIANT& value) noexcept;
// Replaces the value at where (an [in, out] parameter's) with value, which is left Empty. An
// array of the same shape is written element by element into the caller's own array, as the
// caller may hold it elsewhere too; other old values are freed. When the old array can be neither
// refilled nor freed (it is locked), it stays and value is freed: DISP_E_ARRAYISLOCKED.
HRESULT replaceAt(VARTYPE vt, void* where, VARIANT& value) noexcept;

}  // namespace rt::marshal
