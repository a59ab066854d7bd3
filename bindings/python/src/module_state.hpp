// What one instance of the module holds: its types (heap types, made at its import), the Null
// singleton, what it asked of the decimal module, the classes DispatchWithEvents made and the
// member tables. An interpreter that imports the module gets an instance of its own (a
// subinterpreter, or a second import after sys.modules forgot the first); its objects reach it
// through their type or through the object that made them, never through a global.
#pragma once

#include "py_ref.hpp"

namespace pyauto {

class MemberTables;

struct ModuleState {
    PyTypeObject* errorType;
    PyTypeObject* nullType;
    PyTypeObject* variantType;
    PyTypeObject* objectType;
    PyTypeObject* memberType;
    PyTypeObject* enumeratorType;
    PyTypeObject* eventsType;
    PyTypeObject* marshaledType;
    PyObject* null;            // automation.Null
    PyObject* decimal;         // decimal.Decimal
    PyObject* asTuple;         // Decimal.as_tuple, called unbound
    PyObject* handlerClasses;  // handler class -> the class DispatchWithEvents made of it
    MemberTables* tables;      // owned
};

// The state of the module instance that `module` is.
ModuleState& stateOf(PyObject* module);
// The state of the module instance that defined `type` or one of its bases (a class derived from
// automation.Object in Python); null with TypeError set when there is none.
ModuleState* stateOfType(PyTypeObject* type);

// The module's definition, for the look-up through a type.
extern PyModuleDef moduleDef;

}  // namespace pyauto
