// automation.Object: a wrapped IDispatch. Attributes, calls, indexing, iteration, len(), str(),
// int() and dir() go to the object's members by name.
#pragma once

#include <memory>

#include "apartment.hpp"
#include "member_table.hpp"
#include "module_state.hpp"
#include "py_ref.hpp"

#include "autort/dispatch.h"

namespace pyauto {

struct EventLink;

struct ObjectObject {
    PyObject_HEAD
    PyObject* weakrefs;
    ModuleState* state;   // of the module instance that made the wrapper (its type keeps it alive)
    IDispatch* dispatch;  // owned; released on the apartment's thread
    ApartmentRef apartment;
    std::shared_ptr<MemberTable> members;  // the type's table, on first use
    std::unique_ptr<EventLink> events;     // the advised sink of DispatchWithEvents
    IUnknown* vtable;                      // owned: the interface the direct calls use, once asked
    bool vtableAsked;
    IUnknown* identity;                    // not owned, only compared: the object's IUnknown, once known
    int8_t remote;                         // whether dispatch is a proxy (its calls wait); -1 until asked
};

// Whether the object lives in another apartment (a proxy): every call on it then waits for that
// apartment, so none may keep the interpreter lock.
bool askRemote(ObjectObject* self);
inline bool isRemote(ObjectObject* self) { return self->remote >= 0 ? self->remote != 0 : askRemote(self); }

bool addObjectType(PyObject* module, ModuleState& state);
inline bool isObject(const ModuleState& state, PyObject* v) { return PyObject_TypeCheck(v, state.objectType); }

// A new wrapper of type `type` (automation.Object or a class derived from it) that takes over the
// reference `owned`. Null with an error set (the reference is released then too).
PyObject* wrapDispatch(ModuleState& state, IDispatch* owned, const ApartmentRef& apartment,
                       PyTypeObject* type = nullptr);

// True when the wrapper may be used now: it still holds its object (a with block lets go of it
// at its end) and the caller is on the object's thread; otherwise raises an error naming
// `context` (ReferenceError, or automation.Error as checkApartment does).
inline bool checkUsable(ObjectObject* self, const char* context);
inline bool checkUsable(ObjectObject* self, PyObject* name);
bool raiseLetGo(const char* context);
bool raiseLetGo(PyObject* name);

inline bool checkUsable(ObjectObject* self, const char* context) {
    return self->dispatch ? checkApartment(*self->state, *self->apartment, context) : raiseLetGo(context);
}

inline bool checkUsable(ObjectObject* self, PyObject* name) {
    return self->dispatch ? checkApartment(*self->state, *self->apartment, name) : raiseLetGo(name);
}

// The member table of the object's type; null with an error set.
MemberTable* tableOf(ObjectObject* self);
inline MemberTable* membersOf(ObjectObject* self) { return self->members ? self->members.get() : tableOf(self); }

// The object's interface that the table's direct calls go through (QueryInterface once), or
// null when it has none: its calls then go through Invoke.
IUnknown* askVtable(ObjectObject* self, const MemberTable& table);
inline IUnknown* vtableOf(ObjectObject* self, const MemberTable& table) {
    return self->vtableAsked ? self->vtable : askVtable(self, table);
}

}  // namespace pyauto
