// The automation module: its types, Dispatch, DispatchWithEvents, WithEvents, marshal and pump.
// Multi-phase initialisation: each import (each interpreter's, and a second one after
// sys.modules forgot the first) makes a module instance with its own state and types.
#include <poll.h>

#include <cmath>
#include <string>

#include "abi_holders.hpp"
#include "apartment.hpp"
#include "autort/com.h"
#include "autort/events.h"
#include "constants.hpp"
#include "decimal_value.hpp"
#include "enumerator_type.hpp"
#include "error_type.hpp"
#include "event_sink.hpp"
#include "hresult_names.hpp"
#include "interrupts.hpp"
#include "invoke.hpp"
#include "marshaled_type.hpp"
#include "member_type.hpp"
#include "module_state.hpp"
#include "null_type.hpp"
#include "object_type.hpp"
#include "ole_date.hpp"
#include "text.hpp"
#include "type_description.hpp"
#include "variant_type.hpp"

namespace pyauto {

// Holds only from the exec phase on: before that PyModule_GetState gives null, and this reference
// would be bound to it.
ModuleState& stateOf(PyObject* module) { return *static_cast<ModuleState*>(PyModule_GetState(module)); }

// Finds the module instance behind a type, looking at the type itself and then at its bases in
// method resolution order. For a class made by classWithEvents from a handler H and Object, the
// order begins with the made class and H, which belong to no extension module, and the search ends
// at Object. Null comes with TypeError set.
ModuleState* stateOfType(PyTypeObject* type) {
    PyObject* mro = type->tp_mro;
    const Py_ssize_t n = mro ? PyTuple_GET_SIZE(mro) : 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        // Only heap types carry a module reference; static types such as object are passed over.
        if (!(base->tp_flags & Py_TPFLAGS_HEAPTYPE)) continue;
        PyObject* module = PyType_GetModule(base);
        if (!module) {
            // PyType_GetModule raises TypeError for a class without a module. That is expected for
            // classes written in Python, so the error is dropped before the next base is tried.
            PyErr_Clear();
            continue;
        }
        // The definition is one static object for all instances of the module, so its address
        // tells this module's types from those of other extensions, whichever instance made them.
        if (PyModule_GetDef(module) == &moduleDef) return &stateOf(module);
    }
    PyErr_Format(PyExc_TypeError, "%s is no type of the automation module", type->tp_name);
    return nullptr;
}

namespace {

// A new reference to the IDispatch of what `target` names: a ProgID, a "{CLSID}", or an object.
IDispatch* dispatchOf(ModuleState& state, PyObject* target, const char* function) {
    if (isObject(state, target)) {
        auto* o = reinterpret_cast<ObjectObject*>(target);
        if (!checkUsable(o, function)) return nullptr;
        // The wrapper keeps its own reference; this one is the caller's, just as with the new
        // object from CoCreateInstance below.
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
        raiseHresult(state, CO_E_CLASSSTRING, context.c_str());
        return nullptr;
    }
    CLSID clsid{};
    IDispatch* object = nullptr;
    HRESULT hr;
    {
        // Nothing in this block touches a Python object: name is already a BSTR copy. The block
        // ends before raiseHresult, which needs the interpreter lock again.
        GilReleased unlocked;  // the registry is read and the server library loaded
        // A leading brace selects the CLSID reading; any other text, the empty string included, is
        // looked up as a ProgID.
        hr = (name && name[0] == u'{') ? CLSIDFromString(name, &clsid) : CLSIDFromProgID(name, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
    }
    SysFreeString(name);
    // A success code with a null object also counts as a failure. It is reported as E_NOINTERFACE,
    // since hr itself then holds no error to raise.
    if (FAILED(hr) || !object) {
        raiseHresult(state, FAILED(hr) ? hr : E_NOINTERFACE, context.c_str());
        return nullptr;
    }
    return object;
}

PyObject* dispatch(PyObject* module, PyObject* target) {
    ModuleState& state = stateOf(module);
    const ApartmentRef* apartment = currentApartment(state);
    if (!apartment) return nullptr;
    // Only an exact Object is handed back as it is. An instance of a derived class, such as
    // DispatchWithEvents returns, goes on to dispatchOf, and its IDispatch is wrapped as a plain
    // Object.
    if (isObject(state, target) && Py_IS_TYPE(target, state.objectType)) {
        if (!checkUsable(reinterpret_cast<ObjectObject*>(target), "Dispatch")) return nullptr;
        return Py_NewRef(target);
    }
    IDispatch* object = dispatchOf(state, target, "Dispatch");
    // The reference from dispatchOf goes along with the call to wrapDispatch; it is not released
    // here.
    return object ? wrapDispatch(state, object, *apartment) : nullptr;
}

// The class that a handler class and `base` make together, one per handler class and module.
PyObject* classWithEvents(ModuleState& state, PyObject* handler, PyTypeObject* base, const char* function) {
    // The base is part of the key because one handler class may serve both DispatchWithEvents and
    // WithEvents, which need two different classes. The dictionary holds strong references, so the
    // handler class and the class made from it stay alive until the module's state is cleared.
    PyRef key = PyRef::steal(PyTuple_Pack(2, handler, reinterpret_cast<PyObject*>(base)));
    if (!key) return nullptr;
    if (PyObject* known = PyDict_GetItemWithError(state.handlerClasses, key.get())) return Py_NewRef(known);
    // A null from the look-up means either no entry or a failed one. An unhashable handler, such
    // as a list, leaves here with Python's own TypeError, before the type check below.
    if (PyErr_Occurred()) return nullptr;
    if (!PyType_Check(handler)) {
        PyErr_Format(PyExc_TypeError, "%s() takes a handler class, not %s", function, Py_TYPE(handler)->tp_name);
        return nullptr;
    }
    PyRef name = PyRef::steal(PyObject_GetAttrString(handler, "__name__"));
    if (!name) return nullptr;
    // The handler comes first, so its attributes and methods hide those of the base with the same
    // name.
    PyRef bases = PyRef::steal(PyTuple_Pack(2, handler, reinterpret_cast<PyObject*>(base)));
    PyRef dict = PyRef::steal(PyDict_New());
    if (!bases || !dict) return nullptr;
    // Without this entry type() would take the module name from the calling frame. A handler class
    // that has no __module__ is accepted, and the error from the failed look-up is cleared.
    PyRef module = PyRef::steal(PyObject_GetAttrString(handler, "__module__"));
    if (module && PyDict_SetItemString(dict.get(), "__module__", module.get()) < 0) return nullptr;
    PyErr_Clear();
    // Without a docstring of the handler's, help() shows the object's members as for any object.
    PyRef doc = PyRef::steal(PyObject_GetAttrString(handler, "__doc__"));
    // Docstrings are not inherited through the class dictionary: a class without one has None
    // there. The base's entry is a borrowed reference, which PyDict_SetItemString does not take
    // over.
    PyObject* baseDoc = doc && doc.get() == Py_None ? PyDict_GetItemString(base->tp_dict, "__doc__") : nullptr;
    if (baseDoc && PyDict_SetItemString(dict.get(), "__doc__", baseDoc) < 0) return nullptr;
    PyErr_Clear();
    // Calling type lets Python choose the most derived metaclass of the two bases; it raises
    // TypeError when their metaclasses conflict.
    PyRef made = PyRef::steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PyType_Type), name.get(),
                                                           bases.get(), dict.get(), nullptr));
    if (!made || PyDict_SetItem(state.handlerClasses, key.get(), made.get()) < 0) return nullptr;
    return made.release();
}

// Runs the handler class's __init__ on a new instance of the class made from it.
bool initHandler(PyObject* instance) {
    // The slot is called directly with an empty argument tuple, so a handler class whose __init__
    // requires arguments fails here with TypeError.
    PyRef none = PyRef::steal(PyTuple_New(0));
    return none && Py_TYPE(instance)->tp_init(instance, none.get(), nullptr) >= 0;
}

PyObject* dispatchWithEvents(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "DispatchWithEvents(target, handler_class) takes two arguments");
        return nullptr;
    }
    ModuleState& state = stateOf(module);
    const ApartmentRef* apartment = currentApartment(state);
    if (!apartment) return nullptr;
    // The class is made before the object, so an unsuitable handler class is refused before any
    // server is loaded.
    PyRef type = PyRef::steal(classWithEvents(state, args[1], state.objectType, "DispatchWithEvents"));
    if (!type) return nullptr;
    IDispatch* object = dispatchOf(state, args[0], "DispatchWithEvents");
    if (!object) return nullptr;
    PyRef wrapper =
        PyRef::steal(wrapDispatch(state, object, *apartment, reinterpret_cast<PyTypeObject*>(type.get())));
    // __init__ runs before the events are connected, so the first event finds the attributes that
    // it sets. On any failure from here on, dropping the wrapper is the only clean-up.
    if (!wrapper || !initHandler(wrapper.get())) return nullptr;
    auto* self = reinterpret_cast<ObjectObject*>(wrapper.get());
    // The wrapper owns the link to its own events. A null link means that connecting failed, and
    // the wrapper is then dropped instead of returned.
    self->events = connectEvents(state, self->dispatch, wrapper.get(), *apartment, "DispatchWithEvents");
    return self->events ? wrapper.release() : nullptr;
}

// WithEvents(obj, HandlerClass): the events of an object already held go to a new instance of
// the handler class, which is not the object (as the Windows client's WithEvents).
PyObject* withEvents(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "WithEvents(obj, handler_class) takes two arguments");
        return nullptr;
    }
    ModuleState& state = stateOf(module);
    if (!currentApartment(state)) return nullptr;
    PyRef type = PyRef::steal(classWithEvents(state, args[1], state.eventsType, "WithEvents"));
    if (!type) return nullptr;
    IDispatch* object = dispatchOf(state, args[0], "WithEvents");
    if (!object) return nullptr;
    // Takes over the reference from dispatchOf, so that every return below releases it.
    ComRef<IDispatch> source = ComRef<IDispatch>::attach(object);
    auto* owner = isObject(state, args[0]) ? reinterpret_cast<ObjectObject*>(args[0]) : nullptr;
    // An object already wrapped keeps the apartment recorded in its wrapper; one created just now
    // belongs to the calling thread's. The dereference relies on the test of currentApartment
    // above.
    const ApartmentRef& apartment = owner ? owner->apartment : *currentApartment(state);
    PyRef handler = PyRef::steal(newEventsObject(state, reinterpret_cast<PyTypeObject*>(type.get()), apartment));
    if (!handler || !initHandler(handler.get())) return nullptr;
    std::unique_ptr<EventLink> link = connectEvents(state, source.get(), handler.get(), apartment, "WithEvents");
    if (!link) return nullptr;
    // The link is handed over only after __init__ and the connection have both succeeded; from
    // then on the handler owns it.
    setEventsLink(handler.get(), std::move(link));
    return handler.release();
}

// pump(timeout=0.0): runs the thread's pending events, waiting up to timeout seconds for one.
PyObject* pump(PyObject* module, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"timeout", nullptr};
    double timeout = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|d:pump", const_cast<char**>(names), &timeout)) return nullptr;
    // Written as a negation because every comparison with NaN is false, so NaN is refused along
    // with negative numbers; isfinite then refuses infinity.
    if (!(timeout >= 0) || !std::isfinite(timeout)) {
        PyErr_SetString(PyExc_ValueError, "pump(): timeout must be a finite number of seconds, 0 or more");
        return nullptr;
    }
    const ApartmentRef* apartment = currentApartment(stateOf(module));
    if (!apartment) return nullptr;
    {
        // Other Python threads can run during the wait, which may be long.
        GilReleased unlocked;
        if (timeout > 0) {
            pollfd fd{RtEventQueueFd(RtCurrentThreadToken()), POLLIN, 0};
            // poll takes whole milliseconds in an int. A timeout of 0.25 gives 250, while 3000000
            // seconds would be 3000000000 and is cut to 2147483647, about 24.8 days. Less than a
            // millisecond becomes 0 and does not wait. The result is ignored: after an event, a
            // timeout or a signal alike, the pending events are run next.
            if (fd.fd >= 0) poll(&fd, 1, static_cast<int>(std::min(timeout * 1000.0, 2147483647.0)));
        }
        RtProcessPendingEvents();
    }
    (*apartment)->releasePending();
    // An exception left set by the work above must be reported as a failure: returning a value
    // with an error set makes Python raise SystemError.
    if (PyErr_Occurred()) return nullptr;
    return finishCall(Py_NewRef(Py_None));
}

PyObject* setDirect(PyObject*, PyObject* enabled) {
    // Any object is accepted by its truth value; -1 means that finding it raised an exception.
    const int on = PyObject_IsTrue(enabled);
    if (on < 0) return nullptr;
    return PyBool_FromLong(setDirectCalls(on != 0));
}

// The flags tell Python which signature each function really has, so flag and function must change
// together: METH_FASTCALL passes an array and a count, METH_O the single argument. The cast by way
// of void (*)(void) only quiets the compiler about the differing types. The null entry ends the
// table.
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
    {"WithEvents", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(withEvents)), METH_FASTCALL,
     PyDoc_STR("WithEvents(obj, HandlerClass) -> handler\n\nAdvises a sink for the default source interface of an "
               "object already held (or of a\nnew one, given a ProgID): each event Event calls handler.OnEvent. The "
               "handler is a\nnew instance of a class derived from HandlerClass, not the object; the events\nflow "
               "while it lives, until handler.close().")},
    {"marshal", marshalObject, METH_O,
     PyDoc_STR("marshal(obj) -> Marshaled\n\nRegisters obj in the runtime's global interface table, on obj's thread. "
               "Another\nthread calls .get() on the result for a proxy of obj that works there; obj's own\nthread must "
               "serve the calls meanwhile (automation.pump(), or a call of its own).")},
    {"constants", constants, METH_O,
     PyDoc_STR("constants(obj_or_progid) -> namespace\n\nThe constants of the type library that describes the "
               "object (or the registered class):\nc = automation.constants(cn); c.SQLVarchar == 12; each "
               "enumeration also as an IntEnum\n(c.SQLDataTypes.SQLVarchar, c.SQLDataTypes(12).name).")},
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

// What a module instance keeps of Python's and its own objects, for the collector: the types
// refer back to the module, so module and types form a cycle that only the collector ends.
int moduleTraverse(PyObject* module, visitproc visit, void* arg) {
    ModuleState* s = static_cast<ModuleState*>(PyModule_GetState(module));
    // The state does not exist until Python allocates it for the exec phase, and the collector may
    // come by earlier.
    if (!s) return 0;
    // These are the same twelve fields that moduleClear empties, and the two lists must stay in
    // step. A reference left out here looks to the collector like one held from outside, and the
    // cycle through it would not be freed.
    Py_VISIT(s->errorType);
    Py_VISIT(s->nullType);
    Py_VISIT(s->variantType);
    Py_VISIT(s->objectType);
    Py_VISIT(s->memberType);
    Py_VISIT(s->enumeratorType);
    Py_VISIT(s->eventsType);
    Py_VISIT(s->marshaledType);
    Py_VISIT(s->null);
    Py_VISIT(s->decimal);
    Py_VISIT(s->asTuple);
    Py_VISIT(s->handlerClasses);
    return 0;
}

int moduleClear(PyObject* module) {
    ModuleState* s = static_cast<ModuleState*>(PyModule_GetState(module));
    if (!s) return 0;
    // Py_CLEAR empties each field before it releases the object, so code run by the release sees
    // null, and a second pass, as from moduleFree, does nothing.
    Py_CLEAR(s->errorType);
    Py_CLEAR(s->nullType);
    Py_CLEAR(s->variantType);
    Py_CLEAR(s->objectType);
    Py_CLEAR(s->memberType);
    Py_CLEAR(s->enumeratorType);
    Py_CLEAR(s->eventsType);
    Py_CLEAR(s->marshaledType);
    Py_CLEAR(s->null);
    Py_CLEAR(s->decimal);
    Py_CLEAR(s->asTuple);
    Py_CLEAR(s->handlerClasses);
    return 0;
}

void moduleFree(void* module) {
    // The collector may not have cleared the module before it is freed, so the references are
    // dropped here first and the tables only afterwards.
    moduleClear(static_cast<PyObject*>(module));
    ModuleState* s = static_cast<ModuleState*>(PyModule_GetState(static_cast<PyObject*>(module)));
    if (!s) return;
    delete s->tables;  // the objects that shared the tables have gone: their types kept the module alive
    s->tables = nullptr;
}

// Fills the state of a new module instance. A return of -1 with an exception set makes the import
// fail; Python then drops the module, and moduleFree disposes of whatever was already made, since
// the state starts out zeroed and unset fields are null.
int moduleExec(PyObject* module) {
    ModuleState& state = stateOf(module);
    // The nothrow form gives null on failure, which becomes MemoryError below; a C++ exception
    // must not pass through Python's C code.
    state.tables = new (std::nothrow) MemberTables;
    state.handlerClasses = PyDict_New();
    if (!state.tables || !state.handlerClasses) {
        PyErr_NoMemory();
        return -1;
    }
    if (!initDates() || !initDecimal(state)) return -1;
    // The chain stops at the first failure, so the exception that step set is the one the import
    // reports.
    if (!addErrorType(module, state) || !addNullType(module, state) || !addVariantType(module, state) ||
        !addObjectType(module, state) || !addMemberType(module, state) || !addEnumeratorType(module, state) ||
        !addEventsType(module, state) || !addMarshaledType(module, state) || !addHresultConstants(module))
        return -1;
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) chainInterruptHandler();  // signals reach it only
    return 0;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(moduleExec)},
#if PY_VERSION_HEX >= 0x030C0000
    // Subinterpreters that share the main interpreter's lock; the module keeps no state of its own
    // outside its instance, but the datetime capsule and the runtime's apartments are per process.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_SUPPORTED},
#endif
    {0, nullptr},
};

}  // namespace

// The size asks Python for a separate state block per module instance, which is what keeps two
// imports apart. The traverse, clear and free functions work on that block.
PyModuleDef moduleDef = {
    PyModuleDef_HEAD_INIT,
    "automation._automation",
    PyDoc_STR("Automation objects from Python, late-bound through IDispatch."),
    sizeof(ModuleState),
    kFunctions,
    kSlots,
    moduleTraverse,
    moduleClear,
    moduleFree,
};

}  // namespace pyauto

// Returns the definition, not a module: Python then creates the module itself and runs the exec
// slot, once for each instance.
PyMODINIT_FUNC PyInit__automation() { return PyModuleDef_Init(&pyauto::moduleDef); }
