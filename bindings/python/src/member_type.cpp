/*
 * Binds one member of an Automation object to that object, so that Python can call it or index it.
 * Both routes end in invokeMember: a call sends its arguments with the flags that callFlags picks,
 * while an index sends its key in their place, as a property read or, with an assigned value, as a
 * property put. Either way the target reference is tested first and then checkUsable must accept
 * the object. addMemberType has to succeed before newMemberObject is used, because that takes the
 * Python type from the module state.
 */
#include "member_type.hpp"

#include <structmember.h>

#include "invoke.hpp"
#include "member_docs.hpp"

namespace pyauto {

namespace {

struct MemberObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    ObjectObject* target;  // owned reference; keeps the type's table (and so the member) alive
    // Borrowed from the table: once target is null this may dangle, so each use follows a test of
    // target.
    Member* member;
};

MemberObject* asMember(PyObject* o) { return reinterpret_cast<MemberObject*>(o); }

// A handler object may keep one of its own methods: the collector sees through the member.
int memberTraverse(PyObject* o, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<PyObject*>(asMember(o)->target));
    // An instance owns a reference to its heap type; unless it is visited, a cycle through the
    // type is not collected.
    Py_VISIT(Py_TYPE(o));
    return 0;
}

int memberClear(PyObject* o) {
    MemberObject* self = asMember(o);
    ObjectObject* target = self->target;
    // The field is emptied before the release, because the release can run Python code that comes
    // back to this member.
    self->target = nullptr;
    Py_XDECREF(reinterpret_cast<PyObject*>(target));
    return 0;
}

void memberDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    // Untracked first, so that a collection started by the release below does not traverse a
    // half-dismantled object.
    PyObject_GC_UnTrack(o);
    memberClear(o);
    PyObject_GC_Del(o);
    Py_DECREF(type);
}

PyObject* memberVectorcall(PyObject* o, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    MemberObject* self = asMember(o);
    if (!self->target) return PyErr_Format(PyExc_ReferenceError, "the member's object has gone");
    if (!checkUsable(self->target, self->member->name.c_str())) return nullptr;
    // PyVectorcall_NARGS strips the flag bit from nargsf. Keyword values follow the positional
    // ones: M(1, x=2) gives args {1, 2}, a count of 1 and kwnames ("x",).
    return invokeMember(self->target, *self->member, callFlags(*self->member), args, PyVectorcall_NARGS(nargsf),
                        kwnames);
}

PyObject* indexed(MemberObject* self, PyObject* key, PyObject* assigned) {
    if (!self->target) return PyErr_Format(PyExc_ReferenceError, "the member's object has gone");
    if (!checkUsable(self->target, self->member->name.c_str())) return nullptr;
    const KeyArguments k = keyArguments(key);
    // A null assigned means a read, which asks for the property get alone, whereas a call uses
    // callFlags.
    WORD flags = assigned ? putFlags(*self->target->state, *self->member, assigned) : WORD(DISPATCH_PROPERTYGET);
    return invokeMember(self->target, *self->member, flags, k.items, k.count, nullptr, assigned);
}

PyObject* memberSubscript(PyObject* o, PyObject* key) { return indexed(asMember(o), key, nullptr); }

int memberAssignSubscript(PyObject* o, PyObject* key, PyObject* value) {
    // Python uses this slot for del as well, with a null value, which indexed would take for a
    // read.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "a property's values cannot be deleted");
        return -1;
    }
    PyRef done = PyRef::steal(indexed(asMember(o), key, value));
    return done ? 0 : -1;
}

PyObject* memberRepr(PyObject* o) {
    MemberObject* self = asMember(o);
    if (!self->target) return PyUnicode_FromString("<automation.Member of an object that has gone>");
    const char* type = self->target->members ? self->target->members->typeName().c_str() : "IDispatch";
    return PyUnicode_FromFormat("<automation.Member %s of %s>", self->member->name.c_str(), type);
}

// A type made from a spec learns where its vectorcall pointer lies through this specially named
// member.
PyMemberDef kMembers[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(MemberObject, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

bool addMemberType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR("A method or a parameterised property of an Automation object."))},
        {Py_tp_traverse, reinterpret_cast<void*>(memberTraverse)},
        {Py_tp_clear, reinterpret_cast<void*>(memberClear)},
        {Py_tp_dealloc, reinterpret_cast<void*>(memberDealloc)},
        {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
        {Py_mp_subscript, reinterpret_cast<void*>(memberSubscript)},
        {Py_mp_ass_subscript, reinterpret_cast<void*>(memberAssignSubscript)},
        {Py_tp_repr, reinterpret_cast<void*>(memberRepr)},
        {Py_tp_members, kMembers},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation.Member", sizeof(MemberObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_HAVE_GC, slots};
    return addHeapType(module, spec, state.memberType) &&
           addInstanceDoc(module, state, state.memberType, [](PyObject* o) -> PyObject* {
               MemberObject* self = asMember(o);
               if (!self->target) return PyErr_Format(PyExc_ReferenceError, "the member's object has gone");
               return memberDoc(self->target, *self->member);
           });
}

PyObject* newMemberObject(ObjectObject* target, Member& member) {
    MemberObject* self = PyObject_GC_New(MemberObject, target->state->memberType);
    if (!self) return nullptr;
    self->vectorcall = memberVectorcall;
    self->target = reinterpret_cast<ObjectObject*>(Py_NewRef(reinterpret_cast<PyObject*>(target)));
    self->member = &member;
    // Tracked last: PyObject_GC_New leaves the fields unset, and the collector may traverse a
    // tracked object at once.
    PyObject_GC_Track(self);
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace pyauto
