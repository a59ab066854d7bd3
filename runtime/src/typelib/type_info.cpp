/*
 * Answers ITypeInfo queries about one type of a loaded library. A TypeInfo keeps its library alive
 * and holds an index into the library's types, plus a view that can present the type as a dispatch
 * or a vtable interface. kind() and func() apply that view, and the descriptor and name methods
 * build on them. Names and documentation are sought in the type's own members first, then in its
 * base through baseInfo(). Invoke prefers a cached dispatch table and otherwise works from the
 * type info itself. Descriptors handed out must come back through the matching Release method.
 */
#include <new>

#include "typelib/descs.hpp"
#include "autort/com.h"
#include "autort/type_dispatch.hpp"
#include "dispatch/type_invoke.hpp"
#include "typelib/type_lib.hpp"

namespace rt::typelib {
namespace {

// Pointer size in bytes. It also turns a vtable slot into an offset, so slot 9 lies at 72.
constexpr WORD kPointer = 8;

// A library loads its imports only when a reference is followed, so a chain of bases that loops
// through other libraries cannot be refused when the library is loaded. Members a type inherits
// are therefore looked up to a fixed depth on each thread, far deeper than any real chain.
constexpr int kMaxInheritedLookups = 64;
// Counts the lookups now in progress on this thread. GetNames and GetDocumentation share it, and
// other threads do not use up its limit.
thread_local int inheritedLookups = 0;

// Holds one level of depth for as long as it lives, so it must stay in scope during the call into
// the base. The count goes up even when the lookup is refused, which keeps the destructor's
// decrement balanced. A copy would decrement twice, hence no copying. With 64 lookups open, the
// next one is refused.
class InheritedLookup {
public:
    InheritedLookup() : allowed_(inheritedLookups < kMaxInheritedLookups) { ++inheritedLookups; }
    ~InheritedLookup() { --inheritedLookups; }
    InheritedLookup(const InheritedLookup&) = delete;
    InheritedLookup& operator=(const InheritedLookup&) = delete;
    bool allowed() const { return allowed_; }

private:
    bool allowed_;
};

// Turns a failed allocation into E_OUTOFMEMORY, so that it does not cross the COM boundary. Being
// noexcept, it ends the program on any other exception, so bodies must not throw one.
template <class F>
HRESULT guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

TypeInfo::TypeInfo(ComPtr<TypeLib> lib, uint32_t index, View view) : lib_(std::move(lib)), index_(index), view_(view) {}

// The reference stays valid while this object lives, because lib_ holds the library.
const tlb::TypeEntry& TypeInfo::entry() const { return lib_->library().types[index_]; }

TYPEKIND TypeInfo::kind() const {
    switch (view_) {
    case View::Dispatch: return TKIND_DISPATCH;
    case View::Vtable: return TKIND_INTERFACE;
    default: return static_cast<TYPEKIND>(entry().kind);
    }
}

// Describes a function as the current view shows it. In the dispatch view a trailing retval
// parameter becomes the result: a function returning HRESULT with a single [out, retval] LONG* has
// no parameters and a LONG result.
FuncView TypeInfo::func(size_t index) const {
    const tlb::Func& f = entry().funcs[index];
    FuncView v{&f, f.params.size(), f.returnType, entry().kind == TKIND_DISPATCH};
    if (view_ == View::Dispatch) {
        v.dispatch = true;
        // Stands when there is no retval parameter; the stored return type is not shown in this
        // view.
        v.resultType = kVoidResult;
        if (!f.params.empty() && (f.params.back().flags & PARAMFLAG_FRETVAL)) {
            --v.paramCount;
            const tlb::TypeDesc& ret = lib_->library().typeDescs[f.params.back().type];
            // For a pointer, operand is the index of the type pointed to, so exactly one level is
            // removed. A type that is not a pointer is used unchanged.
            v.resultType = ret.vt == VT_PTR ? ret.operand : f.params.back().type;
        }
    }
    return v;
}

// On success exactly one index is set and the other is SIZE_MAX, which callers test to tell a
// function from a variable. Functions are searched first, and the first match wins when several
// share a memid, as property accessors do.
bool TypeInfo::findMember(MEMBERID memid, size_t& funcIndex, size_t& varIndex) const {
    const tlb::TypeEntry& e = entry();
    funcIndex = varIndex = SIZE_MAX;
    for (size_t k = 0; k < e.funcs.size(); ++k)
        if (e.funcs[k].memid == memid) {
            funcIndex = k;
            return true;
        }
    for (size_t k = 0; k < e.vars.size(); ++k)
        if (e.vars[k].memid == memid) {
            varIndex = k;
            return true;
        }
    return false;
}

// Only interfaces have a base in this sense; the impls of a coclass are the interfaces it offers.
// Null covers both having no base and failing to load it, so callers then report the member as not
// found.
ComPtr<ITypeInfo> TypeInfo::baseInfo() {
    TYPEKIND k = kind();
    if ((k != TKIND_INTERFACE && k != TKIND_DISPATCH) || entry().impls.empty()) return nullptr;
    HREFTYPE ref = 0;
    if (FAILED(GetRefTypeOfImplType(0, &ref))) return nullptr;
    ComPtr<ITypeInfo> base;
    if (FAILED(lib_->resolve(ref, base.put()))) return nullptr;
    return base;
}

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (!ppTypeAttr) return E_INVALIDARG;
    // The braces zero each field not set below. The nothrow form matters because this method does
    // not run inside guarded().
    auto* a = new (std::nothrow) TYPEATTR{};
    *ppTypeAttr = a;
    if (!a) return E_OUTOFMEMORY;
    const tlb::TypeEntry& e = entry();
    TYPEKIND k = kind();
    a->guid = e.guid;
    a->lcid = lib_->library().lcid;
    a->memidConstructor = MEMBERID_NIL;
    a->memidDestructor = MEMBERID_NIL;
    a->typekind = k;
    a->cFuncs = static_cast<WORD>(e.funcs.size());
    a->cVars = static_cast<WORD>(e.vars.size());
    a->cImplTypes = static_cast<WORD>(e.impls.size());
    a->cbSizeInstance = k == TKIND_ENUM ? 4 : kPointer;
    a->cbAlignment = k == TKIND_ENUM ? 4 : kPointer;
    // The slot count becomes a size in bytes: 10 slots give 80.
    if (k == TKIND_INTERFACE) a->cbSizeVft = static_cast<WORD>(e.vtblSlots * kPointer);
    else if (k == TKIND_DISPATCH) a->cbSizeVft = 7 * kPointer;  // IDispatch's vtable
    a->wTypeFlags = e.flags;
    a->wMajorVerNum = e.major;
    a->wMinorVerNum = e.minor;
    a->tdescAlias.vt = VT_EMPTY;
    return S_OK;
}

void TypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) { delete pTypeAttr; }

HRESULT TypeInfo::GetTypeComp(ITypeComp** ppTComp) {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
    if (!ppFuncDesc) return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    if (index >= funcCount()) return TYPE_E_ELEMENTNOTFOUND;
    return guarded([&] {
        FuncView v = func(index);
        // Uses the stored kind, not the view, so an interface seen through its dispatch view still
        // reports its real vtable offset.
        bool vtable = entry().kind == TKIND_INTERFACE;
        FuncShape shape{v.func, v.paramCount, v.resultType, v.dispatch ? FUNC_DISPATCH : FUNC_PUREVIRTUAL,
                        static_cast<SHORT>(vtable ? v.func->slot * kPointer : 0)};
        *ppFuncDesc = makeFuncDesc(lib_->library(), shape);
        return S_OK;
    });
}

void TypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) { freeFuncDesc(pFuncDesc); }

HRESULT TypeInfo::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
    if (!ppVarDesc) return E_INVALIDARG;
    *ppVarDesc = nullptr;
    if (index >= entry().vars.size()) return TYPE_E_ELEMENTNOTFOUND;
    return guarded([&] {
        *ppVarDesc = makeVarDesc(lib_->library(), entry().vars[index]);
        return S_OK;
    });
}

void TypeInfo::ReleaseVarDesc(VARDESC* pVarDesc) { freeVarDesc(pVarDesc); }

// Returns the member's own name first, then its parameter names. On success the caller owns the
// first *pcNames strings and must free them.
HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
    if (!rgBstrNames || !pcNames) return E_INVALIDARG;
    *pcNames = 0;
    size_t fi, vi;
    if (!findMember(memid, fi, vi)) {
        // Still alive while the base is asked, so each further base adds one level. A chain that
        // loops ends in TYPE_E_CIRCULARTYPE rather than a stack overflow.
        InheritedLookup lookup;
        if (!lookup.allowed()) return TYPE_E_CIRCULARTYPE;
        if (ComPtr<ITypeInfo> base = baseInfo()) return base->GetNames(memid, rgBstrNames, cMaxNames, pcNames);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    return guarded([&] {
        const std::vector<String>& names = lib_->names()[index_];
        std::vector<const String*> list;
        if (fi != SIZE_MAX) {
            list.push_back(&names[1 + fi]);
            // Taking the count from the view leaves out a retval parameter that the dispatch view
            // shows as the result.
            FuncView v = func(fi);
            const std::vector<String>& params = lib_->paramNames()[index_][fi];
            size_t named = 0;  // unnamed parameters at the end have nothing to report
            for (size_t k = 0; k < v.paramCount; ++k)
                if (!params[k].empty()) named = k + 1;
            // An unnamed parameter before a named one keeps its place as a null string. Names "a",
            // "", "c", "" give three entries, the second null.
            for (size_t k = 0; k < named; ++k) list.push_back(&params[k]);
        } else {
            // The names of variables follow one leading entry and those of the functions. With
            // three functions, variable 1 is at 1 + 3 + 1 = 5.
            list.push_back(&names[1 + entry().funcs.size() + vi]);
        }
        // Declared outside the try so that the handler knows how many strings are finished. If the
        // third allocation throws, n is 2 and entries 0 and 1 are freed.
        UINT n = 0;
        try {
            for (; n < cMaxNames && n < list.size(); ++n)
                rgBstrNames[n] = list[n]->empty() ? nullptr : allocBstr(*list[n]);
        } catch (...) {
            for (UINT k = 0; k < n; ++k) SysFreeString(rgBstrNames[k]);
            throw;
        }
        *pcNames = n;
        return S_OK;
    });
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
    if (!pRefType) return E_INVALIDARG;
    *pRefType = 0;
    // Index -1 leads from the dispatch view to the vtable view of the same type. In other views it
    // fails the range check below.
    if (view_ == View::Dispatch && index == static_cast<UINT>(-1)) {
        *pRefType = tlb::vtableRef(index_);
        return S_OK;
    }
    const tlb::TypeEntry& e = entry();
    if (index >= e.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    uint32_t ref = e.impls[index].ref;
    // The dispatch view inherits from the dispatch view of its base.
    if (view_ == View::Dispatch) ref &= ~tlb::kRefVtableView;
    *pRefType = ref;
    return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
    if (!pImplTypeFlags) return E_INVALIDARG;
    *pImplTypeFlags = 0;
    // Matches the special index of GetRefTypeOfImplType, which has no impl record and therefore
    // reports no flags.
    if (view_ == View::Dispatch && index == static_cast<UINT>(-1)) return S_OK;
    if (index >= entry().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = static_cast<INT>(entry().impls[index].flags);
    return S_OK;
}

// One mechanism for every late-bound path: the dispatch engine's.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
    return dispatch::idsOfNames(*this, rgszNames, cNames, pMemId);
}

// The acquire load pairs with the release store below, so a thread that sees the pointer also sees
// the finished table. Null is not stored, so a later call asks the library again.
const dispatch::DispatchTable* TypeInfo::dispatchTable() {
    if (const dispatch::DispatchTable* table = table_.load(std::memory_order_acquire)) return table;
    const dispatch::DispatchTable* table = nullptr;
    try {
        table = lib_->dispatchTable(index_, view_, *this);
    } catch (const std::bad_alloc&) {
        return nullptr;  // each call then searches as it always has, and reports the shortage
    }
    if (table) table_.store(table, std::memory_order_release);
    return table;
}

HRESULT TypeInfo::Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    // Both branches take the same arguments; without a table the members are searched through this
    // object.
    if (const dispatch::DispatchTable* table = dispatchTable())
        return dispatch::invoke(*table, pvInstance, memid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    return dispatch::invoke(*this, pvInstance, memid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

// MEMBERID_NIL asks about the type itself, which is why the variables start with the type's own
// values. Each output may be null when the caller does not want it.
HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) {
    const tlb::TypeEntry& e = entry();
    const std::string* name = &e.name;
    const std::string* doc = &e.doc;
    uint32_t context = e.helpContext;
    if (memid != MEMBERID_NIL) {
        size_t fi, vi;
        if (!findMember(memid, fi, vi)) {
            InheritedLookup lookup;
            if (!lookup.allowed()) return TYPE_E_CIRCULARTYPE;
            // The base fills in everything, so an inherited member reports the help file of the
            // library that defines it.
            if (ComPtr<ITypeInfo> base = baseInfo())
                return base->GetDocumentation(memid, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
            return TYPE_E_ELEMENTNOTFOUND;
        }
        if (fi != SIZE_MAX) {
            name = &e.funcs[fi].name;
            doc = &e.funcs[fi].doc;
            context = e.funcs[fi].helpContext;
        } else {
            name = &e.vars[vi].name;
            doc = &e.vars[vi].doc;
            context = e.vars[vi].helpContext;
        }
    }
    return guarded([&] {
        // All strings are allocated before any output is written. If a later one fails, these
        // holders free the earlier ones and the caller's variables stay untouched.
        Bstr n, d, h;
        if (pBstrName) n = Bstr::attach(bstrOf(*name));
        if (pBstrDocString) d = Bstr::attach(bstrOf(*doc));
        if (pBstrHelpFile) h = Bstr::attach(bstrOf(lib_->library().helpFile));
        if (pBstrName) *pBstrName = n.detach();
        if (pBstrDocString) *pBstrDocString = d.detach();
        if (pBstrHelpFile) *pBstrHelpFile = h.detach();
        if (pdwHelpContext) *pdwHelpContext = context;
        return S_OK;
    });
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) {
    if (pBstrDllName) *pBstrDllName = nullptr;
    if (pBstrName) *pBstrName = nullptr;
    if (pwOrdinal) *pwOrdinal = 0;
    return TYPE_E_BADMODULEKIND;  // no library here describes DLL functions
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_INVALIDARG;
    // Reference numbers have meaning only within the library that issued them, so that library
    // resolves them.
    return lib_->resolve(hRefType, ppTInfo);
}

HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeInfo::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) {
    if (!ppvObj) return E_INVALIDARG;
    *ppvObj = nullptr;
    // Only a coclass has a GUID that names a creatable class. The request is limited to in-process
    // servers.
    if (entry().kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
    return CoCreateInstance(entry().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

HRESULT TypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
    if (pBstrMops) *pBstrMops = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    // The temporary takes a reference of its own, and detach passes it to the caller, who must
    // release it.
    if (ppTLib) *ppTLib = ComPtr<ITypeLib>(lib_.get()).detach();
    if (pIndex) *pIndex = index_;
    return S_OK;
}

}  // namespace rt::typelib
