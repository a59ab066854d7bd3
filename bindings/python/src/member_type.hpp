// automation.Member: a method or a parameterised property of one object, to call
// (obj.Method(a, b), obj.Cell(1)) or to index (obj.Cell[1], obj.Cell[1] = v).
#pragma once

#include "member_table.hpp"
#include "object_type.hpp"

namespace pyauto {

bool addMemberType(PyObject* module, ModuleState& state);
PyObject* newMemberObject(ObjectObject* target, Member& member);

}  // namespace pyauto
