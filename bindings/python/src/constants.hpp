// automation.constants(obj_or_progid): the constants of the type library that describes an object
// or a registered class, as attributes (c.SQLVarchar == 12), with each enumeration also as an
// IntEnum of its own name (c.SQLDataTypes.SQLVarchar).
#pragma once

#include "module_state.hpp"

namespace pyauto {

PyObject* constants(PyObject* module, PyObject* target);

}  // namespace pyauto
