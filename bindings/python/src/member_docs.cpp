#include "member_docs.hpp"

#include <structmember.h>

#include <map>
#include <string>
#include <vector>

#include "abi_holders.hpp"
#include "from_variant.hpp"
#include "object_type.hpp"
#include "text.hpp"
#include "type_walk.hpp"

namespace pyauto {

namespace {

// A type as a Python caller sees it; empty for VARIANT, which takes anything.
std::string pythonType(ITypeInfo* owner, const TYPEDESC& t) {
    switch (t.vt) {
    case VT_PTR: return pythonType(owner, *t.lptdesc);
    case VT_SAFEARRAY: return "tuple";
    case VT_USERDEFINED: {
        ComRef<ITypeInfo> ref;
        Bstr name;
        if (SUCCEEDED(owner->GetRefTypeInfo(t.hreftype, ref.put())) &&
            SUCCEEDED(ref->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr))) {
            TypeAttr a(ref.get());
            if (a && a->typekind == TKIND_ENUM) return "int";  // the enumeration's constants: constants()
            return utf8FromBstr(name.get());
        }
        return "Object";
    }
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_ERROR: case VT_HRESULT:
        return "int";
    case VT_R4: case VT_R8: return "float";
    case VT_BSTR: return "str";
    case VT_BOOL: return "bool";
    case VT_DATE: return "datetime";
    case VT_CY: case VT_DECIMAL: return "Decimal";
    case VT_DISPATCH: case VT_UNKNOWN: return "Object";
    case VT_VOID: return "None";
    default: return {};
    }
}

std::string annotated(const std::string& name, const std::string& type) {
    return type.empty() ? name : name + ": " + type;
}

struct Entry {
    std::string get, put, method;  // the signature of each kind the member has
    std::string help;
    bool hidden = false;
};

// "Name(a: str, b: int = 0, *rest) -> bool" and what the call writes back.
std::string signatureOf(ModuleState& state, ITypeInfo* owner, const FUNCDESC& f, const std::string& name,
                        const ApartmentRef* apartment) {
    std::vector<Bstr> names(static_cast<size_t>(f.cParams) + 1);
    std::vector<BSTR> raw(names.size(), nullptr);
    UINT count = 0;
    owner->GetNames(f.memid, raw.data(), static_cast<UINT>(raw.size()), &count);
    for (UINT i = 0; i < count; ++i) *names[i].put() = raw[i];
    std::string returns = pythonType(owner, f.elemdescFunc.tdesc);
    if (f.elemdescFunc.tdesc.vt == VT_HRESULT || f.elemdescFunc.tdesc.vt == VT_VOID) returns = "None";
    SHORT lastVisible = -1;
    for (SHORT i = 0; i < f.cParams; ++i)
        if (!(f.lprgelemdescParam[i].paramdesc.wParamFlags & (PARAMFLAG_FRETVAL | PARAMFLAG_FLCID))) lastVisible = i;
    std::vector<std::string> params, writtenBack;
    for (SHORT i = 0; i < f.cParams; ++i) {
        const ELEMDESC& e = f.lprgelemdescParam[i];
        const USHORT flags = e.paramdesc.wParamFlags;
        const std::string type = pythonType(owner, e.tdesc);
        if (flags & PARAMFLAG_FRETVAL) {
            returns = type.empty() ? "object" : type;
            continue;
        }
        if (flags & PARAMFLAG_FLCID) continue;
        const UINT at = static_cast<UINT>(i) + 1;
        std::string param = at < count ? utf8FromBstr(names[at].get()) : "arg" + std::to_string(i + 1);
        const bool byReference = e.tdesc.vt == VT_PTR && (flags & PARAMFLAG_FOUT);
        const bool vararg = f.cParamsOpt == -1 && i == lastVisible;
        if (byReference && !vararg) writtenBack.push_back(param);
        if (vararg) {
            params.push_back("*" + param);
            continue;
        }
        std::string text = annotated(param, type);
        if ((flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex && apartment) {
            PyRef value = PyRef::steal(fromVariant(state, e.paramdesc.pparamdescex->varDefaultValue, *apartment));
            PyRef shown = PyRef::steal(value ? PyObject_Repr(value.get()) : nullptr);
            const char* s = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
            if (s) text += " = " + std::string(s);
            PyErr_Clear();
        } else if (flags & PARAMFLAG_FOPT) {
            text += " = Missing";
        }
        params.push_back(text);
    }
    std::string call;
    for (size_t i = 0; i < params.size(); ++i) call += (i ? ", " : "") + params[i];
    if (f.invkind == INVOKE_PROPERTYGET)
        return params.empty() ? annotated(name, returns) : annotated(name + "[" + call + "]", returns);
    if (f.invkind != INVOKE_FUNC) return {};
    std::string text = name + "(" + call + ") -> " + returns;
    if (!writtenBack.empty()) {
        std::string listed;
        for (size_t i = 0; i < writtenBack.size(); ++i) listed += (i ? ", " : "") + writtenBack[i];
        text += std::string("\n(in/out: a call that passes ") + (writtenBack.size() == 1 ? "it" : "them") +
                " returns (result, " +
                listed + "))";
    }
    return text;
}

// The members of the object's type, in the order of its type information.
std::vector<std::pair<std::string, Entry>> entriesOf(ObjectObject* self, const MemberTable& table) {
    std::vector<std::pair<std::string, Entry>> entries;
    std::map<MEMBERID, size_t> at;
    ITypeInfo* info = table.typeInfo();
    if (!info) return entries;
    const ApartmentRef* apartment = &self->apartment;
    auto entryFor = [&](ITypeInfo* owner, MEMBERID id) -> Entry& {
        auto hit = at.find(id);
        if (hit != at.end()) return entries[hit->second].second;
        Bstr name, help;
        owner->GetDocumentation(id, name.put(), help.put(), nullptr, nullptr);
        at.emplace(id, entries.size());
        entries.push_back({utf8FromBstr(name.get()), Entry{}});
        entries.back().second.help = utf8FromBstr(help.get());
        return entries.back().second;
    };
    ComRef<ITypeInfo> view = describingView(info);
    walkChain(
        view.get(),
        [&](ITypeInfo* owner, const FUNCDESC& f) {
            Entry& e = entryFor(owner, f.memid);
            if (e.help.empty()) {  // a help string on another kind of the member
                Bstr help;
                owner->GetDocumentation(f.memid, nullptr, help.put(), nullptr, nullptr);
                e.help = utf8FromBstr(help.get());
            }
            e.hidden = e.hidden || (f.wFuncFlags & (FUNCFLAG_FHIDDEN | FUNCFLAG_FRESTRICTED));
            const std::string& name = entries[at[f.memid]].first;
            std::string sig = signatureOf(*self->state, owner, f, name, apartment);
            if (f.invkind == INVOKE_PROPERTYGET && e.get.empty()) e.get = sig;
            else if (f.invkind == INVOKE_FUNC && e.method.empty()) e.method = sig;
            else if (f.invkind != INVOKE_PROPERTYGET && f.invkind != INVOKE_FUNC) e.put = "set";
        },
        [&](ITypeInfo* owner, const VARDESC& v) {
            if (v.varkind == VAR_CONST) return;
            Entry& e = entryFor(owner, v.memid);
            const std::string& name = entries[at[v.memid]].first;
            if (e.get.empty()) e.get = annotated(name, pythonType(owner, v.elemdescVar.tdesc));
            if (!(v.wVarFlags & VARFLAG_FREADONLY)) e.put = "set";
        });
    return entries;
}

std::string entryText(const std::string& name, const Entry& e) {
    std::string text;
    if (!e.method.empty()) text = e.method;
    else if (!e.get.empty()) text = e.get + (e.put.empty() ? "  (read-only property)" : "  (property)");
    else text = name + "  (write-only property)";
    if (!e.help.empty()) text += "\n    " + e.help;
    return text;
}

PyObject* text(const std::string& s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// The instances' __doc__: ofInstance(instance), or the type's own text for the type.
struct InstanceDoc {
    PyObject_HEAD
    PyObject* typeDoc;
    PyObject* (*ofInstance)(PyObject*);
};

PyObject* instanceDocGet(PyObject* self, PyObject* instance, PyObject*) {
    auto* d = reinterpret_cast<InstanceDoc*>(self);
    if (!instance || instance == Py_None) return Py_NewRef(d->typeDoc);
    PyObject* doc = d->ofInstance(instance);
    if (doc) return doc;
    // An object let go of, or of another thread: help() still shows what the type says.
    PyErr_Clear();
    return Py_NewRef(d->typeDoc);
}

int instanceDocTraverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<InstanceDoc*>(self)->typeDoc);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

void instanceDocDealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_CLEAR(reinterpret_cast<InstanceDoc*>(self)->typeDoc);
    type->tp_free(self);
    Py_DECREF(type);
}

}  // namespace

PyObject* objectDoc(ObjectObject* self) {
    if (!checkUsable(self, "__doc__")) return nullptr;
    MemberTable* table = membersOf(self);
    if (!table) return nullptr;
    if (!table->typeInfo())
        return PyUnicode_FromString("An Automation object without type information: its members are found by name "
                                    "(GetIDsOfNames)\nand called through IDispatch::Invoke.");
    Bstr name, help;
    table->typeInfo()->GetDocumentation(MEMBERID_NIL, name.put(), help.put(), nullptr, nullptr);
    std::string doc = utf8FromBstr(name.get()) + ", an Automation object";
    if (!utf8FromBstr(help.get()).empty()) doc += ": " + utf8FromBstr(help.get());
    doc += "\n\nMembers (names match in any letter case):\n";
    for (const auto& [memberName, e] : entriesOf(self, *table)) {
        if (e.hidden || memberName.empty()) continue;
        std::string entry = entryText(memberName, e);
        for (size_t at = entry.find('\n'); at != std::string::npos; at = entry.find('\n', at + 1))
            entry.insert(at + 1, "    ");
        doc += "\n    " + entry + "\n";
    }
    return text(doc);
}

PyObject* memberDoc(ObjectObject* target, const Member& member) {
    if (!checkUsable(target, member.name.c_str())) return nullptr;
    MemberTable* table = membersOf(target);
    if (!table) return nullptr;
    for (const auto& [name, e] : entriesOf(target, *table))
        if (!name.empty() && PyOS_stricmp(name.c_str(), member.name.c_str()) == 0) return text(entryText(name, e));
    return text(member.name + ": a member found by name (GetIDsOfNames); the object's type information does not "
                              "describe it");
}

bool addInstanceDoc(PyObject* module, ModuleState&, PyTypeObject* type, PyObject* (*ofInstance)(PyObject*)) {
    PyType_Slot slots[] = {
        {Py_tp_descr_get, reinterpret_cast<void*>(instanceDocGet)},
        {Py_tp_traverse, reinterpret_cast<void*>(instanceDocTraverse)},
        {Py_tp_dealloc, reinterpret_cast<void*>(instanceDocDealloc)},
        {0, nullptr},
    };
    PyType_Spec spec = {"automation._InstanceDoc", sizeof(InstanceDoc), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
                        slots};
    PyRef docType = PyRef::steal(PyType_FromModuleAndSpec(module, &spec, nullptr));
    if (!docType) return false;
    PyRef typeDoc = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__doc__"));
    if (!typeDoc) return false;
    auto* descriptor = PyObject_GC_New(InstanceDoc, reinterpret_cast<PyTypeObject*>(docType.get()));
    if (!descriptor) return false;
    descriptor->typeDoc = typeDoc.release();
    descriptor->ofInstance = ofInstance;
    PyObject_GC_Track(descriptor);
    PyRef held = PyRef::steal(reinterpret_cast<PyObject*>(descriptor));
    return PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "__doc__", held.get()) == 0;
}

}  // namespace pyauto
