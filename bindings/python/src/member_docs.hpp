// What help(), obj.Member.__doc__ and pydoc show of an object: each member's signature in
// Python's terms and the help string its type library gives it, read from the type information
// when asked. A descriptor puts the text on the instances of automation.Object and
// automation.Member, whose types keep their own docstrings.
#pragma once

#include "member_table.hpp"
#include "module_state.hpp"

namespace pyauto {

struct ObjectObject;

// The text of help(obj): the interface, its help string, and its members; null with an error set.
PyObject* objectDoc(ObjectObject* self);
// The text of one member (obj.Method.__doc__).
PyObject* memberDoc(ObjectObject* target, const Member& member);

// Installs on `type` a __doc__ that gives `ofInstance(instance)` for its instances and the
// type's own docstring for the type itself.
bool addInstanceDoc(PyObject* module, ModuleState& state, PyTypeObject* type, PyObject* (*ofInstance)(PyObject*));

}  // namespace pyauto
