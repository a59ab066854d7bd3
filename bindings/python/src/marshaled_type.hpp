// automation.marshal(obj) and the automation.Marshaled it returns: an object handed to another
// Python thread through the runtime's global interface table. The thread that made the object
// registers it; any thread then gets a proxy of its own with get(); the entry is revoked when
// the Marshaled goes.
#pragma once

#include "module_state.hpp"

namespace pyauto {

bool addMarshaledType(PyObject* module, ModuleState& state);
PyObject* marshalObject(PyObject* module, PyObject* target);

}  // namespace pyauto
