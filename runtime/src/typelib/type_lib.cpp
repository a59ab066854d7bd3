/*
 * Serves a decoded type library through ITypeLib: it describes types, searches names and follows
 * type references into this or other libraries. The decoded data and the UTF-16 name tables are
 * filled in the constructor and only read afterwards, while imported libraries and dispatch tables
 * are added on first use, each cache behind its own mutex. Requests for a type by index, GUID or
 * name end in typeInfo, which picks the view of a dual interface; resolve uses it for local
 * references and importedLibrary for external ones.
 */
#include "typelib/type_lib.hpp"

#include <filesystem>
#include <new>

#include "typelib/format/check.hpp"

namespace rt::typelib {
namespace {

constexpr GUID kStdoleLibid = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

char16_t fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

BSTR bstrOf(const std::string& utf8) {
    if (utf8.empty()) return nullptr;
    BSTR b = allocBstr(fromUtf8(utf8));
    return b;
}

// Identifiers are ASCII; folding ASCII letters is the whole of their case rules.
bool sameNameNoCase(const char16_t* a, const String& b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    // Both must end together: "Foo" against "FooBar" leaves the loop at i == 3 without a mismatch,
    // but b still has letters, so the answer is false.
    return a[i] == 0 && i == b.size();
}

// The initializers read lib_, not the moved-from parameter, which works because lib_ is declared
// before imports_. Each import gets an empty cache slot at its own index.
TypeLib::TypeLib(tlb::Library library, std::string path)
    : lib_(std::move(library)), path_(std::move(path)), imports_(lib_.imports.size()) {
    names_.resize(lib_.types.size());
    paramNames_.resize(lib_.types.size());
    for (size_t t = 0; t < lib_.types.size(); ++t) {
        const tlb::TypeEntry& e = lib_.types[t];
        names_[t].push_back(fromUtf8(e.name));
        for (const tlb::Func& f : e.funcs) {
            names_[t].push_back(fromUtf8(f.name));
            std::vector<String> params;
            for (const tlb::Param& p : f.params) params.push_back(fromUtf8(p.name));
            paramNames_[t].push_back(std::move(params));
        }
        // Variables go after all functions; findName relies on this order to turn a position back
        // into a memid.
        for (const tlb::Var& v : e.vars) names_[t].push_back(fromUtf8(v.name));
    }
}

UINT TypeLib::GetTypeInfoCount() { return static_cast<UINT>(lib_.types.size()); }

// The index is not checked here, so callers test it first. Each call makes a new object that holds
// a reference to this library and so keeps it alive.
ComPtr<ITypeInfo> TypeLib::typeInfo(uint32_t index, bool vtableView) {
    const tlb::TypeEntry& e = lib_.types[index];
    View view = View::Plain;
    if (e.kind == TKIND_INTERFACE && (e.flags & TYPEFLAG_FDUAL)) view = vtableView ? View::Vtable : View::Dispatch;
    return make<TypeInfo>(ComPtr<TypeLib>(this), index, view);
}

HRESULT TypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= lib_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    try {
        *ppTInfo = typeInfo(index, false).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
    if (!pTKind) return E_INVALIDARG;
    if (index >= lib_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    const tlb::TypeEntry& e = lib_.types[index];
    bool dual = e.kind == TKIND_INTERFACE && (e.flags & TYPEFLAG_FDUAL);
    *pTKind = dual ? TKIND_DISPATCH : static_cast<TYPEKIND>(e.kind);
    return S_OK;
}

HRESULT TypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
    if (!ppTinfo) return E_INVALIDARG;
    *ppTinfo = nullptr;
    if (guid == IID_NULL) return TYPE_E_ELEMENTNOTFOUND;
    for (uint32_t i = 0; i < lib_.types.size(); ++i)
        if (lib_.types[i].guid == guid) return GetTypeInfo(i, ppTinfo);
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLib::GetLibAttr(TLIBATTR** ppTLibAttr) {
    if (!ppTLibAttr) return E_INVALIDARG;
    auto* attr = new (std::nothrow) TLIBATTR{};
    *ppTLibAttr = attr;
    if (!attr) return E_OUTOFMEMORY;
    attr->guid = lib_.guid;
    attr->lcid = lib_.lcid;
    attr->syskind = static_cast<SYSKIND>(lib_.syskind);
    attr->wMajorVerNum = lib_.major;
    attr->wMinorVerNum = lib_.minor;
    attr->wLibFlags = lib_.flags;
    return S_OK;
}

void TypeLib::ReleaseTLibAttr(TLIBATTR* pTLibAttr) { delete pTLibAttr; }

HRESULT TypeLib::GetTypeComp(ITypeComp** ppTComp) {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeLib::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                  BSTR* pBstrHelpFile) {
    const std::string* name;
    const std::string* doc;
    uint32_t context;
    if (index == -1) {
        name = &lib_.name;
        doc = &lib_.doc;
        context = lib_.helpContext;
    } else if (index >= 0 && static_cast<size_t>(index) < lib_.types.size()) {
        const tlb::TypeEntry& e = lib_.types[static_cast<size_t>(index)];
        name = &e.name;
        doc = &e.doc;
        context = e.helpContext;
    } else {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    try {
        // All strings are built before any out parameter is written, so a bad_alloc here leaves
        // the caller's pointers untouched. The help file is the library's even when a type was
        // asked for.
        Bstr n(pBstrName ? fromUtf8(*name) : String()), d(pBstrDocString ? fromUtf8(*doc) : String()),
            h(pBstrHelpFile ? fromUtf8(lib_.helpFile) : String());
        if (pBstrName) *pBstrName = name->empty() ? nullptr : n.detach();
        if (pBstrDocString) *pBstrDocString = doc->empty() ? nullptr : d.detach();
        if (pBstrHelpFile) *pBstrHelpFile = lib_.helpFile.empty() ? nullptr : h.detach();
        if (pdwHelpContext) *pdwHelpContext = context;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Walks types in index order, each type's own name before its members, until found returns false.
// The result is true when found stopped the walk, not when something matched.
bool TypeLib::findName(LPOLESTR name,
                       const std::function<bool(uint32_t, MEMBERID, const String&)>& found) {
    for (uint32_t t = 0; t < lib_.types.size(); ++t) {
        const std::vector<String>& n = names_[t];
        const tlb::TypeEntry& e = lib_.types[t];
        if (sameNameNoCase(name, n[0]) && !found(t, MEMBERID_NIL, n[0])) return true;
        std::vector<MEMBERID> reported;
        for (size_t k = 1; k < n.size(); ++k) {
            if (!sameNameNoCase(name, n[k])) continue;
            // Position 0 is the type name, so with two functions k = 1 and 2 give funcs[0] and
            // funcs[1], and k = 3 gives vars[3 - 1 - 2], that is vars[0].
            MEMBERID memid = k <= e.funcs.size() ? e.funcs[k - 1].memid : e.vars[k - 1 - e.funcs.size()].memid;
            bool seen = false;
            for (MEMBERID r : reported) seen = seen || r == memid;
            if (seen) continue;  // a property's get and put
            reported.push_back(memid);
            if (!found(t, memid, n[k])) return true;
        }
    }
    return false;
}

HRESULT TypeLib::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
    if (!szNameBuf || !pfName) return E_INVALIDARG;
    *pfName = 0;
    findName(szNameBuf, [&](uint32_t, MEMBERID, const String& spelled) {
        // The caller's buffer gets the library's spelling (same length: only ASCII case differs).
        for (size_t i = 0; i < spelled.size(); ++i) szNameBuf[i] = spelled[i];
        *pfName = 1;
        return false;
    });
    return S_OK;
}

HRESULT TypeLib::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) {
    if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound) return E_INVALIDARG;
    USHORT max = *pcFound, count = 0;
    try {
        findName(szNameBuf, [&](uint32_t t, MEMBERID memid, const String& spelled) {
            // Needed for a capacity of 0, since the walk calls this before it can learn that there
            // is no room.
            if (count >= max) return false;
            // The buffer is also the name being searched for; rewriting it changes only ASCII
            // case, so later comparisons give the same answer. With several matches the last
            // spelling stays.
            for (size_t i = 0; i < spelled.size(); ++i) szNameBuf[i] = spelled[i];
            // typeInfo may throw, so count goes up only after the slot is filled; the handler then
            // releases exactly the entries stored.
            ppTInfo[count] = typeInfo(t, false).detach();
            rgMemId[count] = memid;
            ++count;
            return count < max;
        });
    } catch (const std::bad_alloc&) {
        for (USHORT i = 0; i < count; ++i) ppTInfo[i]->Release();
        *pcFound = 0;
        return E_OUTOFMEMORY;
    }
    *pcFound = count;
    return S_OK;
}

HRESULT TypeLib::importedLibrary(uint32_t import, ComPtr<ITypeLib>& out) {
    const tlb::Import& imp = lib_.imports[import];
    if (imp.guid == lib_.guid) {
        out = ComPtr<ITypeLib>(this);  // not cached: it would keep itself alive
        return S_OK;
    }
    // Held through the load, so two threads asking for the same import cannot both load it. A
    // failed load leaves the slot empty and the next request tries again.
    std::lock_guard<std::mutex> lock(importsMutex_);
    if (imports_[import]) {
        out = imports_[import];
        return S_OK;
    }
    ComPtr<ITypeLib> found;
    HRESULT hr;
    // Version 2 of this library comes from standardTypeLib and needs no registration; other
    // versions go through the lookup below.
    if (imp.guid == kStdoleLibid && imp.major == 2) {
        found = standardTypeLib();
        hr = found ? S_OK : TYPE_E_CANTLOADLIBRARY;
    } else {
        hr = LoadRegTypeLib(imp.guid, imp.major, imp.minor, imp.lcid, found.put());
        // An unregistered library is still found beside this one, under the name importlib gave.
        if (FAILED(hr) && !path_.empty()) {
            // Only the last path component of the import is used: for this library at /opt/a/x.tlb
            // and the import inc/b.tlb, the candidate is /opt/a/b.tlb.
            std::filesystem::path sibling = std::filesystem::path(path_).parent_path() /
                                            std::filesystem::path(imp.file).filename();
            ComPtr<ITypeLib> candidate;
            if (SUCCEEDED(LoadTypeLib(fromUtf8(sibling.string()).c_str(), candidate.put()))) {
                TLIBATTR* attr = nullptr;
                if (SUCCEEDED(candidate->GetLibAttr(&attr))) {
                    // A file with the right name may hold another library, so the GUID decides; on
                    // a mismatch hr keeps the failure from LoadRegTypeLib.
                    if (attr->guid == imp.guid) {
                        found = candidate;
                        hr = S_OK;
                    }
                    candidate->ReleaseTLibAttr(attr);
                }
            }
        }
    }
    if (FAILED(hr)) return hr;
    imports_[import] = found;
    out = found;
    return S_OK;
}

const dispatch::DispatchTable* TypeLib::dispatchTable(uint32_t index, View view, ITypeInfo& info) {
    std::lock_guard lock(tablesMutex_);
    // A null from build leaves an empty slot, so the next call builds again. A table once stored
    // is not replaced, so the raw pointer stays valid while the library lives.
    auto& slot = tables_[{index, view}];
    if (!slot) slot = dispatch::DispatchTable::build(info);
    return slot.get();
}

HRESULT TypeLib::resolve(uint32_t ref, ITypeInfo** out) {
    *out = nullptr;
    try {
        if (!tlb::isExternal(ref)) {
            uint32_t index = tlb::refIndex(ref);
            if (index >= lib_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
            *out = typeInfo(index, tlb::isVtableView(ref)).detach();
            return S_OK;
        }
        uint32_t index = tlb::refIndex(ref);
        if (index >= lib_.extRefs.size()) return TYPE_E_ELEMENTNOTFOUND;
        const tlb::ExtRef& ext = lib_.extRefs[index];
        ComPtr<ITypeLib> other;
        if (HRESULT hr = importedLibrary(ext.import, other); FAILED(hr)) return hr;
        ComPtr<ITypeInfo> info;
        if (HRESULT hr = other->GetTypeInfoOfGuid(ext.guid, info.put()); FAILED(hr)) return hr;
        // GetTypeInfoOfGuid hands out the default view, which for a dual interface is the dispatch
        // one. Implemented type -1 is the ITypeInfo convention for reaching the other half of a
        // dual interface, so the vtable view takes this extra step.
        if (tlb::isVtableView(ref)) {
            TYPEATTR* attr = nullptr;
            if (HRESULT hr = info->GetTypeAttr(&attr); FAILED(hr)) return hr;
            bool dual = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL);
            info->ReleaseTypeAttr(attr);
            if (dual) {
                HREFTYPE vt = 0;
                if (HRESULT hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vt); FAILED(hr)) return hr;
                ComPtr<ITypeInfo> vtInfo;
                if (HRESULT hr = info->GetRefTypeInfo(vt, vtInfo.put()); FAILED(hr)) return hr;
                info = vtInfo;
            }
        }
        *out = info.detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rt::typelib
