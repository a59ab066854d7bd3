// The API over the one mechanism: DispGetIDsOfNames, DispInvoke and CreateStdDispatch.
#include <atomic>
#include <new>

#include "autort/oleauto.h"
#include "autort/ptr.hpp"

namespace {

// The object CreateStdDispatch makes: its own IUnknown (which owns it) and an IDispatch that
// forwards identity and lifetime to the outer object, as an aggregated part does.
class StdDispatch final : public IDispatch {
public:
    // Without an outer object, inner_ takes its place, so outer_ is non-null and the forwarding
    // methods need no check. Inner only stores the reference to the unfinished object here.
    StdDispatch(IUnknown* outer, void* instance, ITypeInfo* info)
        : inner_(*this), outer_(outer ? outer : &inner_), instance_(instance), info_(info) {}

    IUnknown* inner() noexcept { return &inner_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    // The temporary copy of info_ takes its own reference, which detach passes to the caller; the
    // member's reference stays.
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0) return DISP_E_BADINDEX;
        *ppTInfo = rt::ComPtr<ITypeInfo>(info_).detach();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return DispGetIDsOfNames(info_.get(), rgszNames, cNames, rgDispId);
    }
    // The call goes to instance_, not to this object: the type information describes the vtable
    // found there.
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        UINT ignored = 0;
        return DispInvoke(instance_, info_.get(), dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo,
                          puArgErr ? puArgErr : &ignored);
    }

private:
    // Holds the one reference count that ends the object's life. It answers QueryInterface itself,
    // because an outer object asks here for IDispatch and forwarding the question back would
    // recurse.
    class Inner final : public IUnknown {
    public:
        explicit Inner(StdDispatch& owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (riid == IID_IUnknown) *ppv = static_cast<IUnknown*>(this);
            else if (riid == IID_IDispatch) *ppv = static_cast<IDispatch*>(&owner_);
            else return E_NOINTERFACE;
            // Counts through the pointer handed out: for IDispatch in an aggregate that is the
            // outer object's count, which the caller's later Release also reaches. Standing alone,
            // creation gives 1, a query for IDispatch makes 2, and two releases reach 0.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs_; }
        ULONG Release() override {
            ULONG left = --refs_;
            // Destroys this Inner too, as it is a member of the owner; hence the count is returned
            // from a local.
            if (left == 0) delete &owner_;
            return left;
        }

    private:
        StdDispatch& owner_;
        std::atomic<ULONG> refs_{1};
    };

    Inner inner_;
    // Not counted: an outer object keeps the inner IUnknown, so a reference back would be a cycle
    // that keeps both alive.
    IUnknown* outer_;
    void* instance_;
    rt::ComPtr<ITypeInfo> info_;
};

}  // namespace

extern "C" {

HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid) {
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
    if (!ptinfo) return E_INVALIDARG;
    // A caller that does not want the argument index may pass null; the type information still
    // gets somewhere to write it.
    UINT ignored = 0;
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr ? puArgErr : &ignored);
}

HRESULT CreateStdDispatch(IUnknown* punkOuter, void* pvThis, ITypeInfo* ptinfo, IUnknown** ppunkStdDisp) {
    if (!ppunkStdDisp) return E_POINTER;
    *ppunkStdDisp = nullptr;
    if (!pvThis || !ptinfo) return E_INVALIDARG;
    StdDispatch* made = new (std::nothrow) StdDispatch(punkOuter, pvThis, ptinfo);
    if (!made) return E_OUTOFMEMORY;
    *ppunkStdDisp = made->inner();  // the first reference
    return S_OK;
}

}  // extern "C"
