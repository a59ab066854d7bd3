/*
 * Lets Python iterate over a COM collection. newEnumerator asks the value _NewEnum gave for
 * IEnumVARIANT and stores that reference in a new object; enumeratorNext then fetches one item per
 * step and converts it. addEnumeratorType has to register the type before newEnumerator can
 * allocate from it. The object carries its apartment to the end, for the check before a fetch, the
 * conversion of the item and the release of the interface.
 */
#include "enumerator_type.hpp"

#include <new>

#include "abi_holders.hpp"
#include "autort/enumvariant.h"
#include "error_type.hpp"
#include "from_variant.hpp"
#include "interrupts.hpp"
#include "object_type.hpp"
#include "variant_type.hpp"

namespace pyauto {

namespace {

struct EnumeratorObject {
    PyObject_HEAD
    ModuleState* state;
    IEnumVARIANT* items;  // owned
    ApartmentRef apartment;
};

EnumeratorObject* asEnumerator(PyObject* o) { return reinterpret_cast<EnumeratorObject*>(o); }

void enumeratorDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    EnumeratorObject* self = asEnumerator(o);
    // Released through the apartment, so this must come before the ApartmentRef is destroyed.
    if (self->items) self->apartment->release(self->items);
    self->apartment.~ApartmentRef();
    PyObject_Free(o);
    Py_DECREF(type);
}

PyObject* enumeratorNext(PyObject* o) {
    EnumeratorObject* self = asEnumerator(o);
    if (!checkApartment(*self->state, *self->apartment, "IEnumVARIANT::Next")) return nullptr;
    VariantValue item;
    ULONG fetched = 0;
    HRESULT hr;
    {
        // The server may run long or call back into Python, which needs the GIL, so it is not held
        // during Next.
        GilReleased unlocked;
        hr = self->items->Next(1, item.put(), &fetched);
    }
    if (FAILED(hr))
        return finishCall(raiseCallFailure(*self->state, hr, self->items, IID_IEnumVARIANT, "IEnumVARIANT::Next"));
    if (callState.interrupt) return finishCall(nullptr);
    // For tp_iternext, null with no exception set means the end. S_FALSE says that fewer items
    // came than the one asked for.
    if (hr != S_OK || fetched == 0) return nullptr;  // StopIteration
    return fromVariant(*self->state, item.get(), self->apartment);
}

}  // namespace

bool addEnumeratorType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR("An iterator over an Automation collection (IEnumVARIANT)."))},
        {Py_tp_dealloc, reinterpret_cast<void*>(enumeratorDealloc)},
        {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
        {Py_tp_iternext, reinterpret_cast<void*>(enumeratorNext)},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation.Enumerator", sizeof(EnumeratorObject), 0, Py_TPFLAGS_DEFAULT, slots};
    return addHeapType(module, spec, state.enumeratorType);
}

PyObject* newEnumerator(ModuleState& state, PyObject* source, const ApartmentRef& apartment) {
    IUnknown* unknown = nullptr;
    if (isObject(state, source)) unknown = reinterpret_cast<ObjectObject*>(source)->dispatch;
    else if (isVariantBox(state, source) &&
             (boxedValue(source).vt == VT_UNKNOWN || boxedValue(source).vt == VT_DISPATCH))
        unknown = boxedValue(source).punkVal;
    ComRef<IEnumVARIANT> items;
    if (unknown) unknown->QueryInterface(IID_IEnumVARIANT, items.putVoid());
    if (!items) {
        PyErr_SetString(PyExc_TypeError, "_NewEnum did not return an enumerator (IEnumVARIANT)");
        return nullptr;
    }
    EnumeratorObject* self = PyObject_New(EnumeratorObject, state.enumeratorType);
    if (!self) return nullptr;
    // PyObject_New runs no C++ constructors, so the member is built in place and enumeratorDealloc
    // destroys it by hand.
    new (&self->apartment) ApartmentRef(apartment);
    self->state = &state;
    self->items = items.detach();
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace pyauto
