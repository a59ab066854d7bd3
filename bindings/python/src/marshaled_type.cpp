#include "marshaled_type.hpp"

#include "abi_holders.hpp"
#include "apartment.hpp"
#include "autort/com.h"
#include "autort/marshal.h"
#include "error_type.hpp"
#include "object_type.hpp"

namespace pyauto {

namespace {

struct MarshaledObject {
    PyObject_HEAD
    ModuleState* state;
    DWORD cookie;  // 0 once revoked
};

MarshaledObject* asMarshaled(PyObject* o) { return reinterpret_cast<MarshaledObject*>(o); }

ComRef<IGlobalInterfaceTable> globalTable(ModuleState& state) {
    ComRef<IGlobalInterfaceTable> table;
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable, table.putVoid());
    if (FAILED(hr)) raiseHresult(state, hr, "the global interface table");
    return table;
}

// The entry is the process's: any thread may revoke it.
void revoke(MarshaledObject* self) {
    if (!self->cookie) return;
    ComRef<IGlobalInterfaceTable> table;
    if (SUCCEEDED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, table.putVoid())))
        table->RevokeInterfaceFromGlobal(self->cookie);
    self->cookie = 0;
}

void marshaledDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    revoke(asMarshaled(o));
    type->tp_free(o);
    Py_DECREF(type);
}

// get(): the object for the calling thread (a proxy on any other thread than its own).
PyObject* marshaledGet(PyObject* o, PyObject*) {
    MarshaledObject* self = asMarshaled(o);
    ModuleState& state = *self->state;
    if (!self->cookie) {
        PyErr_SetString(PyExc_ValueError, "Marshaled.get(): the object was revoked");
        return nullptr;
    }
    const ApartmentRef* apartment = currentApartment(state);
    if (!apartment) return nullptr;
    ComRef<IGlobalInterfaceTable> table = globalTable(state);
    if (!table) return nullptr;
    IDispatch* object = nullptr;
    HRESULT hr = table->GetInterfaceFromGlobal(self->cookie, IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) return raiseHresult(state, FAILED(hr) ? hr : E_NOINTERFACE, "Marshaled.get");
    return wrapDispatch(state, object, *apartment);
}

PyObject* marshaledRevoke(PyObject* o, PyObject*) {
    revoke(asMarshaled(o));
    Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"get", marshaledGet, METH_NOARGS,
     PyDoc_STR("get() -> Object\n\nThe object for the calling thread: a proxy on any thread but the object's own "
               "(its\ncalls wait for the object's thread to serve them), the object itself there.")},
    {"revoke", marshaledRevoke, METH_NOARGS,
     PyDoc_STR("revoke()\n\nTakes the object out of the global interface table (as letting go of this does);\nthe "
               "proxies got before keep working.")},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool addMarshaledType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR(
                        "An object registered in the runtime's global interface table by automation.marshal(obj),\n"
                        "for other threads: each calls get() for a proxy of its own."))},
        {Py_tp_dealloc, reinterpret_cast<void*>(marshaledDealloc)},
        {Py_tp_methods, kMethods},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation.Marshaled", sizeof(MarshaledObject), 0, Py_TPFLAGS_DEFAULT, slots};
    if (!addHeapType(module, spec, state.marshaledType)) return false;
    state.marshaledType->tp_new = nullptr;  // made by marshal() only
    return true;
}

PyObject* marshalObject(PyObject* module, PyObject* target) {
    ModuleState& state = stateOf(module);
    if (!isObject(state, target)) {
        PyErr_Format(PyExc_TypeError, "marshal() takes an automation.Object, not %s", Py_TYPE(target)->tp_name);
        return nullptr;
    }
    auto* object = reinterpret_cast<ObjectObject*>(target);
    if (!checkUsable(object, "marshal")) return nullptr;  // on the object's own thread
    ComRef<IGlobalInterfaceTable> table = globalTable(state);
    if (!table) return nullptr;
    DWORD cookie = 0;
    HRESULT hr = table->RegisterInterfaceInGlobal(object->dispatch, IID_IDispatch, &cookie);
    if (FAILED(hr)) return raiseHresult(state, hr, "marshal");
    MarshaledObject* self = PyObject_New(MarshaledObject, state.marshaledType);
    if (!self) {
        table->RevokeInterfaceFromGlobal(cookie);
        return nullptr;
    }
    self->state = &state;
    self->cookie = cookie;
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace pyauto
