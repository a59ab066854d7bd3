/*
 * Implements a Python type whose instances each own one VARIANT. Values enter from Python through
 * variantNew, which converts the object and then coerces it to the requested code, or from C++
 * through boxVariant, which copies. They leave through the value property, the repr or boxedValue.
 * The type object is kept in the module state, and the value property finds that state again
 * through the type's module, so addVariantType has to succeed before isVariantBox or boxVariant is
 * of use.
 */
#include "variant_type.hpp"

#include <string>

#include "abi_holders.hpp"
#include "apartment.hpp"
#include "error_type.hpp"
#include "from_variant.hpp"
#include "module_state.hpp"
#include "to_variant.hpp"

namespace pyauto {

namespace {

struct VariantObject {
    PyObject_HEAD
    VARIANT value;
};

struct Named {
    VARTYPE vt;
    const char* name;
};

// Serves three purposes: checking the constructor's code, naming types in texts, and exporting the
// module's constants. VT_ARRAY and VT_BYREF are flags, listed for the export; variantNew refuses
// them.
constexpr Named kNames[] = {
    {VT_EMPTY, "VT_EMPTY"}, {VT_NULL, "VT_NULL"},         {VT_I2, "VT_I2"},     {VT_I4, "VT_I4"},
    {VT_R4, "VT_R4"},       {VT_R8, "VT_R8"},             {VT_CY, "VT_CY"},     {VT_DATE, "VT_DATE"},
    {VT_BSTR, "VT_BSTR"},   {VT_DISPATCH, "VT_DISPATCH"}, {VT_ERROR, "VT_ERROR"}, {VT_BOOL, "VT_BOOL"},
    {VT_VARIANT, "VT_VARIANT"}, {VT_UNKNOWN, "VT_UNKNOWN"}, {VT_DECIMAL, "VT_DECIMAL"}, {VT_I1, "VT_I1"},
    {VT_UI1, "VT_UI1"},     {VT_UI2, "VT_UI2"},           {VT_UI4, "VT_UI4"},   {VT_I8, "VT_I8"},
    {VT_UI8, "VT_UI8"},     {VT_INT, "VT_INT"},           {VT_UINT, "VT_UINT"}, {VT_ARRAY, "VT_ARRAY"},
    {VT_BYREF, "VT_BYREF"},
};

VariantObject* asBox(PyObject* o) { return reinterpret_cast<VariantObject*>(o); }

// An instance of a heap type holds a reference to its type. The type is read before tp_free
// releases the object and given back only afterwards.
void variantDealloc(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    VariantClear(&asBox(o)->value);
    type->tp_free(o);
    Py_DECREF(type);
}

ModuleState* stateOfBox(PyObject* o) {
    PyObject* module = PyType_GetModule(Py_TYPE(o));
    return module ? &stateOf(module) : nullptr;
}

// Variant(vartype, value): value as Python converts it, then changed to vartype.
PyObject* variantNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* names[] = {"vartype", "value", nullptr};
    unsigned int vt = 0;
    PyObject* value = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "I|O:Variant", const_cast<char**>(names), &vt, &value))
        return nullptr;
    // The flags are tested separately because the table names them, so VT_ARRAY alone would pass
    // the lookup. The range test comes first, as the cast would cut 0x10002 down to 2, a valid
    // code.
    if (vt > 0xFFFF || (vt & (VT_ARRAY | VT_BYREF)) || !vartypeName(static_cast<VARTYPE>(vt))) {
        PyErr_Format(PyExc_ValueError, "Variant(): %u is no VARTYPE of a single value", vt);
        return nullptr;
    }
    PyRef box = PyRef::steal(type->tp_alloc(type, 0));
    if (!box) return nullptr;
    VARIANT& out = asBox(box.get())->value;
    // From here on an early return drops the box and variantDealloc clears this VARIANT, so it
    // must be valid before any value is stored.
    VariantInit(&out);
    // A bool also passes PyLong_Check; it is excluded here and takes the general conversion below.
    if (vt == VT_UI8 && PyLong_Check(value) && !PyBool_Check(value)) {
        // Beyond I8's range, where an int would not go by itself.
        unsigned long long n = PyLong_AsUnsignedLongLong(value);
        // A negative int or one above 2^64-1 ends here with OverflowError. The result alone cannot
        // tell, since the error value equals the valid 2^64-1.
        if (PyErr_Occurred()) return nullptr;
        out.vt = VT_UI8;
        out.ullVal = n;
        return box.release();
    }
    PyObject* module = PyType_GetModule(type);
    if (!module) return nullptr;
    VariantValue natural;
    if (!toVariant(stateOf(module), value, natural.get(), ArgumentPlace{"Variant", 2, nullptr})) return nullptr;
    // The value moves without a copy: out is still empty, so the assignment overwrites nothing
    // that needs clearing, and natural gives up ownership.
    if (natural.get().vt == vt) {
        out = natural.detach();
        return box.release();
    }
    // An error code keeps its 32 bits instead of being coerced as a number: 0x80020004 held in a
    // VT_I8 as 2147614724 becomes the scode -2147352572.
    if (vt == VT_ERROR && (natural.get().vt == VT_I4 || natural.get().vt == VT_I8)) {
        out.vt = VT_ERROR;
        out.scode = static_cast<SCODE>(natural.get().vt == VT_I4 ? natural.get().lVal : natural.get().llVal);
        return box.release();
    }
    // A VT_I4 of 5 becomes a VT_I2 of 5, while 70000 does not fit and ends as a TypeError.
    HRESULT hr = VariantChangeType(&out, &natural.get(), 0, static_cast<VARTYPE>(vt));
    if (FAILED(hr)) {
        PyRef shown = PyRef::steal(PyObject_Repr(value));
        PyErr_Format(PyExc_TypeError, "Variant(): %S cannot be a %s (0x%08X)", shown.get(),
                     vartypeName(static_cast<VARTYPE>(vt)), static_cast<unsigned>(hr));
        return nullptr;
    }
    return box.release();
}

PyObject* variantVartype(PyObject* o, void*) { return PyLong_FromUnsignedLong(asBox(o)->value.vt); }

PyObject* variantValue(PyObject* o, void*) {
    ModuleState* state = stateOfBox(o);
    const ApartmentRef* apartment = state ? currentApartment(*state) : nullptr;
    return apartment ? fromVariant(*state, asBox(o)->value, *apartment) : nullptr;
}

// Flags come first, then the base type by name or, lacking one, by number: 0x2008 gives
// "VT_ARRAY|VT_BSTR".
std::string typeText(VARTYPE vt) {
    std::string text;
    if (vt & VT_ARRAY) text += "VT_ARRAY|";
    if (vt & VT_BYREF) text += "VT_BYREF|";
    const char* base = vartypeName(static_cast<VARTYPE>(vt & VT_TYPEMASK));
    return text + (base ? base : std::to_string(vt & VT_TYPEMASK));
}

PyObject* variantRepr(PyObject* o) {
    const VARIANT& v = asBox(o)->value;
    // Interfaces, arrays, references and unnamed types show their type only, so their repr needs
    // neither a conversion nor an apartment.
    if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH || (v.vt & (VT_ARRAY | VT_BYREF)) || !vartypeName(v.vt))
        return PyUnicode_FromFormat("automation.Variant(%s)", typeText(v.vt).c_str());
    PyRef value = PyRef::steal(variantValue(o, nullptr));
    if (!value) return nullptr;
    return PyUnicode_FromFormat("automation.Variant(%s, %R)", typeText(v.vt).c_str(), value.get());
}

// Static because the type's descriptors keep pointing into this table; the slots array in
// addVariantType is needed only while the type is created.
PyGetSetDef kGetSet[] = {
    {"vartype", variantVartype, nullptr, PyDoc_STR("The VARTYPE"), nullptr},
    {"value", variantValue, nullptr, PyDoc_STR("The value as Python converts it"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const char* vartypeName(VARTYPE vt) {
    for (const Named& n : kNames)
        if (n.vt == vt) return n.name;
    return nullptr;
}

bool addVariantType(PyObject* module, ModuleState& state) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(PyDoc_STR(
                        "Variant(vartype, value=None)\n\nA value of the VARTYPE given: Variant(VT_I2, 5), "
                        "Variant(VT_CY, Decimal('1.25')),\nVariant(VT_ERROR, DISP_E_PARAMNOTFOUND) for an argument "
                        "left out. Server values\nthat Python has no type for come back as Variants too."))},
        {Py_tp_new, reinterpret_cast<void*>(variantNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(variantDealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(variantRepr)},
        {Py_tp_getset, kGetSet},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation.Variant", sizeof(VariantObject), 0, Py_TPFLAGS_DEFAULT, slots};
    if (!addHeapType(module, spec, state.variantType)) return false;
    for (const Named& n : kNames)
        if (PyModule_AddIntConstant(module, n.name, n.vt) < 0) return false;
    return true;
}

// An exact type test is enough: the spec lacks Py_TPFLAGS_BASETYPE, so Python code cannot subclass
// Variant.
bool isVariantBox(const ModuleState& state, PyObject* v) { return Py_IS_TYPE(v, state.variantType); }

// Unchecked cast: call isVariantBox first. The reference is valid only while the box lives.
const VARIANT& boxedValue(PyObject* box) { return asBox(box)->value; }

PyObject* boxVariant(ModuleState& state, const VARIANT& v) {
    PyRef box = PyRef::steal(state.variantType->tp_alloc(state.variantType, 0));
    if (!box) return nullptr;
    VARIANT& out = asBox(box.get())->value;
    VariantInit(&out);
    // On failure the box is released with out still a valid VARIANT.
    HRESULT hr = VariantCopy(&out, &v);
    if (FAILED(hr)) return raiseHresult(state, hr, "VariantCopy");
    return box.release();
}

}  // namespace pyauto
