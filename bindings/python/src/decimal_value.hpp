// DECIMAL and CY (currency) as Python's decimal.Decimal, exactly.
#pragma once

#include <string>

#include "py_ref.hpp"

#include "autort/types.h"

namespace pyauto {

bool initDecimal();
bool isDecimal(PyObject* v);
// False with the reason when the value does not fit a DECIMAL exactly (NaN, infinity, more than
// 96 bits of digits or 28 places).
bool decimalFromPython(PyObject* v, DECIMAL& out, std::string& why);
PyObject* decimalToPython(const DECIMAL& d);
PyObject* currencyToPython(CY c);

}  // namespace pyauto
