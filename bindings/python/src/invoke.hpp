// One late-bound call: the caller's Python arguments become DISPPARAMS (positional, named, the
// value of a property put; in/out parameters by reference), Invoke runs with the interpreter lock
// released, and the result comes back followed by the values written back. A read without
// arguments of what the type information calls a property keeps the lock: it reads the state of
// an object of the thread's own apartment, while methods, assignments and reads with arguments
// may reach a driver or a server. A member that takes no argument goes through the vtable when
// the type information gives its slot (DirectCall), with what Invoke would give.
#pragma once

#include "member_table.hpp"
#include "object_type.hpp"
#include "py_ref.hpp"

namespace pyauto {

// The caller has checked that the object may be used here (checkApartment). args holds nargs
// positional arguments, then one value per name in kwnames (the vectorcall convention);
// `assigned` is the value of a property put. When `quiet` is given, a member that
// wants other arguments (or is not a property) sets *quiet to the HRESULT and returns null with
// no error set.
PyObject* invokeMember(ObjectObject* self, Member& m, WORD flags, PyObject* const* args, size_t nargs,
                       PyObject* kwnames, PyObject* assigned = nullptr, HRESULT* quiet = nullptr);
// The same from a tuple and a dict (tp_call).
PyObject* invokeMemberTuple(ObjectObject* self, Member& m, WORD flags, PyObject* args, PyObject* kwargs,
                            PyObject* assigned = nullptr);

// The arguments that obj[key] (or obj[a, b]) passes: the key, or the items of a tuple key.
struct KeyArguments {
    PyObject* const* items;
    size_t count;
};
inline KeyArguments keyArguments(PyObject* const& key) {
    if (PyTuple_Check(key)) return {&PyTuple_GET_ITEM(key, 0), static_cast<size_t>(PyTuple_GET_SIZE(key))};
    return {&key, 1};
}

// Whether members that the vtable can take go through it (the default) or through Invoke like
// every other: for tests that hold the two ways against each other. Returns the former setting.
bool setDirectCalls(bool enabled);

// How a call of m is made: DISPATCH_METHOD for a method, DISPATCH_PROPERTYGET for a property,
// both when the type information does not say.
WORD callFlags(const Member& m);
// How a value is assigned to m: by reference (PUTREF) for an object where m allows it.
WORD putFlags(const ModuleState& state, const Member& m, PyObject* value);

}  // namespace pyauto
