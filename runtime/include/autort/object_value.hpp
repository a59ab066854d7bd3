// The value an object stands for where a plain value is needed: its default member
// (DISPID_VALUE read as a property), followed while that is an object again.
#pragma once

#include "autort/variant.hpp"

namespace rt {

// A value that is no object comes back as a by-value copy (by-reference forms read through). An
// object without a readable default member, and Nothing, fail with 13 (type mismatch).
AUTORT_API Variant valueOf(const Variant& value);

}  // namespace rt
