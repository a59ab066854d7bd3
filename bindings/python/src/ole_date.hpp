// DATE (days since 1899-12-30, the time of day as the fraction) and Python's datetime.
#pragma once

#include <string>

#include "py_ref.hpp"

#include "autort/types.h"

namespace pyauto {

bool initDates();
bool isDateTime(PyObject* v);
bool isDate(PyObject* v);  // a date that is not a datetime
// False with the reason when the value has no DATE (an aware datetime).
bool dateFromPython(PyObject* v, DATE& out, std::string& why);
// A new naive datetime; ValueError for a DATE outside Python's years 1 to 9999.
PyObject* dateToPython(DATE d);

}  // namespace pyauto
