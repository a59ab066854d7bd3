/*
 * Delivers a COM object's events to methods of a Python handler. connectEvents finds the object's
 * default source interface, makes an EventSink for it and advises the sink at the matching
 * connection point. A fired event then arrives in EventSink::Invoke, which calls the handler's
 * method by name and sends its answer back. newEventsObject comes first, as the sink needs the
 * handler, and setEventsLink then gives the handler its link. The handler owns the link, the sink
 * refers back weakly, and close() or dealloc undoes the connection.
 */
#include "event_sink.hpp"

#include <structmember.h>

#include <atomic>
#include <new>
#include <string>
#include <unordered_map>

#include "abi_holders.hpp"
#include "autort/classinfo.h"
#include "autort/oleauto.h"
#include "error_type.hpp"
#include "from_variant.hpp"
#include "module_state.hpp"
#include "text.hpp"
#include "to_variant.hpp"

namespace pyauto {

namespace {

// The IDispatch that the event source calls. Its lifetime follows the COM count, so it can outlive
// the handler for as long as the source keeps a reference.
class EventSink final : public IDispatch {
public:
    EventSink(ComRef<ITypeInfo> events, const IID& source, PyRef target, ApartmentRef apartment, PyRef module)
        : events_(std::move(events)),
          source_(source),
          target_(std::move(target)),
          apartment_(std::move(apartment)),
          module_(std::move(module)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The source may ask for the event interface by its own IID; it gets the same pointer, as
        // the events come through Invoke.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != source_) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            if (Py_IsInitialized()) {
                // The last release can come from a thread that does not hold the GIL, and the
                // destructor drops Python references.
                GilHeld gil;
                delete this;
            } else {
                // No interpreter to give the Python references back to.
                (void)target_.release();
                (void)module_.release();
                for (auto& entry : handlers_) (void)entry.second.release();
                delete this;
            }
        }
        return left;
    }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        events_->AddRef();
        *info = events_.get();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return DispGetIDsOfNames(events_.get(), names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override;

private:
    ~EventSink() = default;
    PyObject* handlerName(DISPID member);

    std::atomic<ULONG> refs_{1};
    ComRef<ITypeInfo> events_;
    IID source_;
    PyRef target_;  // a weak reference to the wrapper
    ApartmentRef apartment_;
    PyRef module_;  // the module instance whose types and state the sink uses, kept alive
    std::unordered_map<DISPID, PyRef> handlers_;  // "On" + the event's name
};

// "OnBeforeConnect" for BeforeConnect, as the source interface names it.
PyObject* EventSink::handlerName(DISPID member) {
    // Names are kept per DISPID, so a repeated event needs no look into the type information. The
    // pointer returned is borrowed from the map.
    auto hit = handlers_.find(member);
    if (hit != handlers_.end()) return hit->second.get();
    Bstr name;
    UINT count = 0;
    PyRef text;
    if (SUCCEEDED(events_->GetNames(member, name.put(), 1, &count)) && count == 1) {
        PyRef event = PyRef::steal(strFromBstr(name.get()));
        if (event) text = PyRef::steal(PyUnicode_FromFormat("On%U", event.get()));
    } else {
        // An event the type information does not name can still be handled: DISPID 7 calls
        // OnDispid7.
        text = PyRef::steal(PyUnicode_FromFormat("OnDispid%d", static_cast<int>(member)));
    }
    if (!text) return nullptr;
    PyObject* raw = text.release();
    // Interning may replace the object, so raw is what counts afterwards; the map then takes over
    // its reference.
    PyUnicode_InternInPlace(&raw);
    handlers_.emplace(member, PyRef::steal(raw));
    return raw;
}

HRESULT EventSink::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                          UINT*) {
    // A source may still fire after Python has shut down, when there is no handler left to call.
    if (!Py_IsInitialized()) return S_OK;
    GilHeld gil;
    ModuleState& state = stateOf(module_.get());
    // PyWeakref_GetObject lends its result; the PyRef keeps the handler alive while its method
    // runs.
    PyRef target = PyRef::borrow(PyWeakref_GetObject(target_.get()));
    if (!target || target.get() == Py_None) return S_OK;  // the handler has gone
    PyObject* name = handlerName(member);
    PyRef handler = PyRef::steal(name ? PyObject_GetAttr(target.get(), name) : nullptr);
    // An error other than AttributeError stays set. args and answer are then null in turn, and the
    // report at the end deals with it.
    if (!handler) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return S_OK;  // no handler for this event
        }
    }
    const UINT n = params ? params->cArgs : 0;
    PyRef args = PyRef::steal(handler ? PyTuple_New(n) : nullptr);
    for (UINT i = 0; args && i < n; ++i) {
        // DISPPARAMS holds the arguments last first: of three, the first is rgvarg[2].
        PyObject* value = fromVariant(state, params->rgvarg[n - 1 - i], apartment_);
        if (!value) args = PyRef();
        else PyTuple_SET_ITEM(args.get(), i, value);
    }
    PyRef answer = PyRef::steal(args ? PyObject_Call(handler.get(), args.get(), nullptr) : nullptr);
    // The handler's answer goes back through the by-reference arguments: one value for one,
    // a tuple of as many for several.
    UINT byRef = 0;
    for (UINT i = 0; i < n; ++i) byRef += (params->rgvarg[i].vt & VT_BYREF) != 0;
    const char* event = name ? PyUnicode_AsUTF8(name) : "event";
    // None leaves the by-reference arguments as the source passed them.
    if (answer && answer.get() != Py_None && byRef > 0) {
        // A single value is wrapped, not unpacked, so a string or tuple meant for one argument
        // arrives whole.
        PyRef values = byRef == 1 ? PyRef::steal(PyTuple_Pack(1, answer.get())) : PyRef::steal(PySequence_Tuple(answer.get()));
        if (values && static_cast<UINT>(PyTuple_GET_SIZE(values.get())) != byRef) {
            PyErr_Format(PyExc_TypeError, "%s returned %zd values for %u by-reference arguments", event,
                         PyTuple_GET_SIZE(values.get()), byRef);
            values = PyRef();
        }
        Py_ssize_t next = 0;
        for (UINT i = 0; values && i < n; ++i) {
            // Values are matched in call order: for (a, ByRef b, ByRef c) an answer of (1, 2)
            // stores 1 in b and 2 in c. When a store fails, those before it stay done.
            const VARIANT& arg = params->rgvarg[n - 1 - i];
            if (!(arg.vt & VT_BYREF)) continue;
            if (!storeByReference(state, PyTuple_GET_ITEM(values.get(), next++), arg,
                                  ArgumentPlace{event, static_cast<int>(i + 1), nullptr}))
                values = PyRef();
        }
        if (!values) answer = PyRef();
    } else if (answer && result && byRef == 0) {
        // result is filled when there is no by-reference argument, and None is converted as well.
        // It may come uninitialised, hence VariantInit and not VariantClear.
        VariantInit(result);
        if (!toVariant(state, answer.get(), *result, ArgumentPlace{event, 0, nullptr})) answer = PyRef();
    }
    if (answer) return S_OK;
    // The server hears of the failure; the traceback goes where Python sends unraisable ones.
    PyObject *type, *value, *trace;
    // The exception is taken out first because fillExcepInfo calls str() and clears the error
    // indicator; PyErr_Restore puts it back for the unraisable hook.
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (excep && value) fillExcepInfo(state, value, *excep);
    PyErr_Restore(type, value, trace);
    PyErr_WriteUnraisable(handler ? handler.get() : target.get());
    // DISP_E_EXCEPTION promises a filled EXCEPINFO, so without one the source gets E_FAIL.
    return excep ? DISP_E_EXCEPTION : E_FAIL;
}

// The object's default source interface, from its class information (or, without it, from the
// class of its type library whose default interface the object's is).
ComRef<ITypeInfo> sourceInterface(IDispatch* object) {
    ComRef<ITypeInfo> coclass;
    ComRef<IProvideClassInfo> provider;
    object->QueryInterface(IID_IProvideClassInfo, provider.putVoid());
    if (!provider || FAILED(provider->GetClassInfo(coclass.put()))) {
        coclass.reset();
        ComRef<ITypeInfo> own;
        ComRef<ITypeLib> lib;
        UINT index = 0;
        if (SUCCEEDED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, own.put())) && own &&
            SUCCEEDED(own->GetContainingTypeLib(lib.put(), &index))) {
            TypeAttr ownAttr(own.get());
            for (UINT i = 0; ownAttr && !coclass && i < lib->GetTypeInfoCount(); ++i) {
                TYPEKIND kind;
                ComRef<ITypeInfo> candidate;
                if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS ||
                    FAILED(lib->GetTypeInfo(i, candidate.put())))
                    continue;
                TypeAttr a(candidate.get());
                for (UINT k = 0; a && k < a->cImplTypes; ++k) {
                    INT flags = 0;
                    HREFTYPE ref = 0;
                    ComRef<ITypeInfo> iface;
                    // The flags must equal FDEFAULT, which leaves out the default source
                    // interface, as that is marked FSOURCE too.
                    if (SUCCEEDED(candidate->GetImplTypeFlags(k, &flags)) && flags == IMPLTYPEFLAG_FDEFAULT &&
                        SUCCEEDED(candidate->GetRefTypeOfImplType(k, &ref)) &&
                        SUCCEEDED(candidate->GetRefTypeInfo(ref, iface.put()))) {
                        TypeAttr ia(iface.get());
                        if (ia && ia->guid == ownAttr->guid) coclass = candidate;
                    }
                }
            }
        }
    }
    if (!coclass) return {};
    TypeAttr a(coclass.get());
    // Both flags are required: a class can list several source interfaces, and the default one is
    // wanted.
    for (UINT k = 0; a && k < a->cImplTypes; ++k) {
        INT flags = 0;
        HREFTYPE ref = 0;
        ComRef<ITypeInfo> iface;
        if (SUCCEEDED(coclass->GetImplTypeFlags(k, &flags)) && (flags & IMPLTYPEFLAG_FSOURCE) &&
            (flags & IMPLTYPEFLAG_FDEFAULT) && SUCCEEDED(coclass->GetRefTypeOfImplType(k, &ref)) &&
            SUCCEEDED(coclass->GetRefTypeInfo(ref, iface.put())))
            return iface;
    }
    return {};
}

}  // namespace

std::unique_ptr<EventLink> connectEvents(ModuleState& state, IDispatch* object, PyObject* handler,
                                         const ApartmentRef& apartment, const char* context) {
    ComRef<ITypeInfo> events = sourceInterface(object);
    if (!events) return raiseHresult(state, CONNECT_E_NOCONNECTION, context), nullptr;
    TypeAttr attr(events.get());
    if (!attr) return raiseHresult(state, E_UNEXPECTED, context), nullptr;
    const IID source = attr->guid;
    ComRef<IConnectionPointContainer> container;
    object->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
    if (!container) return raiseHresult(state, E_NOINTERFACE, "IConnectionPointContainer"), nullptr;
    ComRef<IConnectionPoint> point;
    if (HRESULT hr = container->FindConnectionPoint(source, point.put()); FAILED(hr))
        return raiseHresult(state, hr, "FindConnectionPoint"), nullptr;
    // A strong reference would close a ring from handler to link to sink and back, and the
    // handler's count would not reach zero.
    PyRef weak = PyRef::steal(PyWeakref_NewRef(handler, nullptr));
    if (!weak) return nullptr;
    // The module is found through a type it made. The sink keeps it alive, as Invoke gets its
    // state from there.
    PyRef module = PyRef::borrow(PyType_GetModule(state.objectType));
    if (!module) return nullptr;
    EventSink* sink = new (std::nothrow) EventSink(std::move(events), source, std::move(weak), apartment, std::move(module));
    if (!sink) return PyErr_NoMemory(), nullptr;
    // held takes over the sink's first reference, so a failed Advise gives it back on return.
    ComRef<IUnknown> held = ComRef<IUnknown>::attach(sink);
    DWORD cookie = 0;
    if (HRESULT hr = point->Advise(held.get(), &cookie); FAILED(hr)) return raiseHresult(state, hr, "Advise"), nullptr;
    auto link = std::make_unique<EventLink>();
    link->point = point.detach();
    link->sink = held.detach();
    link->cookie = cookie;
    return link;
}

void disconnectEvents(EventLink& link, const ApartmentRef& apartment) {
    // Unadvise is a call into the source, so it is made on the apartment's own thread while that
    // is alive. Otherwise it is skipped, and the references still go through the apartment's
    // release.
    if (link.point && apartment->onOwnThread() && apartment->alive()) link.point->Unadvise(link.cookie);
    apartment->release(link.point);
    apartment->release(link.sink);
    link.point = nullptr;
    link.sink = nullptr;
}

}  // namespace pyauto

namespace pyauto {

namespace {

struct EventsObject {
    PyObject_HEAD
    PyObject* weakrefs;
    ModuleState* state;
    ApartmentRef apartment;
    std::unique_ptr<EventLink> link;
};

EventsObject* asEvents(PyObject* o) { return reinterpret_cast<EventsObject*>(o); }

void closeLink(EventsObject* self) {
    if (self->link) disconnectEvents(*self->link, self->apartment);
    self->link.reset();
}

void eventsDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    EventsObject* self = asEvents(o);
    // Weak references are cleared before the disconnect, so an event fired during it finds the
    // handler gone and does not reach a dying object.
    if (self->weakrefs) PyObject_ClearWeakRefs(o);
    closeLink(self);
    self->link.~unique_ptr();
    self->apartment.~ApartmentRef();
    // type may be a Python class derived from Events, so its own tp_free is used; the reference
    // dropped last is the one tp_alloc took.
    type->tp_free(o);
    Py_DECREF(type);
}

PyObject* eventsNew(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "automation.Events objects are made by automation.WithEvents()");
    return nullptr;
}

PyObject* eventsClose(PyObject* o, PyObject*) {
    EventsObject* self = asEvents(o);
    // With no link left there is nothing to check, so a repeated close() succeeds. When the check
    // fails, the link stays in place and the caller gets the error.
    if (self->link && !checkApartment(*self->state, *self->apartment, "close")) return nullptr;
    closeLink(self);
    Py_RETURN_NONE;
}

PyMethodDef kEventsMethods[] = {
    {"close", eventsClose, METH_NOARGS, PyDoc_STR("Unadvises the sink: no more events reach this handler.")},
    {nullptr, nullptr, 0, nullptr},
};

// PyType_FromSpec takes the offset of the weak reference list from this member; PyWeakref_NewRef
// in connectEvents depends on it.
PyMemberDef kEventsMembers[] = {
    {"__weaklistoffset__", T_PYSSIZET, offsetof(EventsObject, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

bool addEventsType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR(
                        "The handler of an object's events, as automation.WithEvents(obj, HandlerClass) makes it:\n"
                        "an instance of a class derived from HandlerClass and this one. Each event Event calls its\n"
                        "OnEvent method while it lives, until close()."))},
        {Py_tp_new, reinterpret_cast<void*>(eventsNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(eventsDealloc)},
        {Py_tp_methods, kEventsMethods},
        {Py_tp_members, kEventsMembers},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation.Events", sizeof(EventsObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
    return addHeapType(module, spec, state.eventsType);
}

PyObject* newEventsObject(ModuleState& state, PyTypeObject* type, const ApartmentRef& apartment) {
    // tp_alloc zero-fills, so weakrefs starts null, and it does not go through eventsNew, which
    // refuses. The C++ members still have to be constructed in place.
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) return nullptr;
    EventsObject* self = asEvents(o);
    self->state = &state;
    new (&self->apartment) ApartmentRef(apartment);
    // Empty until setEventsLink. An object whose connection failed can be deallocated like that,
    // as closeLink skips a null link.
    new (&self->link) std::unique_ptr<EventLink>();
    return o;
}

void setEventsLink(PyObject* events, std::unique_ptr<EventLink> link) { asEvents(events)->link = std::move(link); }

}  // namespace pyauto
