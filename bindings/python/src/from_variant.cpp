/*
 * Converts a VARIANT into a new Python object, or returns null with a Python error set. Control
 * enters at fromVariant, which sorts out arrays and references first and hands what is left to
 * scalar, the lookup in a table of small converters indexed by VARTYPE. Arrays send their elements
 * through that same table, or back to fromVariant when the elements are VARIANTs themselves, so
 * nesting may go to any depth. The ModuleState and the apartment are passed down all the way
 * because wrapping an object needs both.
 */
#include "from_variant.hpp"

#include <cstring>
#include <vector>

#include "abi_holders.hpp"
#include "decimal_value.hpp"
#include "error_type.hpp"
#include "module_state.hpp"
#include "null_type.hpp"
#include "object_type.hpp"
#include "ole_date.hpp"
#include "text.hpp"
#include "variant_type.hpp"

#include "autort/safearray.h"

namespace pyauto {

namespace {

using FromVariant = PyObject* (*)(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment);

PyObject* none(ModuleState&, const VARIANT&, const ApartmentRef&) { Py_RETURN_NONE; }
// Hands out a new reference to the one object held in the module state, so that VT_NULL stays
// distinct from the None of VT_EMPTY.
PyObject* null(ModuleState& state, const VARIANT&, const ApartmentRef&) { return Py_NewRef(state.null); }
PyObject* i1(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromLong(v.cVal); }
PyObject* i2(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromLong(v.iVal); }
PyObject* i4(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromLong(v.lVal); }
PyObject* i8(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromLongLong(v.llVal); }
PyObject* ui1(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromUnsignedLong(v.bVal); }
PyObject* ui2(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromUnsignedLong(v.uiVal); }
PyObject* ui4(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromUnsignedLong(v.ulVal); }
PyObject* ui8(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromUnsignedLongLong(v.ullVal); }
PyObject* int32(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromLong(v.intVal); }
PyObject* uint32(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromUnsignedLong(v.uintVal); }
// The cast to unsigned keeps error codes positive in Python: DISP_E_PARAMNOTFOUND, 0x80020004,
// gives 2147614724 and not a negative number.
PyObject* scode(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyLong_FromUnsignedLong(static_cast<uint32_t>(v.scode)); }
PyObject* r4(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyFloat_FromDouble(v.fltVal); }
PyObject* r8(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyFloat_FromDouble(v.dblVal); }
// Compares with VARIANT_FALSE (0) and not with VARIANT_TRUE (-1), so a server that stores 1 for
// true still yields True.
PyObject* boolean(ModuleState&, const VARIANT& v, const ApartmentRef&) { return PyBool_FromLong(v.boolVal != VARIANT_FALSE); }
PyObject* text(ModuleState&, const VARIANT& v, const ApartmentRef&) { return strFromBstr(v.bstrVal); }
PyObject* date(ModuleState&, const VARIANT& v, const ApartmentRef&) { return dateToPython(v.date); }
PyObject* currency(ModuleState& state, const VARIANT& v, const ApartmentRef&) { return currencyToPython(state, v.cyVal); }
PyObject* decimal(ModuleState& state, const VARIANT& v, const ApartmentRef&) { return decimalToPython(state, v.decVal); }

PyObject* dispatch(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment) {
    if (!v.pdispVal) Py_RETURN_NONE;
    // The VARIANT keeps its own reference; the one added here goes to wrapDispatch, just as
    // unknown passes on the one it got from QueryInterface.
    v.pdispVal->AddRef();
    return wrapDispatch(state, v.pdispVal, apartment);
}

// An object that answers IDispatch is wrapped; any other stays a Variant.
PyObject* unknown(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment) {
    if (!v.punkVal) Py_RETURN_NONE;
    IDispatch* d = nullptr;
    if (SUCCEEDED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d)
        return wrapDispatch(state, d, apartment);
    return boxVariant(state, v);
}

// Indexed by VARTYPE; a kind without an entry comes back as an automation.Variant.
constexpr FromVariant kTable[] = {
    none,      // VT_EMPTY
    null,      // VT_NULL
    i2,        // VT_I2
    i4,        // VT_I4
    r4,        // VT_R4
    r8,        // VT_R8
    currency,  // VT_CY
    date,      // VT_DATE
    text,      // VT_BSTR
    dispatch,  // VT_DISPATCH
    scode,     // VT_ERROR
    boolean,   // VT_BOOL
    nullptr,   // VT_VARIANT: only by reference, handled before the table
    unknown,   // VT_UNKNOWN
    decimal,   // VT_DECIMAL
    nullptr,   // 15
    i1,        // VT_I1
    ui1,       // VT_UI1
    ui2,       // VT_UI2
    ui4,       // VT_UI4
    i8,        // VT_I8
    ui8,       // VT_UI8
    int32,     // VT_INT
    uint32,    // VT_UINT
};

PyObject* scalar(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment) {
    // The table ends at VT_UINT (23), so the bound must be tested before the entry is read; a null
    // entry inside it, such as 15, is boxed too.
    if (v.vt < sizeof kTable / sizeof kTable[0] && kTable[v.vt]) return kTable[v.vt](state, v, apartment);
    return boxVariant(state, v);
}

// One element of an array as a borrowed VARIANT view.
PyObject* element(ModuleState& state, const void* at, VARTYPE vt, UINT size, const ApartmentRef& apartment) {
    // Such an element carries its own type and may itself be an array or a reference, so it needs
    // the full conversion and not just the table.
    if (vt == VT_VARIANT) return fromVariant(state, *static_cast<const VARIANT*>(at), apartment);
    // The view shares any string or interface pointer with the array, which still owns it, so it
    // must not be cleared here.
    VARIANT view;
    VariantInit(&view);
    if (vt == VT_DECIMAL) std::memcpy(&view.decVal, at, sizeof(DECIMAL));
    else std::memcpy(&view.llVal, at, size < 16 ? size : 16);
    // Set after the copy because a DECIMAL overlays the whole VARIANT, its first two bytes lying
    // where vt is.
    view.vt = vt;
    return scalar(state, view, apartment);
}

// Nested tuples, the first dimension outermost; SAFEARRAY(UI1) of one dimension is bytes.
PyObject* array(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment) {
    SAFEARRAY* sa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
    // Drops the array and by-reference flags to leave the element type: 0x2011 becomes 0x11,
    // VT_UI1.
    const VARTYPE vt = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    // A null array gives an empty tuple whatever its element type, so for VT_UI1 too it is not
    // empty bytes.
    if (!sa) return PyTuple_New(0);
    const UINT dims = SafeArrayGetDim(sa);
    const UINT size = SafeArrayGetElemsize(sa);
    void* data = nullptr;
    if (dims == 0 || FAILED(SafeArrayAccessData(sa, &data))) return raiseHresult(state, E_INVALIDARG, "SAFEARRAY");
    // Ends the access on every return below, including those on errors; an array left locked could
    // not be destroyed by its owner.
    struct Unaccess {
        SAFEARRAY* sa;
        ~Unaccess() { SafeArrayUnaccessData(sa); }
    } unaccess{sa};
    // Element counts by dimension, leftmost first (rgsabound holds them rightmost first).
    std::vector<size_t> counts(dims);
    for (UINT d = 0; d < dims; ++d) counts[d] = sa->rgsabound[dims - 1 - d].cElements;
    if (dims == 1 && vt == VT_UI1)
        return PyBytes_FromStringAndSize(static_cast<const char*>(data), static_cast<Py_ssize_t>(counts[0]));
    // Elements lie with the leftmost index varying fastest.
    std::vector<size_t> strides(dims, 1);
    // A stride counts elements, not bytes. With counts {2, 3} the strides are {1, 2}, so index
    // [1][2] is element 1 * 1 + 2 * 2 = 5.
    for (UINT d = 1; d < dims; ++d) strides[d] = strides[d - 1] * counts[d - 1];
    // Builds the tuple for dimension d, with offset the sum of index times stride over the
    // dimensions outside it. The lambda receives itself as a parameter in order to recurse; only
    // the innermost dimension reads data, where the offset is scaled by the element size.
    auto build = [&](auto& self, UINT d, size_t offset) -> PyObject* {
        PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(counts[d])));
        if (!tuple) return nullptr;
        for (size_t i = 0; i < counts[d]; ++i) {
            size_t at = offset + i * strides[d];
            PyObject* item = d + 1 == dims ? element(state, static_cast<const char*>(data) + at * size, vt, size, apartment)
                                           : self(self, d + 1, at);
            // The partly filled tuple is dropped with the items it already holds; its unset slots
            // are null, which tuple deallocation accepts.
            if (!item) return nullptr;
            PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
        }
        return tuple.release();
    };
    return build(build, 0, 0);
}

}  // namespace

PyObject* fromVariant(ModuleState& state, const VARIANT& v, const ApartmentRef& apartment) {
    // Tested before VT_BYREF because an array passed by reference has both flags, and array
    // follows that pointer itself.
    if (v.vt & VT_ARRAY) return array(state, v, apartment);
    if (v.vt & VT_BYREF) {
        if (v.vt == (VT_BYREF | VT_VARIANT)) {
            if (!v.pvarVal) Py_RETURN_NONE;
            // Reads the inner VARIANT in place, without a copy; it may hold an array or an object,
            // hence the full conversion again.
            return fromVariant(state, *v.pvarVal, apartment);
        }
        VariantValue plain;
        // Copies the value a typed reference points at and removes VT_BYREF, so VT_BYREF | VT_I4
        // comes back as VT_I4 and the call below ends in scalar.
        HRESULT hr = VariantCopyInd(&plain.get(), &v);
        if (FAILED(hr)) return raiseHresult(state, hr, "VariantCopyInd");
        return fromVariant(state, plain.get(), apartment);
    }
    return scalar(state, v, apartment);
}

}  // namespace pyauto
