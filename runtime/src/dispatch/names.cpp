// GetIDsOfNames from type information: a member's name, then the names of its parameters.
#include <new>

#include "autort/string.hpp"
#include "type_holders.hpp"
#include "autort/type_dispatch.hpp"

namespace rt::dispatch {

namespace {

constexpr UINT MaxNames = 64;

struct Names {
    BSTR items[MaxNames] = {};
    UINT count = 0;
    ~Names() {
        for (UINT i = 0; i < count; ++i) SysFreeString(items[i]);
    }
};

bool sameName(BSTR known, LPOLESTR asked) {
    return asked && equalsNoCase(StringView(known ? known : u"", SysStringLen(known)), StringView(asked));
}

// Finds memberName among the functions and variables of info and its bases.
bool findMember(ITypeInfo& info, LPOLESTR memberName, MEMBERID& memid) {
    bool found = false;
    forEachInChain(info, [&](ITypeInfo& t) {
        TypeAttr attr;
        if (FAILED(attr.load(t))) return false;
        auto consider = [&](MEMBERID id) {
            Names names;
            if (FAILED(t.GetNames(id, names.items, 1, &names.count)) || names.count == 0) return;
            if (!sameName(names.items[0], memberName)) return;
            memid = id;
            found = true;
        };
        for (UINT i = 0; i < attr->cFuncs && !found; ++i) {
            FuncDesc f;
            // Restricted members (IUnknown's and IDispatch's own) cannot be called late-bound.
            if (SUCCEEDED(f.load(t, i)) && !(f->wFuncFlags & FUNCFLAG_FRESTRICTED)) consider(f->memid);
        }
        for (UINT i = 0; i < attr->cVars && !found; ++i) {
            VARDESC* v = nullptr;
            if (FAILED(t.GetVarDesc(i, &v)) || !v) continue;
            MEMBERID id = v->memid;
            t.ReleaseVarDesc(v);
            consider(id);
        }
        return !found;
    });
    return found;
}

// The position of a parameter name among those of the functions with memid (a property's get
// and put may name their parameters differently).
MEMBERID findParameter(ITypeInfo& info, MEMBERID memid, LPOLESTR name) {
    MEMBERID id = DISPID_UNKNOWN;
    forEachInChain(info, [&](ITypeInfo& t) {
        Names names;
        if (FAILED(t.GetNames(memid, names.items, MaxNames, &names.count)) || names.count == 0) return true;
        for (UINT i = 1; i < names.count; ++i)
            if (sameName(names.items[i], name)) {
                id = static_cast<MEMBERID>(i - 1);
                return false;
            }
        return true;
    });
    return id;
}

}  // namespace

HRESULT idsOfNames(ITypeInfo& info, LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (count == 0) return S_OK;
    if (!names || !ids) return E_INVALIDARG;
    try {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        MEMBERID memid = DISPID_UNKNOWN;
        if (!findMember(info, names[0], memid)) return DISP_E_UNKNOWNNAME;
        ids[0] = memid;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < count; ++i) {
            ids[i] = findParameter(info, memid, names[i]);
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rt::dispatch
