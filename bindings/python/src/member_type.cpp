/*
 * Gives Python a bound member: an Automation object paired with one of its Members, which can be
 * called or subscripted. Calls, indexed reads and indexed assignments check that the target is
 * present and usable, then go to invokeMember with different flags and arguments. The garbage
 * collector may clear the target, so each of these paths tests it for null first. addMemberType
 * fills in the type's slots and has to run before newMemberObject creates an instance.
 */
#include "member_type.hpp"

#include "invoke.hpp"

namespace pyauto {

namespace {

struct MemberObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    ObjectObject* target;  // owned reference; keeps the type's table (and so the member) alive
    // Borrowed from the target's table, so it must not be followed once `target` is null.
    Member* member;
};

PyTypeObject MemberType = staticType("automation.Member", sizeof(MemberObject));

MemberObject* asMember(PyObject* o) { return reinterpret_cast<MemberObject*>(o); }

// A handler object may keep one of its own methods: the collector sees through the member.
int memberTraverse(PyObject* o, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<PyObject*>(asMember(o)->target));
    return 0;
}

// The field is emptied before the reference is dropped, because the decref can run code that comes
// back to this member. A second call, as from memberDealloc, does nothing.
int memberClear(PyObject* o) {
    MemberObject* self = asMember(o);
    ObjectObject* target = self->target;
    self->target = nullptr;
    Py_XDECREF(reinterpret_cast<PyObject*>(target));
    return 0;
}

void memberDealloc(PyObject* o) {
    // Untracking comes first, so the collector cannot visit an object that is half torn down.
    PyObject_GC_UnTrack(o);
    memberClear(o);
    PyObject_GC_Del(o);
}

PyObject* memberVectorcall(PyObject* o, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    MemberObject* self = asMember(o);
    if (!self->target) return PyErr_Format(PyExc_ReferenceError, "the member's object has gone");
    if (!checkUsable(self->target, self->member->name.c_str())) return nullptr;
    // nargsf may carry a flag bit beside the count, which PyVectorcall_NARGS removes.
    return invokeMember(self->target, *self->member, callFlags(*self->member), args, PyVectorcall_NARGS(nargsf),
                        kwnames);
}

PyObject* indexed(MemberObject* self, PyObject* key, PyObject* assigned) {
    if (!self->target) return PyErr_Format(PyExc_ReferenceError, "the member's object has gone");
    if (!checkUsable(self->target, self->member->name.c_str())) return nullptr;
    // m[5] passes one argument and m[2, 3] passes two. For a single key, k.items points at the
    // parameter `key` itself, so it is valid only until this function returns.
    const KeyArguments k = keyArguments(key);
    WORD flags = assigned ? putFlags(*self->member, assigned) : WORD(DISPATCH_PROPERTYGET);
    return invokeMember(self->target, *self->member, flags, k.items, k.count, nullptr, assigned);
}

PyObject* memberSubscript(PyObject* o, PyObject* key) { return indexed(asMember(o), key, nullptr); }

int memberAssignSubscript(PyObject* o, PyObject* key, PyObject* value) {
    // Python calls this slot with a null value for `del m[key]`; passed on, it would be taken for
    // a read.
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "a property's values cannot be deleted");
        return -1;
    }
    PyRef done = PyRef::steal(indexed(asMember(o), key, value));
    return done ? 0 : -1;
}

// Uses only the stored names and makes no call on the object, so it needs no checkUsable.
PyObject* memberRepr(PyObject* o) {
    MemberObject* self = asMember(o);
    if (!self->target) return PyUnicode_FromString("<automation.Member of an object that has gone>");
    const char* type = self->target->members ? self->target->members->typeName().c_str() : "IDispatch";
    return PyUnicode_FromFormat("<automation.Member %s of %s>", self->member->name.c_str(), type);
}

PyMappingMethods kMapping = {};

}  // namespace

bool addMemberType(PyObject* module) {
    kMapping.mp_subscript = memberSubscript;
    kMapping.mp_ass_subscript = memberAssignSubscript;
    MemberType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_HAVE_GC;
    MemberType.tp_traverse = memberTraverse;
    MemberType.tp_clear = memberClear;
    MemberType.tp_doc = PyDoc_STR("A method or a parameterised property of an Automation object.");
    MemberType.tp_dealloc = memberDealloc;
    // Tells Python where each instance keeps its function pointer; PyVectorcall_Call uses the same
    // pointer for calls made with a tuple and a dict.
    MemberType.tp_vectorcall_offset = offsetof(MemberObject, vectorcall);
    MemberType.tp_call = PyVectorcall_Call;
    MemberType.tp_as_mapping = &kMapping;
    MemberType.tp_repr = memberRepr;
    return addType(module, "Member", MemberType);
}

// `member` must belong to the target's own table, since the reference to the target is all that
// keeps it alive.
PyObject* newMemberObject(ObjectObject* target, Member& member) {
    MemberObject* self = PyObject_GC_New(MemberObject, &MemberType);
    if (!self) return nullptr;
    self->vectorcall = memberVectorcall;
    self->target = reinterpret_cast<ObjectObject*>(Py_NewRef(reinterpret_cast<PyObject*>(target)));
    self->member = &member;
    // PyObject_GC_New leaves the fields unset, so tracking waits until `target` is valid for
    // memberTraverse.
    PyObject_GC_Track(self);
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace pyauto
