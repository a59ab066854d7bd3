#include "member_table.hpp"

#include <cctype>
#include <cstring>
#include <unordered_set>

#include "error_type.hpp"
#include "type_walk.hpp"
#include "text.hpp"

namespace pyauto {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes of non-ASCII UTF-8 can be.
std::string lower(const char* text, size_t n) {
    std::string s(text, n);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The key is the 16 raw bytes with an explicit length, so zero bytes inside a GUID do not cut it
// short.
std::string guidKey(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

// The kinds whose [retval] Invoke hands back as the VARIANT of that kind with the bytes the callee
// wrote at the value's place (DECIMAL, which overlays the whole VARIANT, is left to Invoke).
bool heldInPlace(VARTYPE vt) {
    switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_ERROR:
    case VT_BOOL: case VT_VARIANT: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Every early return leaves slot at -1, which sends the call through Invoke. The checks admit an
// HRESULT function with no parameter, or with a single [retval] pointer to a kind held in place.
DirectCall directCallOf(const FUNCDESC& f) {
    DirectCall d;
    // The test for a negative oVft comes before the remainder and the division, since sizeof is
    // unsigned and would turn a negative offset into a huge one.
    if ((f.funckind != FUNC_VIRTUAL && f.funckind != FUNC_PUREVIRTUAL) || (f.wFuncFlags & FUNCFLAG_FRESTRICTED) ||
        f.elemdescFunc.tdesc.vt != VT_HRESULT || f.oVft < 0 || f.oVft % sizeof(void*) != 0 ||
        f.oVft / sizeof(void*) > 0x7FFF || f.cParams > 1)
        return d;
    if (f.cParams == 1) {
        const ELEMDESC& e = f.lprgelemdescParam[0];
        if (!(e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) || e.tdesc.vt != VT_PTR || !e.tdesc.lptdesc ||
            !heldInPlace(e.tdesc.lptdesc->vt))
            return d;
        d.result = e.tdesc.lptdesc->vt;
    }
    // oVft is a byte offset: with 8-byte pointers, 56 becomes slot 7.
    d.slot = static_cast<int16_t>(f.oVft / static_cast<SHORT>(sizeof(void*)));
    return d;
}

// Example: an [in] a, an [in, out] pointer b, an optional c and a [retval] give visible 3,
// required 2 and writesBack true.
Signature signatureOf(const FUNCDESC& f) {
    Signature s;
    s.known = true;
    std::vector<bool> optional;
    for (SHORT i = 0; i < f.cParams; ++i) {
        const ELEMDESC& e = f.lprgelemdescParam[i];
        const USHORT flags = e.paramdesc.wParamFlags;
        // The caller never supplies the locale or the return value, so positions in `passing`
        // count only what remains and may differ from positions in the FUNCDESC.
        if (flags & (PARAMFLAG_FLCID | PARAMFLAG_FRETVAL)) continue;
        Passing p = Passing::In;
        if (e.tdesc.vt == VT_PTR && (flags & PARAMFLAG_FOUT)) p = (flags & PARAMFLAG_FIN) ? Passing::InOut : Passing::Out;
        s.passing.push_back(p);
        // A pure out parameter counts as optional because the caller has no value to give for it.
        optional.push_back((flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) || p == Passing::Out);
    }
    s.visible = static_cast<uint16_t>(s.passing.size());
    if (f.cParamsOpt == -1 && s.visible > 0) {
        // The parameter array takes the extra arguments; it is nobody's variable to write back.
        s.varArgs = true;
        s.passing.back() = Passing::In;
        optional.back() = true;
    } else if (f.cParamsOpt > 0) {
        // The last cParamsOpt parameters may be left out even when their flags say nothing.
        for (size_t k = 0; k < optional.size() && k < static_cast<size_t>(f.cParamsOpt); ++k)
            optional[optional.size() - 1 - k] = true;
    }
    for (size_t i = 0; i < optional.size(); ++i) {
        if (!optional[i]) ++s.required;
        s.writesBack |= s.passing[i] != Passing::In;
    }
    s.direct = directCallOf(f);
    return s;
}

}  // namespace

MemberTable::MemberTable(ModuleState& state, ComRef<ITypeInfo> info) : state_(state), info_(std::move(info)) {
    if (info_) readTypeInformation();
}

void MemberTable::readTypeInformation() {
    Bstr name;
    if (SUCCEEDED(info_->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr)) && name.get())
        typeName_ = utf8FromBstr(name.get());
    std::unordered_set<std::string> listed;
    auto nameOf = [](ITypeInfo* owner, MEMBERID id) {
        Bstr n;
        UINT count = 0;
        if (FAILED(owner->GetNames(id, n.put(), 1, &count)) || count == 0) return std::string();
        return utf8FromBstr(n.get());
    };
    auto list = [&](const std::string& n, bool restricted) {
        if (n.empty() || restricted) return;
        if (listed.insert(lower(n.data(), n.size())).second) names_.push_back(n);
    };
    ComRef<ITypeInfo> view = describingView(info_.get());
    if (TypeAttr a(view.get()); a && a->typekind == TKIND_INTERFACE) vtableIid_ = a->guid;
    walkChain(
        view.get(),
        [&](ITypeInfo* owner, const FUNCDESC& f) {
            auto& slot = byId_[f.memid];
            if (!slot) slot = std::make_unique<Member>();
            Member& m = *slot;
            m.id = f.memid;
            if (m.name.empty()) m.name = nameOf(owner, f.memid);
            Signature* sig = f.invkind == INVOKE_FUNC           ? &m.method
                             : f.invkind == INVOKE_PROPERTYGET  ? &m.get
                             : f.invkind == INVOKE_PROPERTYPUT  ? &m.put
                                                                 : &m.putRef;
            if (!sig->known) {  // the nearest declaration wins
                *sig = signatureOf(f);
                m.kinds |= static_cast<uint8_t>(f.invkind);
            }
            list(m.name, (f.wFuncFlags & FUNCFLAG_FRESTRICTED) != 0);
        },
        [&](ITypeInfo* owner, const VARDESC& v) {
            if (v.varkind == VAR_CONST) return;
            auto& slot = byId_[v.memid];
            if (!slot) slot = std::make_unique<Member>();
            Member& m = *slot;
            m.id = v.memid;
            if (m.name.empty()) m.name = nameOf(owner, v.memid);
            Signature plain;
            plain.known = true;
            if (!m.get.known) m.get = plain, m.kinds |= INVOKE_PROPERTYGET;
            if (!(v.wVarFlags & VARFLAG_FREADONLY) && !m.put.known) {
                plain.visible = plain.required = 1;
                plain.passing = {Passing::In};
                m.put = plain;
                m.kinds |= INVOKE_PROPERTYPUT;
            }
            list(m.name, (v.wVarFlags & VARFLAG_FRESTRICTED) != 0);
        });
}

std::shared_ptr<MemberTable> MemberTable::of(ModuleState& state, IDispatch* object, bool remote) {
    UINT count = 0;
    ComRef<ITypeInfo> info;
    {
        GilReleasedIf unlocked(remote);
        if (SUCCEEDED(object->GetTypeInfoCount(&count)) && count > 0 &&
            FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put())))
            info.reset();
    }
    GUID guid{};
    bool keyed = false;
    if (info) {
        TypeAttr a(info.get());
        if (a && a->guid != IID_NULL) {
            guid = a->guid;
            keyed = true;
        }
    }
    try {
        if (!keyed) return std::shared_ptr<MemberTable>(new MemberTable(state, std::move(info)));
        auto& table = state.tables->byType[guidKey(guid)];
        if (!table) table.reset(new MemberTable(state, std::move(info)));
        return table;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return nullptr;
    }
}

// An unknown id gets an untyped, nameless member. The reference stays valid as the map grows,
// since the map owns Members through unique_ptr.
Member& MemberTable::byId(DISPID id) {
    auto& slot = byId_[id];
    if (!slot) {
        slot = std::make_unique<Member>();
        slot->id = id;
    }
    return *slot;
}

Member* MemberTable::findIfAny(IDispatch* object, PyObject* name, bool remote) {
    return lookUp(object, name, false, remote);
}

Member* MemberTable::lookUp(IDispatch* object, PyObject* name, bool raise, bool remote) {
    const bool interned = PyUnicode_CHECK_INTERNED(name) != 0;
    Recent& recent = recent_[recentSlot(name)];
    if (interned) {
        if (recent.name == name) return recent.member;
        auto hit = byInterned_.find(name);
        if (hit != byInterned_.end()) {
            recent = {name, hit->second};
            return hit->second;
        }
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &length);
    if (!text) return nullptr;
    std::string key = lower(text, static_cast<size_t>(length));
    Member* found = nullptr;
    if (auto hit = byName_.find(key); hit != byName_.end()) {
        found = hit->second;
    } else {
        BSTR wide = nullptr;
        if (bstrFromStr(name, &wide) != TextResult::Ok) {
            if (raise) PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'", typeName_.c_str(), name);
            return nullptr;
        }
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr;
        {
            GilReleasedIf unlocked(remote);
            hr = object->GetIDsOfNames(IID_NULL, &wide, 1, LOCALE_USER_DEFAULT, &id);
        }
        SysFreeString(wide);
        if (FAILED(hr)) {
            if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND) {
                if (raise)
                    PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'", typeName_.c_str(), name);
                return nullptr;
            }
            raiseHresult(state_, hr, text);
            return nullptr;
        }
        found = &byId(id);
        if (found->name.empty()) found->name.assign(text, static_cast<size_t>(length));
        byName_.emplace(std::move(key), found);
    }
    if (interned) {
        internedKeys_.push_back(PyRef::borrow(name));
        byInterned_.emplace(name, found);
        recent = {name, found};
    }
    return found;
}

bool MemberTable::namedArgument(IDispatch* object, Member& m, PyObject* keyword, DISPID& id, bool remote) {
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(keyword, &length);
    if (!text) return false;
    std::string key = lower(text, static_cast<size_t>(length));
    if (auto hit = m.namedArguments.find(key); hit != m.namedArguments.end()) {
        id = hit->second;
        return true;
    }
    PyRef memberName = PyRef::steal(PyUnicode_FromStringAndSize(m.name.data(), static_cast<Py_ssize_t>(m.name.size())));
    if (!memberName) return false;
    BSTR names[2] = {nullptr, nullptr};
    bool converted = bstrFromStr(memberName.get(), &names[0]) == TextResult::Ok &&
                     bstrFromStr(keyword, &names[1]) == TextResult::Ok;
    DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
    HRESULT hr = DISP_E_UNKNOWNNAME;
    if (converted) {
        GilReleasedIf unlocked(remote);
        hr = object->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids);
    }
    SysFreeString(names[0]);
    SysFreeString(names[1]);
    if (FAILED(hr) || ids[1] == DISPID_UNKNOWN) {
        if (hr == DISP_E_UNKNOWNNAME || ids[1] == DISPID_UNKNOWN)
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", m.name.c_str(), keyword);
        else
            raiseHresult(state_, hr, m.name.c_str());
        return false;
    }
    id = ids[1];
    m.namedArguments.emplace(std::move(key), id);
    return true;
}

// Each call builds a fresh list, so the caller may change it without touching names_.
PyObject* MemberTable::memberNames() const {
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const std::string& n : names_) {
        PyRef s = PyRef::steal(PyUnicode_FromStringAndSize(n.data(), static_cast<Py_ssize_t>(n.size())));
        if (!s || PyList_Append(list.get(), s.get()) < 0) return nullptr;
    }
    return list.release();
}

}  // namespace pyauto
