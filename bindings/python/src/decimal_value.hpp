// DECIMAL and CY (currency) as Python's decimal.Decimal, exactly.
#pragma once

#include <string>

#include "module_state.hpp"
#include "py_ref.hpp"

#include "autort/types.h"

namespace pyauto {

// Keeps decimal.Decimal and its as_tuple in the state.
bool initDecimal(ModuleState& state);
bool isDecimal(const ModuleState& state, PyObject* v);
// False with the reason when the value does not fit a DECIMAL exactly (NaN, infinity, more than
// 96 bits of digits or 28 places).
bool decimalFromPython(const ModuleState& state, PyObject* v, DECIMAL& out, std::string& why);
PyObject* decimalToPython(const ModuleState& state, const DECIMAL& d);
PyObject* currencyToPython(const ModuleState& state, CY c);

}  // namespace pyauto
