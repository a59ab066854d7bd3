/*
 * Describes a registered COM class as nested Python dicts built from its type information.
 * describeClass resolves a ProgID or CLSID, asks registeredClass for the coclass in the server's
 * type library, and creates an object to ask only when that yields nothing. It then calls
 * describeInterface for the interfaces the coclass lists, which calls describeFunction for the
 * functions; typeNameOf spells the types throughout. A COM call that fails on a single member or
 * interface skips it, while a Python error ends the whole description with nullptr.
 */
#include "type_description.hpp"

#include <string>

#include "abi_holders.hpp"
#include "apartment.hpp"
#include "autort/classinfo.h"
#include "autort/com.h"
#include "autort/oleauto.h"
#include "autort/registry.h"
#include "error_type.hpp"
#include "from_variant.hpp"
#include "module_state.hpp"
#include "text.hpp"

namespace pyauto {

namespace {

// Recurses through pointers and arrays, so a pointer to a BSTR reads "BSTR*" and an array of
// VARIANT reads "SAFEARRAY(VARIANT)". owner must be the type info the descriptor came from,
// because an hreftype has meaning only there. A reference that cannot be followed gives "?", and a
// type outside the table gives "VT_" with its number.
std::string typeNameOf(ITypeInfo* owner, const TYPEDESC& t) {
    switch (t.vt) {
        case VT_PTR: return typeNameOf(owner, *t.lptdesc) + "*";
        case VT_SAFEARRAY: return "SAFEARRAY(" + typeNameOf(owner, *t.lptdesc) + ")";
        case VT_USERDEFINED: {
            ComRef<ITypeInfo> ref;
            Bstr name;
            if (SUCCEEDED(owner->GetRefTypeInfo(t.hreftype, ref.put())) &&
                SUCCEEDED(ref->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr)))
                return utf8FromBstr(name.get());
            return "?";
        }
        case VT_I2: return "short";
        case VT_I4: return "long";
        case VT_R4: return "float";
        case VT_R8: return "double";
        case VT_CY: return "CURRENCY";
        case VT_DATE: return "DATE";
        case VT_BSTR: return "BSTR";
        case VT_DISPATCH: return "IDispatch*";
        case VT_ERROR: return "SCODE";
        case VT_BOOL: return "VARIANT_BOOL";
        case VT_VARIANT: return "VARIANT";
        case VT_UNKNOWN: return "IUnknown*";
        case VT_DECIMAL: return "DECIMAL";
        case VT_I1: return "char";
        case VT_UI1: return "unsigned char";
        case VT_UI2: return "unsigned short";
        case VT_UI4: return "unsigned long";
        case VT_I8: return "int64";
        case VT_UI8: return "uint64";
        case VT_INT: return "int";
        case VT_UINT: return "unsigned int";
        case VT_VOID: return "void";
        case VT_HRESULT: return "HRESULT";
        case VT_LPSTR: return "LPSTR";
        case VT_LPWSTR: return "LPWSTR";
        default: return "VT_" + std::to_string(t.vt);
    }
}

const char* kindOf(INVOKEKIND k) {
    switch (k) {
        case INVOKE_PROPERTYGET: return "propget";
        case INVOKE_PROPERTYPUT: return "propput";
        case INVOKE_PROPERTYPUTREF: return "propputref";
        default: return "method";
    }
}

PyObject* text(const std::string& s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

// The count returned includes the terminating NUL: a braced GUID gives 39, so 38 characters are
// kept. A result of 0 gives an empty str.
PyObject* guidText(const GUID& g) {
    OLECHAR buffer[40];
    int n = StringFromGUID2(g, buffer, 40);
    return strFromUtf16(buffer, n > 0 ? static_cast<size_t>(n - 1) : 0);
}

// (name, type, [flags...], default or None) for each parameter; the return value apart.
PyObject* describeFunction(ModuleState& state, ITypeInfo* owner, const FUNCDESC& f, const ApartmentRef& apartment) {
    Bstr names[64];
    UINT count = 0;
    // One name for the function itself and one per parameter, capped at the 64 the arrays hold;
    // parameters past the cap get an empty name.
    const UINT wanted = static_cast<UINT>(f.cParams) + 1 < 64 ? static_cast<UINT>(f.cParams) + 1 : 64;
    BSTR raw[64] = {};
    owner->GetNames(f.memid, raw, wanted, &count);
    // Each BSTR moves into a Bstr at once, so that the early returns below free them all.
    for (UINT i = 0; i < count; ++i) *names[i].put() = raw[i];
    PyRef params = PyRef::steal(PyList_New(0));
    if (!params) return nullptr;
    std::string returns = typeNameOf(owner, f.elemdescFunc.tdesc);
    // The HRESULT only reports errors, so it shows as void unless a retval parameter replaces it
    // below. HRESULT Get([out, retval] BSTR* p) is described as returning "BSTR", with p absent
    // from the parameters.
    if (returns == "HRESULT") returns = "void";
    // The vararg mark belongs on the last parameter a caller fills in, so retval and lcid
    // parameters are passed over; -1 means there is none, and no parameter gets the mark.
    SHORT lastVisible = -1;
    for (SHORT i = 0; i < f.cParams; ++i)
        if (!(f.lprgelemdescParam[i].paramdesc.wParamFlags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID))) lastVisible = i;
    for (SHORT i = 0; i < f.cParams; ++i) {
        const ELEMDESC& e = f.lprgelemdescParam[i];
        const USHORT flags = e.paramdesc.wParamFlags;
        std::string type = typeNameOf(owner, e.tdesc);
        if (flags & PARAMFLAG_FRETVAL) {
            // A retval is a pointer to where the result goes, so one level is dropped:
            // "IDispatch**" becomes "IDispatch*".
            returns = type.size() > 1 && type.back() == '*' ? type.substr(0, type.size() - 1) : type;
            continue;
        }
        PyRef flagList = PyRef::steal(PyList_New(0));
        if (!flagList) return nullptr;
        // Returns true when there is nothing to add and false only after a Python error, so the
        // chain below stops at the first append that fails.
        auto flag = [&](bool on, const char* name) {
            if (!on) return true;
            PyRef s = PyRef::steal(PyUnicode_FromString(name));
            return s && PyList_Append(flagList.get(), s.get()) == 0;
        };
        if (!flag(flags & PARAMFLAG_FIN, "in") || !flag(flags & PARAMFLAG_FOUT, "out") ||
            !flag(flags & PARAMFLAG_FLCID, "lcid") || !flag(flags & PARAMFLAG_FOPT, "optional") ||
            !flag(f.cParamsOpt == -1 && i == lastVisible, "vararg"))
            return nullptr;
        PyRef fallback = PyRef::borrow(Py_None);
        // Both the flag and the pointer are needed before the default is read; otherwise the entry
        // keeps None.
        if ((flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
            fallback = PyRef::steal(fromVariant(state, e.paramdesc.pparamdescex->varDefaultValue, apartment));
            if (!fallback) return nullptr;
        }
        // names[0] is the function's own name, so parameter i has its name at i + 1. Where
        // GetNames gave fewer names, the entry gets an empty one.
        const UINT at = static_cast<UINT>(i) + 1;
        PyRef name = PyRef::steal(at < count ? strFromBstr(names[at].get()) : PyUnicode_FromString(""));
        PyRef typeText = PyRef::steal(text(type));
        if (!name || !typeText) return nullptr;
        PyRef entry = PyRef::steal(PyTuple_Pack(4, name.get(), typeText.get(), flagList.get(), fallback.get()));
        if (!entry || PyList_Append(params.get(), entry.get()) < 0) return nullptr;
    }
    PyRef name = PyRef::steal(count ? strFromBstr(names[0].get()) : PyUnicode_FromString("?"));
    PyRef ret = PyRef::steal(text(returns));
    if (!name || !ret) return nullptr;
    // The id goes through uint32_t so that a negative one comes out as 32 bits: -4 is reported as
    // 4294967292. The O codes take references of their own, so the PyRefs can release theirs.
    return Py_BuildValue("{s:k,s:s,s:O,s:O,s:O,s:O}", "memid", static_cast<unsigned long>(static_cast<uint32_t>(f.memid)),
                         "kind", kindOf(f.invkind), "name", name.get(), "returns", ret.get(), "params", params.get(),
                         "hidden", (f.wFuncFlags & (FUNCFLAG_FHIDDEN | FUNCFLAG_FRESTRICTED)) ? Py_True : Py_False);
}

// Returns a new dict, or nullptr with a Python error set. The name, documentation and IID come
// from info itself; the members come from view, which may be another type info for the same
// interface.
PyObject* describeInterface(ModuleState& state, ITypeInfo* info, INT implFlags, const ApartmentRef& apartment) {
    TypeAttr attr(info);
    if (!attr) return raiseHresult(state, E_UNEXPECTED, "GetTypeAttr");
    ComRef<ITypeInfo> view = ComRef<ITypeInfo>::borrow(info);
    const bool dual = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL);
    if (dual) {
        HREFTYPE ref = 0;
        ComRef<ITypeInfo> vtable;
        // Index -1 asks a dual interface for its vtable side, where functions are declared with
        // their HRESULT and retval parameters. If either call fails, view stays on the dispatch
        // side and the members are read from there.
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) &&
            SUCCEEDED(info->GetRefTypeInfo(ref, vtable.put())))
            view = vtable;
    }
    Bstr name, doc;
    info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr);
    PyRef members = PyRef::steal(PyList_New(0));
    if (!members) return nullptr;
    // When these attributes cannot be read, both loops are skipped and the member list stays
    // empty.
    TypeAttr viewAttr(view.get());
    for (UINT i = 0; viewAttr && i < viewAttr->cFuncs; ++i) {
        FuncDesc f(view.get(), i);
        // A function whose descriptor cannot be fetched is left out; only a Python error in
        // building its entry ends the description.
        if (!f) continue;
        PyRef entry = PyRef::steal(describeFunction(state, view.get(), *f, apartment));
        if (!entry || PyList_Append(members.get(), entry.get()) < 0) return nullptr;
    }
    for (UINT i = 0; viewAttr && i < viewAttr->cVars; ++i) {
        VarDesc v(view.get(), i);
        // Constants have a value but no storage to get or set, so they are not listed as
        // properties.
        if (!v || v->varkind == VAR_CONST) continue;
        Bstr varName;
        UINT n = 0;
        view->GetNames(v->memid, varName.put(), 1, &n);
        PyRef vn = PyRef::steal(strFromBstr(varName.get()));
        PyRef type = PyRef::steal(text(typeNameOf(view.get(), v->elemdescVar.tdesc)));
        // The entry has the same keys as a function's, so callers can read both alike; s:[] makes
        // the empty parameter list without taking an argument. If vn or type is null its error is
        // already set, and the nullptr leads to the return below.
        PyRef entry = PyRef::steal(vn && type ? Py_BuildValue("{s:k,s:s,s:O,s:O,s:[],s:O}", "memid",
                                                              static_cast<unsigned long>(static_cast<uint32_t>(v->memid)),
                                                              "kind", "property", "name", vn.get(), "returns", type.get(),
                                                              "params", "hidden", Py_False)
                                              : nullptr);
        if (!entry || PyList_Append(members.get(), entry.get()) < 0) return nullptr;
    }
    // dual is tested first because such an interface also has the typekind TKIND_DISPATCH.
    const char* kind = dual ? "dual interface" : attr->typekind == TKIND_DISPATCH ? "dispinterface" : "interface";
    PyRef iid = PyRef::steal(guidText(attr->guid));
    PyRef n = PyRef::steal(strFromBstr(name.get()));
    PyRef d = PyRef::steal(strFromBstr(doc.get()));
    if (!iid || !n || !d) return nullptr;
    return Py_BuildValue("{s:O,s:O,s:s,s:O,s:O,s:O,s:O}", "name", n.get(), "iid", iid.get(), "kind", kind, "doc",
                         d.get(), "default", (implFlags & IMPLTYPEFLAG_FDEFAULT) ? Py_True : Py_False, "source",
                         (implFlags & IMPLTYPEFLAG_FSOURCE) ? Py_True : Py_False, "members", members.get());
}

}  // namespace

// The coclass from the type library in the class's server library, read without loading it.
ComRef<ITypeInfo> registeredClass(const CLSID& clsid) {
    // An empty result means that the registry and the library gave no coclass. Python errors met
    // on the way are cleared, so that describeClass can go on to ask an object instead.
    OLECHAR buffer[40];
    if (StringFromGUID2(clsid, buffer, 40) <= 0) return {};
    // 38 is the length of a GUID in braces without its NUL.
    PyRef id = PyRef::steal(strFromUtf16(buffer, 38));
    const char* idText = id ? PyUnicode_AsUTF8(id.get()) : nullptr;
    if (!idText) {
        PyErr_Clear();
        return {};
    }
    std::string key = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + idText + "\\InprocServer32";
    char* path = nullptr;
    if (FAILED(RtRegGetString(key.c_str(), nullptr, &path)) || !path) return {};
    PyRef pathText = PyRef::steal(PyUnicode_FromString(path));
    // The path has been copied into a str by now, and freeing it before the check covers the
    // failing branch too.
    CoTaskMemFree(path);
    BSTR widePath = nullptr;
    if (!pathText || bstrFromStr(pathText.get(), &widePath) != TextResult::Ok) {
        PyErr_Clear();
        return {};
    }
    ComRef<ITypeLib> lib;
    ComRef<ITypeInfo> coclass;
    HRESULT hr = LoadTypeLib(widePath, lib.put());
    SysFreeString(widePath);
    if (SUCCEEDED(hr)) lib->GetTypeInfoOfGuid(clsid, coclass.put());
    return coclass;
}

// The result is a new dict, or nullptr with a Python error set. A string that begins with a brace
// is parsed as a CLSID, any other is looked up as a ProgID, and the target is echoed under
// "progid" in both cases.
PyObject* describeClass(PyObject* module, PyObject* target) {
    ModuleState& state = stateOf(module);
    if (!PyUnicode_Check(target)) {
        PyErr_SetString(PyExc_TypeError, "describe_class() takes a ProgID or a CLSID string");
        return nullptr;
    }
    // Fetched before any COM call, since describing default values needs the apartment; a null
    // result ends the call here.
    const ApartmentRef* apartment = currentApartment(state);
    if (!apartment) return nullptr;
    BSTR wide = nullptr;
    if (bstrFromStr(target, &wide) != TextResult::Ok) {
        PyErr_SetString(PyExc_ValueError, "describe_class(): the name holds a lone surrogate");
        return nullptr;
    }
    CLSID clsid{};
    HRESULT hr = (wide && wide[0] == u'{') ? CLSIDFromString(wide, &clsid) : CLSIDFromProgID(wide, &clsid);
    SysFreeString(wide);
    std::string context = std::string("describe_class('") + PyUnicode_AsUTF8(target) + "')";
    if (FAILED(hr)) return raiseHresult(state, hr, context.c_str());
    ComRef<ITypeInfo> coclass = registeredClass(clsid);
    if (!coclass) {
        // A server library without a type library of its own: ask an object.
        ComRef<IDispatch> object;
        {
            // Creating the object may load a library and run server code for a long time, so other
            // Python threads may run meanwhile. The inner block ends before raiseHresult, which
            // needs the GIL again.
            GilReleased unlocked;
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid());
        }
        if (FAILED(hr)) return raiseHresult(state, hr, context.c_str());
        ComRef<IProvideClassInfo> provider;
        object->QueryInterface(IID_IProvideClassInfo, provider.putVoid());
        // An object that offers IProvideClassInfo leads back to the coclass and the common path
        // below. Otherwise only the type info of its own dispatch interface is left, and the class
        // is described with that single interface, marked as the default, and with an empty name
        // and documentation.
        if (!provider || FAILED(provider->GetClassInfo(coclass.put()))) {
            ComRef<ITypeInfo> own;
            if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, own.put())) || !own)
                return raiseHresult(state, TYPE_E_ELEMENTNOTFOUND, context.c_str());
            PyRef iface = PyRef::steal(describeInterface(state, own.get(), IMPLTYPEFLAG_FDEFAULT, *apartment));
            PyRef clsidText = PyRef::steal(guidText(clsid));
            if (!iface || !clsidText) return nullptr;
            return Py_BuildValue("{s:O,s:O,s:s,s:s,s:[O]}", "progid", target, "clsid", clsidText.get(), "name", "",
                                 "doc", "", "interfaces", iface.get());
        }
    }
    Bstr name, doc;
    coclass->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr);
    PyRef interfaces = PyRef::steal(PyList_New(0));
    TypeAttr attr(coclass.get());
    // A null list has already set its Python error; missing attributes have not, so an error is
    // raised for them.
    if (!interfaces || !attr) return interfaces ? raiseHresult(state, E_UNEXPECTED, context.c_str()) : nullptr;
    for (UINT k = 0; k < attr->cImplTypes; ++k) {
        INT flags = 0;
        HREFTYPE ref = 0;
        ComRef<ITypeInfo> iface;
        // An interface whose flags or type info cannot be reached is skipped, and the rest are
        // still described.
        if (FAILED(coclass->GetImplTypeFlags(k, &flags)) || FAILED(coclass->GetRefTypeOfImplType(k, &ref)) ||
            FAILED(coclass->GetRefTypeInfo(ref, iface.put())))
            continue;
        PyRef entry = PyRef::steal(describeInterface(state, iface.get(), flags, *apartment));
        if (!entry || PyList_Append(interfaces.get(), entry.get()) < 0) return nullptr;
    }
    ComRef<ITypeLib> lib;
    UINT index = 0;
    // Stays None when the coclass cannot name its containing library or that library's attributes
    // cannot be read.
    PyRef library = PyRef::borrow(Py_None);
    if (SUCCEEDED(coclass->GetContainingTypeLib(lib.put(), &index))) {
        Bstr libName, libDoc;
        lib->GetDocumentation(-1, libName.put(), libDoc.put(), nullptr, nullptr);
        TLIBATTR* la = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&la))) {
            PyRef ln = PyRef::steal(strFromBstr(libName.get()));
            PyRef ld = PyRef::steal(strFromBstr(libDoc.get()));
            PyRef lid = PyRef::steal(guidText(la->guid));
            if (ln && ld && lid)
                library = PyRef::steal(Py_BuildValue("{s:O,s:O,s:O,s:H,s:H}", "name", ln.get(), "doc", ld.get(),
                                                     "libid", lid.get(), "major", la->wMajorVerNum, "minor",
                                                     la->wMinorVerNum));
            // Comes after the last use of la, whose GUID and version numbers go into the dict, and
            // before the null check, so that a failed Py_BuildValue does not leak it.
            lib->ReleaseTLibAttr(la);
            if (!library) return nullptr;
        }
    }
    PyRef n = PyRef::steal(strFromBstr(name.get()));
    PyRef d = PyRef::steal(strFromBstr(doc.get()));
    PyRef clsidText = PyRef::steal(guidText(clsid));
    if (!n || !d || !clsidText) return nullptr;
    return Py_BuildValue("{s:O,s:O,s:O,s:O,s:O,s:O}", "progid", target, "clsid", clsidText.get(), "name", n.get(),
                         "doc", d.get(), "library", library.get(), "interfaces", interfaces.get());
}

}  // namespace pyauto
