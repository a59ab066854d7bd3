#include "member_type.hpp"

#include "invoke.hpp"

namespace pyauto {

namespace {

struct MemberObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    ObjectObject* target;  // owned reference; keeps the type's table (and so the member) alive
    Member* member;
};

PyTypeObject MemberType = staticType("automation.Member", sizeof(MemberObject));

MemberObject* asMember(PyObject* o) { return reinterpret_cast<MemberObject*>(o); }

void memberDealloc(PyObject* o) {
    Py_XDECREF(reinterpret_cast<PyObject*>(asMember(o)->target));
    PyObject_Free(o);
}

PyObject* memberVectorcall(PyObject* o, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    MemberObject* self = asMember(o);
    return invokeMember(self->target, *self->member, callFlags(*self->member), args, PyVectorcall_NARGS(nargsf),
                        kwnames);
}

PyObject* indexed(MemberObject* self, PyObject* key, PyObject* assigned) {
    const KeyArguments k = keyArguments(key);
    WORD flags = assigned ? putFlags(*self->member, assigned) : WORD(DISPATCH_PROPERTYGET);
    return invokeMember(self->target, *self->member, flags, k.items, k.count, nullptr, assigned);
}

PyObject* memberSubscript(PyObject* o, PyObject* key) { return indexed(asMember(o), key, nullptr); }

int memberAssignSubscript(PyObject* o, PyObject* key, PyObject* value) {
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "a property's values cannot be deleted");
        return -1;
    }
    PyRef done = PyRef::steal(indexed(asMember(o), key, value));
    return done ? 0 : -1;
}

PyObject* memberRepr(PyObject* o) {
    MemberObject* self = asMember(o);
    const char* type = self->target->members ? self->target->members->typeName().c_str() : "IDispatch";
    return PyUnicode_FromFormat("<automation.Member %s of %s>", self->member->name.c_str(), type);
}

PyMappingMethods kMapping = {};

}  // namespace

bool addMemberType(PyObject* module) {
    kMapping.mp_subscript = memberSubscript;
    kMapping.mp_ass_subscript = memberAssignSubscript;
    MemberType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL;
    MemberType.tp_doc = PyDoc_STR("A method or a parameterised property of an Automation object.");
    MemberType.tp_dealloc = memberDealloc;
    MemberType.tp_vectorcall_offset = offsetof(MemberObject, vectorcall);
    MemberType.tp_call = PyVectorcall_Call;
    MemberType.tp_as_mapping = &kMapping;
    MemberType.tp_repr = memberRepr;
    return addType(module, "Member", MemberType);
}

PyObject* newMemberObject(ObjectObject* target, Member& member) {
    MemberObject* self = PyObject_New(MemberObject, &MemberType);
    if (!self) return nullptr;
    self->vectorcall = memberVectorcall;
    self->target = reinterpret_cast<ObjectObject*>(Py_NewRef(reinterpret_cast<PyObject*>(target)));
    self->member = &member;
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace pyauto
