#include "null_type.hpp"

namespace pyauto {

namespace {

PyObject* nullRepr(PyObject*) { return PyUnicode_FromString("automation.Null"); }
int nullBool(PyObject*) { return 0; }

// NullType() gives the one instance of the module that made the type.
PyObject* nullNew(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* module = PyType_GetModule(type);
    return module ? Py_NewRef(stateOf(module).null) : nullptr;
}

// The module keeps the instance, and the instance its type, which keeps the module: the collector
// sees the whole cycle only when the instance takes part.
int nullTraverse(PyObject* o, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(o));
    return 0;
}

void nullDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    PyObject_GC_UnTrack(o);
    type->tp_free(o);
    Py_DECREF(type);
}

}  // namespace

bool addNullType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR("The type of automation.Null, the Automation null value (VT_NULL)."))},
        {Py_tp_repr, reinterpret_cast<void*>(nullRepr)},
        {Py_nb_bool, reinterpret_cast<void*>(nullBool)},
        {Py_tp_new, reinterpret_cast<void*>(nullNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(nullDealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(nullTraverse)},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation.NullType", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
    if (!addHeapType(module, spec, state.nullType)) return false;
    state.null = state.nullType->tp_alloc(state.nullType, 0);
    return state.null && PyModule_AddObjectRef(module, "Null", state.null) == 0;
}

}  // namespace pyauto
