// One late-bound call: the caller's Python arguments become DISPPARAMS (positional, named, the
// value of a property put; in/out parameters by reference), Invoke runs with the interpreter lock
// released, and the result comes back followed by the values written back.
#pragma once

#include "member_table.hpp"
#include "object_type.hpp"
#include "py_ref.hpp"

namespace pyauto {

// args holds nargs positional arguments, then one value per name in kwnames (the vectorcall
// convention); `assigned` is the value of a property put. When `quiet` is given, a member that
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

// How a call of m is made: DISPATCH_METHOD for a method, DISPATCH_PROPERTYGET for a property,
// both when the type information does not say.
WORD callFlags(const Member& m);
// How a value is assigned to m: by reference (PUTREF) for an object where m allows it.
WORD putFlags(const Member& m, PyObject* value);

}  // namespace pyauto
