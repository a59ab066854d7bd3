// VARIANTs to Python values: the one table of what each VARTYPE becomes.
#pragma once

#include "apartment.hpp"
#include "py_ref.hpp"

#include "autort/variant.h"

namespace pyauto {

// A new Python value for v (v stays the caller's). Objects are wrapped for the apartment given.
struct ModuleState;

PyObject* fromVariant(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment);

}  // namespace pyauto
