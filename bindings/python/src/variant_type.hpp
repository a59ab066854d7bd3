// automation.Variant(vartype, value): a value of a VARTYPE chosen by the caller (an I2, a CY, a
// missing argument...), and the form of server values that Python has no type for.
#pragma once

#include "py_ref.hpp"

#include "autort/variant.h"

namespace pyauto {

struct ModuleState;

bool addVariantType(PyObject* module, ModuleState& state);
bool isVariantBox(const ModuleState& state, PyObject* v);
const VARIANT& boxedValue(PyObject* box);
// A new box holding a copy of v.
PyObject* boxVariant(ModuleState& state, const VARIANT& v);
// "VT_I2", or null for a code without a name.
const char* vartypeName(VARTYPE vt);

}  // namespace pyauto
