// Arguments into the types a member declares, and results and by-reference values back.
#pragma once

#include "autort/variant.hpp"
#include "value_type.hpp"

namespace rt::dispatch {

// Sets out to the argument's value as type t (out.vt == t.vt; an interface pointer QueryInterface'd
// for t.iid). By-reference arguments are read through; an object converts to a scalar through its
// default member. DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it cannot.
HRESULT coerceArgument(const VARIANT& arg, const ValueType& t, Variant& out);

// Stores value into what the by-reference variant target points at, converted to its type; the
// value it replaces is freed.
HRESULT storeByRef(const VARIANT& target, Variant& value);

// The value of an object's default member (DISPID_VALUE read as a property).
HRESULT defaultValue(IDispatch* object, Variant& out);

}  // namespace rt::dispatch
