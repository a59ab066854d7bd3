/*
 * Makes the single automation.Null object, which is false in a condition, and adds it to the
 * module; since calling its type returns that same object, comparing pointers is enough to
 * recognise it.
 */
#include "null_type.hpp"

namespace pyauto {

namespace {

PyObject* gNull = nullptr;  // the one instance, kept for the life of the process

PyObject* nullRepr(PyObject*) { return PyUnicode_FromString("automation.Null"); }
int nullBool(PyObject*) { return 0; }
PyObject* nullNew(PyTypeObject*, PyObject*, PyObject*) { return Py_NewRef(gNull); }

PyNumberMethods kNumber = {};

PyTypeObject NullType = staticType("automation.NullType", sizeof(PyObject));

}  // namespace

bool addNullType(PyObject* module) {
    // A repeated call skips the setup and only adds the existing instance, so references handed
    // out earlier still compare as identical.
    if (!gNull) {
        kNumber.nb_bool = nullBool;
        NullType.tp_flags = Py_TPFLAGS_DEFAULT;
        NullType.tp_doc = PyDoc_STR("The type of automation.Null, the Automation null value (VT_NULL).");
        NullType.tp_repr = nullRepr;
        NullType.tp_as_number = &kNumber;
        NullType.tp_new = nullNew;
        if (PyType_Ready(&NullType) < 0) return false;
        gNull = PyObject_New(PyObject, &NullType);
        if (!gNull) return false;
    }
    return PyModule_AddObjectRef(module, "Null", gNull) == 0;
}

PyObject* nullValue() { return gNull; }

}  // namespace pyauto
