/*
 * Implements the Python type whose instances wrap an IDispatch, turning attribute access, calls,
 * indexing, iteration, len(), comparison and conversions into member calls on the wrapped object.
 * An operation that needs the object typically passes checkUsable, gets the member table through
 * membersOf, picks a Member by name or DISPID and hands it to invokeMember with the flags for a
 * get, put or call. wrapDispatch builds the C++ fields in place and objectDealloc ends them by
 * hand. The member table, remoteness, direct-call interface and identity are asked for on first
 * need and kept in the wrapper. After objectExit the dispatch pointer is null, and checkUsable
 * refuses further member access.
 */
#include "object_type.hpp"

#include <structmember.h>

#include <new>
#include <utility>

#include "autort/marshal.h"
#include "enumerator_type.hpp"
#include "error_type.hpp"
#include "event_sink.hpp"
#include "from_variant.hpp"
#include "invoke.hpp"
#include "member_docs.hpp"
#include "member_type.hpp"

namespace pyauto {

namespace {

ObjectObject* asObject(PyObject* o) { return reinterpret_cast<ObjectObject*>(o); }

// Tells Python's own special names from the object's members. At least one character must stand
// between the underscores: "__x__" (5 characters) counts, "____" (4) does not, and neither does
// "_NewEnum".
bool isDunder(PyObject* name) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
    if (n <= 4) return false;
    // Compact ASCII strings hold one byte per character, so they can be read directly; other
    // strings go through READ_CHAR, which allows for their character width.
    if (PyUnicode_IS_COMPACT_ASCII(name)) {
        const char* text = static_cast<const char*>(PyUnicode_DATA(name));
        return text[0] == '_' && text[1] == '_' && text[n - 1] == '_' && text[n - 2] == '_';
    }
    if (PyUnicode_READ_CHAR(name, 0) != '_') return false;
    return PyUnicode_READ_CHAR(name, 1) == '_' &&
           PyUnicode_READ_CHAR(name, n - 1) == '_' && PyUnicode_READ_CHAR(name, n - 2) == '_';
}

// The order matters: weak references are cleared while the wrapper is still whole, the event sink
// is disconnected while the object is still held, and both interface pointers are released through
// the apartment before the reference to it ends.
void objectDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    ObjectObject* self = asObject(o);
    if (self->weakrefs) PyObject_ClearWeakRefs(o);
    if (self->events) disconnectEvents(*self->events, self->apartment);
    if (self->vtable) self->apartment->release(self->vtable);
    if (self->dispatch) self->apartment->release(self->dispatch);
    // tp_free only gives back memory, so the members that wrapDispatch made with placement new are
    // destroyed explicitly. The type is let go of last because an instance of a heap type owns a
    // reference to it.
    self->events.~unique_ptr();
    self->members.~shared_ptr();
    self->apartment.~ApartmentRef();
    type->tp_free(o);
    Py_DECREF(type);
}

// A member call that needs the default member or another by DISPID.
Member* memberById(ObjectObject* self, DISPID id) {
    MemberTable* table = membersOf(self);
    if (!table) return nullptr;
    Member& m = table->byId(id);
    // The name is stored in the table's entry, so it is made up once: DISPID 7 without a name
    // becomes "DISPID 7". objectIter relies on this prefix to recognise a made-up name.
    if (m.name.empty()) m.name = id == DISPID_VALUE ? "the default member" : "DISPID " + std::to_string(id);
    return &m;
}

// On a plain wrapper only dunder names are looked up the Python way; every other name goes
// straight to the object's members. On an instance of a derived class Python's look-up comes first
// for every name, so an attribute of the class hides a member of the same name.
PyObject* objectGetattro(PyObject* o, PyObject* name) {
    ObjectObject* self = asObject(o);
    const bool plain = Py_IS_TYPE(o, self->state->objectType);
    if (!plain || isDunder(name)) {
        PyObject* found = PyObject_GenericGetAttr(o, name);
        // Only an AttributeError on a derived class goes on to the member table. An error of
        // another kind, raised by a property of the class for instance, must reach the caller
        // unchanged.
        if (found || plain || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
        PyErr_Clear();
    }
    if (!checkUsable(self, name)) return nullptr;
    MemberTable* table = membersOf(self);
    if (!table) return nullptr;
    Member* m = table->find(self->dispatch, name, isRemote(self));
    if (!m) return nullptr;
    if (m->typed()) {
        // A property that can be read without arguments gives its value at once; any other typed
        // member comes back as an object to call or index later, without calling the Automation
        // object now.
        if (m->plainGet()) return invokeMember(self, *m, DISPATCH_PROPERTYGET, nullptr, 0, nullptr);
        return newMemberObject(self, *m);
    }
    // Without type information: read it as a property; one that wants arguments (or a method)
    // comes back as something to call.
    HRESULT quiet = S_OK;
    PyObject* value = invokeMember(self, *m, DISPATCH_PROPERTYGET, nullptr, 0, nullptr, nullptr, &quiet);
    // A failed HRESULT in quiet means the object refused the read, so the member is offered as a
    // callable. A null value with quiet still successful is a failure of another kind and is
    // passed on.
    if (value || !FAILED(quiet)) return value;
    return newMemberObject(self, *m);
}

// Assignment looks the other way round from reading: on a derived class the object's member wins,
// and only a name the object does not have becomes an attribute of the Python instance.
int objectSetattro(PyObject* o, PyObject* name, PyObject* value) {
    ObjectObject* self = asObject(o);
    const bool plain = Py_IS_TYPE(o, self->state->objectType);
    if (!plain && isDunder(name)) return PyObject_GenericSetAttr(o, name, value);
    if (!checkUsable(self, name)) return -1;
    MemberTable* table = membersOf(self);
    if (!table) return -1;
    Member* m = plain ? table->find(self->dispatch, name, isRemote(self)) : table->findIfAny(self->dispatch, name, isRemote(self));
    if (!m) {
        // findIfAny returns null both for an unknown name and for a failed look-up; only the
        // pending error tells them apart. For a plain wrapper, find's null ends the assignment at
        // once.
        if (plain || PyErr_Occurred()) return -1;
        return PyObject_GenericSetAttr(o, name, value);  // the handler's own attributes
    }
    // Python passes a null value for `del obj.name`. A derived class's own attributes have already
    // gone to PyObject_GenericSetAttr above, so they can still be deleted.
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "'%s' object's member '%U' cannot be deleted", table->typeName().c_str(),
                     name);
        return -1;
    }
    PyRef done = PyRef::steal(invokeMember(self, *m, putFlags(*self->state, *m, value), nullptr, 0, nullptr, value));
    return done ? 0 : -1;
}

PyObject* objectCall(PyObject* o, PyObject* args, PyObject* kwargs) {
    ObjectObject* self = asObject(o);
    // The check comes before memberById, because building the member table on first use already
    // needs the dispatch pointer.
    if (!checkUsable(self, "the default member")) return nullptr;
    Member* m = memberById(self, DISPID_VALUE);
    return m ? invokeMemberTuple(self, *m, callFlags(*m), args, kwargs) : nullptr;
}

// obj[key] and obj[a, b]: the default member with the key as its arguments.
PyObject* subscriptCall(ObjectObject* self, PyObject* key, PyObject* assigned) {
    if (!checkUsable(self, "the default member")) return nullptr;
    Member* m = memberById(self, DISPID_VALUE);
    if (!m) return nullptr;
    const KeyArguments k = keyArguments(key);
    // A null `assigned` marks a read. For an assignment the flags depend on the value as well as
    // on the member, and the value travels apart from the key's arguments.
    WORD flags = assigned ? putFlags(*self->state, *m, assigned) : callFlags(*m);
    return invokeMember(self, *m, flags, k.items, k.count, nullptr, assigned);
}

PyObject* objectSubscript(PyObject* o, PyObject* key) { return subscriptCall(asObject(o), key, nullptr); }

int objectAssignSubscript(PyObject* o, PyObject* key, PyObject* value) {
    // Python uses this same slot for `del obj[key]`, with a null value.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "an Automation object's items cannot be deleted");
        return -1;
    }
    PyRef done = PyRef::steal(subscriptCall(asObject(o), key, value));
    return done ? 0 : -1;
}

// len(): the object's Count.
Py_ssize_t objectLength(PyObject* o) {
    ObjectObject* self = asObject(o);
    if (!checkUsable(self, "Count")) return -1;
    MemberTable* table = membersOf(self);
    if (!table) return -1;
    PyRef countName = PyRef::steal(PyUnicode_InternFromString("Count"));
    Member* m = countName ? table->findIfAny(self->dispatch, countName.get(), isRemote(self)) : nullptr;
    if (!m) {
        // A missing Count becomes the TypeError that len() gives for unsized objects; an error
        // from the look-up itself is left as it is.
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_TypeError, "'%s' object has no len(): it has no Count", table->typeName().c_str());
        return -1;
    }
    PyRef count = PyRef::steal(invokeMember(self, *m, DISPATCH_PROPERTYGET, nullptr, 0, nullptr));
    // A Count too large for Py_ssize_t raises OverflowError instead of being clipped.
    return count ? PyNumber_AsSsize_t(count.get(), PyExc_OverflowError) : -1;
}

// for x in obj: the enumerator _NewEnum hands out.
PyObject* objectIter(PyObject* o) {
    ObjectObject* self = asObject(o);
    if (!checkUsable(self, "_NewEnum")) return nullptr;
    Member* m = memberById(self, DISPID_NEWENUM);
    if (!m) return nullptr;
    // Replaces the made-up name from memberById, so that later error messages show "_NewEnum"; a
    // name that came from elsewhere is kept.
    if (m->name.rfind("DISPID", 0) == 0) m->name = "_NewEnum";
    HRESULT quiet = S_OK;
    // Both flags are passed because objects expose _NewEnum either as a property or as a method.
    PyRef enumerator = PyRef::steal(
        invokeMember(self, *m, DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, 0, nullptr, nullptr, &quiet));
    if (!enumerator) {
        if (FAILED(quiet))
            PyErr_Format(PyExc_TypeError, "'%s' object is not iterable: it has no _NewEnum",
                         membersOf(self)->typeName().c_str());
        return nullptr;
    }
    return newEnumerator(*self->state, enumerator.get(), self->apartment);
}

// The default member's value, for str(), int() and float().
PyRef defaultValue(PyObject* o, HRESULT* quiet) {
    ObjectObject* self = asObject(o);
    if (!checkUsable(self, "the default member")) return PyRef();
    Member* m = memberById(self, DISPID_VALUE);
    if (!m) return PyRef();
    // With a null `quiet` a failing call raises its own error, as int() and float() want; with a
    // pointer the HRESULT goes there and the caller decides, as objectStr does.
    return PyRef::steal(invokeMember(self, *m, DISPATCH_PROPERTYGET, nullptr, 0, nullptr, nullptr, quiet));
}

PyObject* objectRepr(PyObject* o) {
    ObjectObject* self = asObject(o);
    const char* type = "IDispatch";
    // The table is fetched only on the object's own thread while the apartment is alive, and a
    // failure is cleared: repr() then falls back to "IDispatch" instead of raising.
    if (!self->members && self->dispatch && self->apartment->onOwnThread() && self->apartment->alive() &&
        !membersOf(self))
        PyErr_Clear();
    if (self->members) type = self->members->typeName().c_str();
    if (!self->dispatch) return PyUnicode_FromFormat("<%s %s, let go of>", Py_TYPE(o)->tp_name, type);
    return PyUnicode_FromFormat("<%s %s at %p>", Py_TYPE(o)->tp_name, type, static_cast<void*>(self->dispatch));
}

PyObject* objectStr(PyObject* o) {
    // A wrapper that has let go prints its repr here, since defaultValue would raise
    // ReferenceError.
    if (!asObject(o)->dispatch) return objectRepr(o);
    HRESULT quiet = S_OK;
    PyRef value = defaultValue(o, &quiet);
    // An object without a readable default value also prints its repr. Use from the wrong thread
    // still raises, because checkUsable fails before quiet is changed.
    if (!value) return FAILED(quiet) ? objectRepr(o) : nullptr;
    return PyObject_Str(value.get());
}

PyObject* objectInt(PyObject* o) {
    PyRef value = defaultValue(o, nullptr);
    // PyNumber_Long also parses text, so a default value of "42" gives 42.
    return value ? PyNumber_Long(value.get()) : nullptr;
}

PyObject* objectFloat(PyObject* o) {
    PyRef value = defaultValue(o, nullptr);
    return value ? PyNumber_Float(value.get()) : nullptr;
}

// An object is true whatever its Count: `if obj:` asks whether there is one.
int objectBool(PyObject*) { return 1; }

// Two wrappers are equal when they wrap the same object (its IUnknown, asked once and kept, so
// that the hash never changes). Away from the object's thread, where it must not be asked, the
// pointers themselves are compared.
IUnknown* identityOf(ObjectObject* self) {
    if (self->identity || !self->dispatch) return self->identity;
    if (!self->apartment->onOwnThread() || !self->apartment->alive()) return self->dispatch;
    IUnknown* unknown = nullptr;
    if (FAILED(self->dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) || !unknown)
        return self->dispatch;
    unknown->Release();  // the pointer is only compared
    self->identity = unknown;
    return unknown;
}

// A wrapper that has let go of its object is equal only to itself: another object may have
// come to the same address since.
PyObject* objectRichCompare(PyObject* a, PyObject* b, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    const ModuleState& state = *asObject(a)->state;  // a is one: the slot is its type's
    if (!isObject(state, a) || !isObject(state, b)) Py_RETURN_NOTIMPLEMENTED;
    bool same = a == b;
    if (!same && asObject(a)->dispatch && asObject(b)->dispatch)
        same = identityOf(asObject(a)) == identityOf(asObject(b));
    // For `!=` on different objects both sides are false, so the comparison gives True; for `==`
    // on them it is true against false, giving False.
    return PyBool_FromLong((op == Py_EQ) == same);
}

Py_hash_t objectHash(PyObject* o) {
    // Hashing goes through a Python int so that -1 stays reserved for errors.
    PyRef address = PyRef::steal(PyLong_FromVoidPtr(identityOf(asObject(o))));
    return address ? PyObject_Hash(address.get()) : -1;
}

PyObject* objectDir(PyObject* o, PyObject*) {
    ObjectObject* self = asObject(o);
    if (!checkUsable(self, "dir()")) return nullptr;
    MemberTable* table = membersOf(self);
    if (!table) return nullptr;
    PyRef names = PyRef::steal(table->memberNames());
    if (!names) return nullptr;
    // The base `__dir__` is called unbound on `object`; calling dir(o) here would come back to
    // this function. The concatenation must extend `names` in place, as it does for a list,
    // because `names` is what gets returned.
    if (!Py_IS_TYPE(o, self->state->objectType)) {
        // A handler class's own names too.
        PyRef base = PyRef::steal(PyObject_CallMethod(reinterpret_cast<PyObject*>(&PyBaseObject_Type), "__dir__", "O", o));
        if (!base) return nullptr;
        PyRef extended = PyRef::steal(PySequence_InPlaceConcat(names.get(), base.get()));
        if (!extended) return nullptr;
    }
    return names.release();
}

// with obj: ...: the wrapper lets go of its object at the end of the block, as `del` would if
// nothing else held the wrapper; using it afterwards raises ReferenceError.
PyObject* objectEnter(PyObject* o, PyObject*) { return Py_NewRef(o); }

PyObject* objectExit(PyObject* o, PyObject* const*, Py_ssize_t) {
    ObjectObject* self = asObject(o);
    // A second exit finds no dispatch pointer and does nothing.
    if (self->dispatch) {
        identityOf(self);  // kept for the hash and for comparisons
        // If the IUnknown could not be learned, the dispatch pointer stands in, so identityOf
        // still has a value to return once the object is gone.
        if (!self->identity) self->identity = self->dispatch;
        if (self->events) disconnectEvents(*self->events, self->apartment);
        self->events.reset();
        // Each field is set to null before its release runs, so nothing reached from the release
        // finds a pointer that is being given up.
        self->apartment->release(std::exchange(self->vtable, nullptr));
        // Marks the question as answered, so that vtableOf returns null instead of calling
        // QueryInterface through the null dispatch pointer.
        self->vtableAsked = true;
        self->apartment->release(std::exchange(self->dispatch, nullptr));
    }
    Py_RETURN_FALSE;  // an exception of the block goes on
}

// The type keeps pointing to this array, so it must be static. Only dunder names are of use here:
// on a plain wrapper objectGetattro looks up any other name among the object's members and would
// not find it.
PyMethodDef kMethods[] = {
    {"__dir__", objectDir, METH_NOARGS, PyDoc_STR("The members the object's type information lists.")},
    {"__enter__", objectEnter, METH_NOARGS, PyDoc_STR("The object itself.")},
    {"__exit__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(objectExit)), METH_FASTCALL,
     PyDoc_STR("Lets go of the object: the wrapper is of no further use.")},
    {nullptr, nullptr, 0, nullptr},
};

// Tells the type where an instance keeps its list of weak references, which makes wrappers weakly
// referenceable; objectDealloc clears that list.
PyMemberDef kMembers[] = {
    {"__weaklistoffset__", T_PYSSIZET, offsetof(ObjectObject, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

bool addObjectType(PyObject* module, ModuleState& state) {
    // Py_nb_bool is needed beside Py_mp_length: without it Python would take an object's truth
    // from len(), reading Count and failing where there is none.
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR(
                        "An Automation object, reached late-bound through its IDispatch: obj.Prop, obj.Prop = v,\n"
                        "obj.Method(a, b, name=c), obj[key] and obj(args) through the default member, iteration\n"
                        "through _NewEnum, len() through Count, str() and int() through the default value."))},
        {Py_tp_dealloc, reinterpret_cast<void*>(objectDealloc)},
        {Py_tp_getattro, reinterpret_cast<void*>(objectGetattro)},
        {Py_tp_setattro, reinterpret_cast<void*>(objectSetattro)},
        {Py_tp_call, reinterpret_cast<void*>(objectCall)},
        {Py_mp_length, reinterpret_cast<void*>(objectLength)},
        {Py_mp_subscript, reinterpret_cast<void*>(objectSubscript)},
        {Py_mp_ass_subscript, reinterpret_cast<void*>(objectAssignSubscript)},
        {Py_nb_bool, reinterpret_cast<void*>(objectBool)},
        {Py_nb_int, reinterpret_cast<void*>(objectInt)},
        {Py_nb_float, reinterpret_cast<void*>(objectFloat)},
        {Py_tp_iter, reinterpret_cast<void*>(objectIter)},
        {Py_tp_repr, reinterpret_cast<void*>(objectRepr)},
        {Py_tp_str, reinterpret_cast<void*>(objectStr)},
        {Py_tp_richcompare, reinterpret_cast<void*>(objectRichCompare)},
        {Py_tp_hash, reinterpret_cast<void*>(objectHash)},
        {Py_tp_methods, kMethods},
        {Py_tp_members, kMembers},
        {0, nullptr},
    };
    // Py_TPFLAGS_BASETYPE lets Python classes derive from the type, which is why the slots keep
    // testing for the exact type.
    PyType_Spec spec = {"automation.Object", sizeof(ObjectObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
    return addHeapType(module, spec, state.objectType) &&
           addInstanceDoc(module, state, state.objectType, [](PyObject* o) { return objectDoc(asObject(o)); });
}

PyObject* wrapDispatch(ModuleState& state, IDispatch* owned, const ApartmentRef& apartment, PyTypeObject* type) {
    if (!owned) Py_RETURN_NONE;
    if (!type) type = state.objectType;
    PyObject* o = type->tp_alloc(type, 0);
    // The reference was handed over by the caller, so it is released here when no wrapper can take
    // it.
    if (!o) {
        apartment->release(owned);
        return nullptr;
    }
    ObjectObject* self = asObject(o);
    // tp_alloc gives zeroed memory without running constructors, so the C++ members are built in
    // place. Nothing may fail between the allocation and these lines, as objectDealloc would
    // destroy members that were never built.
    new (&self->apartment) ApartmentRef(apartment);
    new (&self->members) std::shared_ptr<MemberTable>();
    new (&self->events) std::unique_ptr<EventLink>();
    self->state = &state;
    self->dispatch = owned;
    self->vtable = nullptr;
    self->vtableAsked = false;
    self->identity = nullptr;
    // Left open until isRemote first needs the answer.
    self->remote = -1;
    return o;
}

// Needs a non-null dispatch pointer. The answer is stored as 0 or 1, so isRemote does not ask
// again.
bool askRemote(ObjectObject* self) {
    self->remote = RtIsProxy(self->dispatch) ? 1 : 0;
    return self->remote != 0;
}

// Returns false so that checkUsable can return its result directly.
bool raiseLetGo(const char* context) {
    PyErr_Format(PyExc_ReferenceError, "%s: the object was let go of at the end of its with block", context);
    return false;
}

bool raiseLetGo(PyObject* name) {
    PyErr_Format(PyExc_ReferenceError, "%U: the object was let go of at the end of its with block", name);
    return false;
}

// The wrapper shares ownership of the table, so the returned pointer stays valid while `members`
// holds it. After a failure `members` is empty and the next membersOf tries again.
MemberTable* tableOf(ObjectObject* self) {
    self->members = MemberTable::of(*self->state, self->dispatch, isRemote(self));
    return self->members.get();
}

IUnknown* askVtable(ObjectObject* self, const MemberTable& table) {
    // Set before the query, so an object that lacks the interface is asked only once.
    self->vtableAsked = true;
    GilReleasedIf unlocked(isRemote(self));  // a proxy asks its object
    // A table with IID_NULL names no interface for direct calls, so nothing is queried and vtable
    // stays null. On success the new reference belongs to the wrapper, until objectExit or
    // objectDealloc releases it.
    if (table.vtableIid() != IID_NULL &&
        FAILED(self->dispatch->QueryInterface(table.vtableIid(), reinterpret_cast<void**>(&self->vtable))))
        self->vtable = nullptr;
    return self->vtable;
}

}  // namespace pyauto
