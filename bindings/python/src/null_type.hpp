// automation.Null: the database-style null (VT_NULL), distinct from None (VT_EMPTY).
#pragma once

#include "py_ref.hpp"

namespace pyauto {

bool addNullType(PyObject* module);
PyObject* nullValue();  // borrowed
inline bool isNull(PyObject* v) { return v == nullValue(); }

}  // namespace pyauto
