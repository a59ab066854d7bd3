// automation.Enumerator: the iterator over a collection's IEnumVARIANT (its _NewEnum).
#pragma once

#include "apartment.hpp"
#include "module_state.hpp"
#include "py_ref.hpp"

namespace pyauto {

bool addEnumeratorType(PyObject* module, ModuleState& state);
// An iterator over what `source` (the value _NewEnum returned) enumerates; TypeError when it is
// no enumerator.
PyObject* newEnumerator(ModuleState& state, PyObject* source, const ApartmentRef& apartment);

}  // namespace pyauto
