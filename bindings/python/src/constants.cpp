/*
 * Builds a Python namespace holding the constants of a COM type library. The target is first
 * resolved to a type description and from there to the library that contains it; the library's
 * enumerations and modules are then walked in index order. Their constants gather in one flat
 * dict, each enumeration is added to it as an IntEnum as well, and the dict finally becomes the
 * keyword arguments of a SimpleNamespace.
 */
#include "constants.hpp"

#include <string>

#include "abi_holders.hpp"
#include "apartment.hpp"
#include "autort/com.h"
#include "error_type.hpp"
#include "from_variant.hpp"
#include "object_type.hpp"
#include "text.hpp"
#include "type_description.hpp"

namespace pyauto {

namespace {

// The type library that describes what `target` names: an object, a ProgID or a "{CLSID}".
ComRef<ITypeLib> libraryOf(ModuleState& state, PyObject* target) {
    // An empty result makes constants() return null without raising anything itself, so a path
    // that returns empty must leave a Python exception set.
    ComRef<ITypeInfo> info;
    if (isObject(state, target)) {
        auto* object = reinterpret_cast<ObjectObject*>(target);
        if (!checkUsable(object, "constants")) return {};
        MemberTable* table = membersOf(object);
        if (!table) return {};
        info = ComRef<ITypeInfo>::borrow(table->typeInfo());
    } else if (PyUnicode_Check(target)) {
        BSTR name = nullptr;
        if (bstrFromStr(target, &name) != TextResult::Ok) {
            raiseHresult(state, CO_E_CLASSSTRING, "constants");
            return {};
        }
        CLSID clsid{};
        // A leading brace selects parsing as a CLSID; other text, a null BSTR included, is looked
        // up as a ProgID. The name is freed before hr is tested, so success and failure both
        // release it.
        HRESULT hr = (name && name[0] == u'{') ? CLSIDFromString(name, &clsid) : CLSIDFromProgID(name, &clsid);
        SysFreeString(name);
        if (FAILED(hr)) {
            raiseHresult(state, hr, (std::string("constants('") + PyUnicode_AsUTF8(target) + "')").c_str());
            return {};
        }
        info = registeredClass(clsid);
    } else {
        PyErr_Format(PyExc_TypeError, "constants() takes an automation.Object, a ProgID or a CLSID string, not %s",
                     Py_TYPE(target)->tp_name);
        return {};
    }
    ComRef<ITypeLib> lib;
    UINT index = 0;
    if (!info || FAILED(info->GetContainingTypeLib(lib.put(), &index)) || !lib) {
        raiseHresult(state, TYPE_E_ELEMENTNOTFOUND, "constants: no type library describes it");
        return {};
    }
    return lib;
}

PyObject* nameOf(ITypeInfo* info, MEMBERID id) {
    Bstr name;
    // A missing name gives an empty str rather than an error, so null from here means that making
    // the str failed.
    if (FAILED(info->GetDocumentation(id, name.put(), nullptr, nullptr, nullptr)) || !name.get())
        return PyUnicode_FromString("");
    return strFromBstr(name.get());
}

}  // namespace

PyObject* constants(PyObject* module, PyObject* target) {
    ModuleState& state = stateOf(module);
    const ApartmentRef* apartment = currentApartment(state);
    if (!apartment) return nullptr;
    ComRef<ITypeLib> lib = libraryOf(state, target);
    if (!lib) return nullptr;
    PyRef enumModule = PyRef::steal(PyImport_ImportModule("enum"));
    PyRef typesModule = PyRef::steal(PyImport_ImportModule("types"));
    PyRef intEnum = PyRef::steal(enumModule ? PyObject_GetAttrString(enumModule.get(), "IntEnum") : nullptr);
    PyRef space = PyRef::steal(typesModule ? PyObject_GetAttrString(typesModule.get(), "SimpleNamespace") : nullptr);
    PyRef all = PyRef::steal(PyDict_New());
    // A failed import passes null down through the conditionals above, so this one test covers
    // both modules and their attributes.
    if (!intEnum || !space || !all) return nullptr;
    Bstr libName;
    lib->GetDocumentation(-1, libName.put(), nullptr, nullptr, nullptr);
    PyRef libText = PyRef::steal(strFromBstr(libName.get()));
    if (!libText) return nullptr;
    for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n; ++i) {
        TYPEKIND kind;
        ComRef<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || (kind != TKIND_ENUM && kind != TKIND_MODULE) ||
            FAILED(lib->GetTypeInfo(i, info.put())))
            continue;
        TypeAttr attr(info.get());
        if (!attr) continue;
        PyRef members = PyRef::steal(PyList_New(0));
        if (!members) return nullptr;
        for (UINT k = 0; k < attr->cVars; ++k) {
            VarDesc v(info.get(), k);
            // lpvarValue shares a union with another field and is meaningful only for VAR_CONST,
            // so varkind has to be tested first.
            if (!v || v->varkind != VAR_CONST || !v->lpvarValue) continue;
            PyRef name = PyRef::steal(nameOf(info.get(), v->memid));
            PyRef value = PyRef::steal(name ? fromVariant(state, *v->lpvarValue, *apartment) : nullptr);
            // The flat dict keeps the last value of a repeated name: with X = 1 in enumeration A
            // and X = 2 in a later B, c.X is 2 while c.A.X stays 1.
            if (!value || PyDict_SetItem(all.get(), name.get(), value.get()) < 0) return nullptr;
            PyRef pair = PyRef::steal(PyTuple_Pack(2, name.get(), value.get()));
            if (!pair || PyList_Append(members.get(), pair.get()) < 0) return nullptr;
        }
        // A module's constants appear only under their flat names.
        if (kind != TKIND_ENUM) continue;
        // The enumeration itself, as an IntEnum of the library's name: c.SQLDataTypes(12).name.
        PyRef enumName = PyRef::steal(nameOf(info.get(), MEMBERID_NIL));
        PyRef args = PyRef::steal(enumName ? PyTuple_Pack(2, enumName.get(), members.get()) : nullptr);
        PyRef kwargs = PyRef::steal(Py_BuildValue("{sO}", "module", libText.get()));
        PyRef made = PyRef::steal(args && kwargs ? PyObject_Call(intEnum.get(), args.get(), kwargs.get()) : nullptr);
        if (!made || PyDict_SetItem(all.get(), enumName.get(), made.get()) < 0) return nullptr;
    }
    // PyObject_Call needs a tuple for the positional arguments even when there are none.
    PyRef none = PyRef::steal(PyTuple_New(0));
    return none ? PyObject_Call(space.get(), none.get(), all.get()) : nullptr;
}

}  // namespace pyauto
