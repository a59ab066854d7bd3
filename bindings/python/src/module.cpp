// The automation module: its types, Dispatch, DispatchWithEvents and pump.
#include <poll.h>

#include <cmath>
#include <string>

#include "abi_holders.hpp"
#include "apartment.hpp"
#include "autort/com.h"
#include "autort/events.h"
#include "decimal_value.hpp"
#include "enumerator_type.hpp"
#include "error_type.hpp"
#include "event_sink.hpp"
#include "hresult_names.hpp"
#include "interrupts.hpp"
#include "invoke.hpp"
#include "member_type.hpp"
#include "null_type.hpp"
#include "object_type.hpp"
#include "ole_date.hpp"
#include "text.hpp"
#include "type_description.hpp"
#include "variant_type.hpp"

namespace pyauto {

namespace {

// A new reference to the IDispatch of what `target` names: a ProgID, a "{CLSID}", or an object.
IDispatch* dispatchOf(PyObject* target, const char* function) {
    if (isObject(target)) {
        auto* o = reinterpret_cast<ObjectObject*>(target);
        if (!checkUsable(o, function)) return nullptr;
        o->dispatch->AddRef();
        return o->dispatch;
    }
    if (!PyUnicode_Check(target)) {
        PyErr_Format(PyExc_TypeError, "%s() takes a ProgID, a CLSID string or an automation.Object, not %s", function,
                     Py_TYPE(target)->tp_name);
        return nullptr;
    }
    std::string context = std::string(function) + "('" + PyUnicode_AsUTF8(target) + "')";
    BSTR name = nullptr;
    if (bstrFromStr(target, &name) != TextResult::Ok) {
        raiseHresult(CO_E_CLASSSTRING, context.c_str());
        return nullptr;
    }
    CLSID clsid{};
    IDispatch* object = nullptr;
    HRESULT hr;
    {
        GilReleased unlocked;  // the registry is read and the server library loaded
        hr = (name && name[0] == u'{') ? CLSIDFromString(name, &clsid) : CLSIDFromProgID(name, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
    }
    SysFreeString(name);
    if (FAILED(hr) || !object) {
        raiseHresult(FAILED(hr) ? hr : E_NOINTERFACE, context.c_str());
        return nullptr;
    }
    return object;
}

PyObject* dispatch(PyObject*, PyObject* target) {
    const ApartmentRef* apartment = currentApartment();
    if (!apartment) return nullptr;
    if (isObject(target) && Py_IS_TYPE(target, objectType())) {
        if (!checkUsable(reinterpret_cast<ObjectObject*>(target), "Dispatch")) return nullptr;
        return Py_NewRef(target);
    }
    IDispatch* object = dispatchOf(target, "Dispatch");
    return object ? wrapDispatch(object, *apartment) : nullptr;
}

// The class that a handler class and automation.Object make together, one per handler class.
PyObject* classWithEvents(PyObject* handler) {
    static PyObject* made = PyDict_New();  // handler class -> class with events, for the process
    if (!made) return nullptr;
    if (PyObject* known = PyDict_GetItemWithError(made, handler)) return Py_NewRef(known);
    if (PyErr_Occurred()) return nullptr;
    if (!PyType_Check(handler)) {
        PyErr_Format(PyExc_TypeError, "DispatchWithEvents() takes a handler class, not %s", Py_TYPE(handler)->tp_name);
        return nullptr;
    }
    PyRef name = PyRef::steal(PyObject_GetAttrString(handler, "__name__"));
    if (!name) return nullptr;
    PyRef bases = PyRef::steal(PyTuple_Pack(2, handler, reinterpret_cast<PyObject*>(objectType())));
    PyRef dict = PyRef::steal(PyDict_New());
    if (!bases || !dict) return nullptr;
    PyRef module = PyRef::steal(PyObject_GetAttrString(handler, "__module__"));
    if (module && PyDict_SetItemString(dict.get(), "__module__", module.get()) < 0) return nullptr;
    PyErr_Clear();
    PyRef made_class = PyRef::steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyType_Type), name.get(),
                                                                 bases.get(), dict.get(), nullptr));
    if (!made_class || PyDict_SetItem(made, handler, made_class.get()) < 0) return nullptr;
    return made_class.release();
}

PyObject* dispatchWithEvents(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "DispatchWithEvents(target, handler_class) takes two arguments");
        return nullptr;
    }
    const ApartmentRef* apartment = currentApartment();
    if (!apartment) return nullptr;
    PyRef type = PyRef::steal(classWithEvents(args[1]));
    if (!type) return nullptr;
    IDispatch* object = dispatchOf(args[0], "DispatchWithEvents");
    if (!object) return nullptr;
    PyRef wrapper = PyRef::steal(wrapDispatch(object, *apartment, reinterpret_cast<PyTypeObject*>(type.get())));
    if (!wrapper) return nullptr;
    PyRef none = PyRef::steal(PyTuple_New(0));
    if (!none || Py_TYPE(wrapper.get())->tp_init(wrapper.get(), none.get(), nullptr) < 0) return nullptr;
    if (!connectEvents(reinterpret_cast<ObjectObject*>(wrapper.get()))) return nullptr;
    return wrapper.release();
}

// pump(timeout=0.0): runs the thread's pending events, waiting up to timeout seconds for one.
PyObject* pump(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"timeout", nullptr};
    double timeout = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|d:pump", const_cast<char**>(names), &timeout)) return nullptr;
    if (!(timeout >= 0) || !std::isfinite(timeout)) {
        PyErr_SetString(PyExc_ValueError, "pump(): timeout must be a finite number of seconds, 0 or more");
        return nullptr;
    }
    const ApartmentRef* apartment = currentApartment();
    if (!apartment) return nullptr;
    {
        GilReleased unlocked;
        if (timeout > 0) {
            pollfd fd{RtEventQueueFd(RtCurrentThreadToken()), POLLIN, 0};
            if (fd.fd >= 0) poll(&fd, 1, static_cast<int>(std::min(timeout * 1000.0, 2147483647.0)));
        }
        RtProcessPendingEvents();
    }
    (*apartment)->releasePending();
    if (PyErr_Occurred()) return nullptr;
    return finishCall(Py_NewRef(Py_None));
}

PyObject* setDirect(PyObject*, PyObject* enabled) {
    const int on = PyObject_IsTrue(enabled);
    if (on < 0) return nullptr;
    return PyBool_FromLong(setDirectCalls(on != 0));
}

PyMethodDef kFunctions[] = {
    {"Dispatch", dispatch, METH_O,
     PyDoc_STR("Dispatch(progid_or_clsid_or_object) -> Object\n\nCreates the class (CoCreateInstance) and wraps its "
               "IDispatch.")},
    {"DispatchWithEvents", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(dispatchWithEvents)),
     METH_FASTCALL,
     PyDoc_STR("DispatchWithEvents(progid_or_clsid, HandlerClass) -> Object\n\nCreates the class and advises a sink "
               "for its default source interface: each event\nEvent calls the object's OnEvent method, which the "
               "handler class defines. The object\nreturned is an instance of a class derived from HandlerClass and "
               "Object.")},
    {"pump", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(pump)), METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("pump(timeout=0.0)\n\nRuns the calling thread's pending events, after waiting up to timeout seconds "
               "for one.")},
    {"_set_direct_calls", setDirect, METH_O,
     PyDoc_STR("_set_direct_calls(enabled) -> bool\n\nFor tests: members without arguments go through the vtable "
               "(True, the default) or through\nInvoke like every other call. Returns the former setting.")},
    {"describe_class", describeClass, METH_O,
     PyDoc_STR("describe_class(progid_or_clsid) -> dict\n\nThe class's interfaces and members from its type "
               "information.")},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "automation._automation",
    PyDoc_STR("Automation objects from Python, late-bound through IDispatch."),
    -1,
    kFunctions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace pyauto

PyMODINIT_FUNC PyInit__automation() {
    using namespace pyauto;
    if (!initDates() || !initDecimal()) return nullptr;
    chainInterruptHandler();
    PyRef module = PyRef::steal(PyModule_Create(&kModule));
    if (!module) return nullptr;
    if (!addErrorType(module.get()) || !addNullType(module.get()) || !addVariantType(module.get()) ||
        !addObjectType(module.get()) || !addMemberType(module.get()) || !addEnumeratorType(module.get()) ||
        !addHresultConstants(module.get()))
        return nullptr;
    return module.release();
}
