// automation.Null: the database-style null (VT_NULL), distinct from None (VT_EMPTY).
#pragma once

#include "module_state.hpp"

namespace pyauto {

// Makes the type and the one instance, which the state keeps.
bool addNullType(PyObject* module, ModuleState& state);
inline bool isNull(const ModuleState& state, PyObject* v) { return v == state.null; }

}  // namespace pyauto
