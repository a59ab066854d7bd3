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
    IEnumVARIANT* items;  // owned
    ApartmentRef apartment;
};

PyTypeObject EnumeratorType = staticType("automation.Enumerator", sizeof(EnumeratorObject));

EnumeratorObject* asEnumerator(PyObject* o) { return reinterpret_cast<EnumeratorObject*>(o); }

void enumeratorDealloc(PyObject* o) {
    EnumeratorObject* self = asEnumerator(o);
    if (self->items) self->apartment->release(self->items);
    self->apartment.~ApartmentRef();
    PyObject_Free(o);
}

PyObject* enumeratorNext(PyObject* o) {
    EnumeratorObject* self = asEnumerator(o);
    if (!checkApartment(*self->apartment, "IEnumVARIANT::Next")) return nullptr;
    VariantValue item;
    ULONG fetched = 0;
    HRESULT hr;
    {
        GilReleased unlocked;
        hr = self->items->Next(1, item.put(), &fetched);
    }
    if (FAILED(hr)) return finishCall(raiseCallFailure(hr, self->items, IID_IEnumVARIANT, "IEnumVARIANT::Next"));
    if (callState.interrupt) return finishCall(nullptr);
    if (hr != S_OK || fetched == 0) return nullptr;  // StopIteration
    return fromVariant(item.get(), self->apartment);
}

}  // namespace

bool addEnumeratorType(PyObject* module) {
    EnumeratorType.tp_flags = Py_TPFLAGS_DEFAULT;
    EnumeratorType.tp_doc = PyDoc_STR("An iterator over an Automation collection (IEnumVARIANT).");
    EnumeratorType.tp_dealloc = enumeratorDealloc;
    EnumeratorType.tp_iter = PyObject_SelfIter;
    EnumeratorType.tp_iternext = enumeratorNext;
    return addType(module, "Enumerator", EnumeratorType);
}

PyObject* newEnumerator(PyObject* source, const ApartmentRef& apartment) {
    IUnknown* unknown = nullptr;
    if (isObject(source)) unknown = reinterpret_cast<ObjectObject*>(source)->dispatch;
    else if (isVariantBox(source) && (boxedValue(source).vt == VT_UNKNOWN || boxedValue(source).vt == VT_DISPATCH))
        unknown = boxedValue(source).punkVal;
    ComRef<IEnumVARIANT> items;
    if (unknown) unknown->QueryInterface(IID_IEnumVARIANT, items.putVoid());
    if (!items) {
        PyErr_SetString(PyExc_TypeError, "_NewEnum did not return an enumerator (IEnumVARIANT)");
        return nullptr;
    }
    EnumeratorObject* self = PyObject_New(EnumeratorObject, &EnumeratorType);
    if (!self) return nullptr;
    new (&self->apartment) ApartmentRef(apartment);
    self->items = items.detach();
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace pyauto
