// A registered class as its type information describes it: its interfaces and their members,
// for python -m automation.tlbinfo.
#pragma once

#include "abi_holders.hpp"
#include "py_ref.hpp"

namespace pyauto {

// describe_class(progid_or_clsid) -> dict; read from the type library that the class's server
// library carries, without creating an object when the library has one.
PyObject* describeClass(PyObject* module, PyObject* target);
// The class's coclass from the type library its server library carries, without loading it; null
// when there is none.
ComRef<ITypeInfo> registeredClass(const CLSID& clsid);

}  // namespace pyauto
