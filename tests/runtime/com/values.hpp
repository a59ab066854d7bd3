// Building and comparing VARIANTs for the marshaling tests.
#pragma once

#include <string>

#include "autort/safearray.hpp"
#include "autort/variant.hpp"

namespace marshal_test {

// Whether two values are the same: same kind, same value; arrays element by element, objects by
// identity (their IUnknown).
bool sameValue(const VARIANT& a, const VARIANT& b);
// A readable form of a value, for failure messages.
std::string describe(const VARIANT& v);

// One-dimensional arrays of VARIANTs.
rt::Variant arrayOf(std::initializer_list<rt::Variant> items);

}  // namespace marshal_test
