/*
 * Carries the four IDispatch members from a caller's thread to the object's own apartment and
 * brings the answers back. The three simpler calls send a lambda through remoteCall and hand over
 * what it left in locals. remoteInvoke packs the arguments into an InvokeFrame, invokeOnOwner
 * unpacks them on the owner's thread, calls the target and packs what came out, and remoteInvoke
 * then writes that to the caller's memory. The lambdas capture these locals by reference, so each
 * call must have finished when it returns.
 */
#include "com/dispatch_proxy.hpp"

#include <new>
#include <vector>

#include "autort/string.hpp"
#include "com/remote_call.hpp"
#include "com/typed_value.hpp"

namespace rt::marshal {

namespace {

// An argument of Invoke as it crosses: its value, and the type it was referenced as (VT_BYREF
// arguments are written back).
struct Argument {
    // The referenced content, not the caller's pointer: invokeOnOwner expects its type to equal
    // byRefType.
    Wire value;
    VARTYPE byRefType = VT_EMPTY;  // without VT_BYREF; VT_EMPTY: passed by value
};

// Lives on the stack of remoteInvoke and is filled from both sides. hr is the target's own answer,
// while packing tells whether the values could be carried. When unpacking fails, Invoke is never
// reached and hr is still S_OK, so packing has to be checked first.
struct InvokeFrame {
    std::vector<Argument> args;
    std::vector<DISPID> named;
    std::vector<Wire> written;  // by-reference arguments after the call, in rgvarg order
    Wire result;
    HRESULT hr = S_OK;
    HRESULT packing = S_OK;
    UINT argErr = 0;
    EXCEPINFO excep{};
    String source, description, helpFile;
};

HRESULT packArguments(const DISPPARAMS& params, InvokeFrame& f) {
    f.args.resize(params.cArgs);
    for (UINT i = 0; i < params.cArgs; ++i) {
        const VARIANT& v = params.rgvarg[i];
        // VT_BYREF | VT_I4 (0x4003) is remembered as VT_I4 (0x0003).
        if (v.vt & VT_BYREF) f.args[i].byRefType = v.vt & ~VARTYPE(VT_BYREF);
        if (HRESULT hr = Wire::copy(v, f.args[i].value); FAILED(hr)) return hr;
    }
    // The arguments keep their rgvarg order, so these ids still belong to the first cNamedArgs
    // entries.
    f.named.assign(params.rgdispidNamedArgs, params.rgdispidNamedArgs + params.cNamedArgs);
    return S_OK;
}

// On the owner's thread. By-reference arguments point into storage of the frame's own.
void invokeOnOwner(IDispatch* target, InvokeFrame& f, DISPID member, const IID& riid, LCID lcid, WORD flags,
                   bool wantResult, bool wantExcep) {
    const size_t n = f.args.size();
    // Owns the unpacked values while rgvarg only refers to them, so it has to outlive the call to
    // Invoke.
    std::vector<Variant> storage(n);
    std::vector<VARIANT> rgvarg(n);
    for (size_t i = 0; i < n; ++i) {
        if (HRESULT hr = f.args[i].value.takeInto(storage[i]); FAILED(hr)) {
            f.packing = hr;
            return;
        }
        const VARTYPE t = f.args[i].byRefType;
        VariantInit(&rgvarg[i]);
        if (t == VT_EMPTY) {
            rgvarg[i] = storage[i];  // shallow: storage keeps ownership
        } else {
            // A VT_VARIANT reference may hold any type. For the others the type must match
            // exactly, or the target would read and write the storage as something it is not.
            if (t != VT_VARIANT && storage[i].vt != t) {
                f.packing = DISP_E_BADVARTYPE;
                return;
            }
            rgvarg[i].vt = VT_BYREF | t;
            // What the target writes through this pointer lands in storage[i], where the last loop
            // picks it up.
            rgvarg[i].byref = storageIn(storage[i], t);
        }
    }
    DISPPARAMS params{rgvarg.data(), f.named.data(), static_cast<UINT>(n), static_cast<UINT>(f.named.size())};
    Variant result;
    f.hr = target->Invoke(member, riid, lcid, flags, &params, wantResult ? result.put() : nullptr,
                          wantExcep ? &f.excep : nullptr, &f.argErr);
    // The deferred callback belongs to the target, so it runs here on the owner's thread. Clearing
    // it keeps the caller from getting a function pointer to call again.
    if (f.hr == DISP_E_EXCEPTION && f.excep.pfnDeferredFillIn) {
        f.excep.pfnDeferredFillIn(&f.excep);
        f.excep.pfnDeferredFillIn = nullptr;
    }
    f.source = fromBstr(f.excep.bstrSource);
    f.description = fromBstr(f.excep.bstrDescription);
    f.helpFile = fromBstr(f.excep.bstrHelpFile);
    // The texts are in the frame now. Freeing and clearing the BSTRs leaves no dangling pointer in
    // the EXCEPINFO that remoteInvoke copies to the caller.
    SysFreeString(f.excep.bstrSource);
    SysFreeString(f.excep.bstrDescription);
    SysFreeString(f.excep.bstrHelpFile);
    f.excep.bstrSource = f.excep.bstrDescription = f.excep.bstrHelpFile = nullptr;
    if (wantResult) f.packing = Wire::take(result, f.result);
    // As long as args, so that one index serves both; entries of by-value arguments stay unused.
    // The first packing failure ends the loop.
    f.written.resize(n);
    for (size_t i = 0; i < n && SUCCEEDED(f.packing); ++i) {
        if (f.args[i].byRefType != VT_EMPTY) f.packing = Wire::take(storage[i], f.written[i]);
    }
}

// Writes a by-reference argument's new value where the caller's argument points.
HRESULT writeBack(VARIANT& arg, Wire& value) {
    VARIANT v;
    HRESULT hr = value.takeInto(v);
    HRESULT replaced = replaceAt(arg.vt & ~VARTYPE(VT_BYREF), arg.byref, v);
    // A failure to unpack the value takes precedence over one from storing it.
    return FAILED(hr) ? hr : replaced;
}

}  // namespace

HRESULT remoteGetTypeInfoCount(ProxyManager& proxy, const IID& iid, UINT* pctinfo) noexcept {
    if (!pctinfo) return E_POINTER;
    UINT count = 0;
    HRESULT hr = remoteCall<IDispatch>(proxy, iid, [&](IDispatch* d) { return d->GetTypeInfoCount(&count); });
    *pctinfo = SUCCEEDED(hr) ? count : 0;
    return hr;
}

// The runtime's type information may be used from any thread: it crosses as it is.
HRESULT remoteGetTypeInfo(ProxyManager& proxy, const IID& iid, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    ITypeInfo* info = nullptr;
    HRESULT hr = remoteCall<IDispatch>(proxy, iid, [&](IDispatch* d) { return d->GetTypeInfo(iTInfo, lcid, &info); });
    // Set on success only, so a pointer left behind by a failed call never reaches the caller.
    if (SUCCEEDED(hr)) *ppTInfo = info;
    return hr;
}

HRESULT remoteGetIDsOfNames(ProxyManager& proxy, const IID& iid, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                            LCID lcid, DISPID* rgDispId) noexcept {
    if ((cNames && (!rgszNames || !rgDispId))) return E_INVALIDARG;
    try {
        std::vector<String> names(cNames);
        for (UINT i = 0; i < cNames; ++i) {
            // Refused before anything crosses; rgDispId is left untouched.
            if (!rgszNames[i]) return E_INVALIDARG;
            names[i] = rgszNames[i];
        }
        // If the call never reaches the target, the caller reads DISPID_UNKNOWN for every name.
        std::vector<DISPID> ids(cNames, DISPID_UNKNOWN);
        const IID wanted = riid;
        HRESULT hr = remoteCall<IDispatch>(proxy, iid, [&](IDispatch* d) {
            std::vector<LPOLESTR> pointers(cNames);
            for (UINT i = 0; i < cNames; ++i) pointers[i] = names[i].data();
            return d->GetIDsOfNames(wanted, pointers.data(), cNames, lcid, ids.data());
        });
        // Copied on failure too: GetIDsOfNames may return DISP_E_UNKNOWNNAME and still have
        // resolved some of the names.
        for (UINT i = 0; i < cNames; ++i) rgDispId[i] = ids[i];
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT remoteInvoke(ProxyManager& proxy, const IID& iid, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    DISPPARAMS& params = pDispParams ? *pDispParams : none;
    if (params.cNamedArgs > params.cArgs || (params.cArgs && !params.rgvarg) ||
        (params.cNamedArgs && !params.rgdispidNamedArgs))
        return E_INVALIDARG;
    // Initialized, not cleared: old content is not released, and the caller finds VT_EMPTY if the
    // call fails before a result is stored.
    if (pVarResult) VariantInit(pVarResult);
    try {
        InvokeFrame f;
        if (HRESULT hr = packArguments(params, f); FAILED(hr)) return hr;
        // Seeds the frame with the caller's value, which therefore survives a target that does not
        // set the index.
        if (puArgErr) f.argErr = *puArgErr;
        const IID wanted = riid;
        ErrorTransfer error;
        HRESULT hr = proxy.call(iid, [&](IUnknown* target) {
            // No QueryInterface here: iid must name an interface that has IDispatch's members in
            // its vtable.
            invokeOnOwner(reinterpret_cast<IDispatch*>(target), f, dispIdMember, wanted, lcid, wFlags,
                          pVarResult != nullptr, pExcepInfo != nullptr);
            // Error information belongs to a thread, so it is picked up on the owner's and given
            // to the caller's below.
            if (FAILED(f.hr) || FAILED(f.packing)) error.take();
        });
        // First whether the call crossed, then whether the values did; either failure leaves the
        // by-reference arguments unwritten.
        if (FAILED(hr)) return hr;
        if (FAILED(f.packing)) return f.packing;
        HRESULT outcome = f.hr;
        for (UINT i = 0; i < params.cArgs; ++i) {
            if (!f.args[i].byRefType) continue;
            HRESULT written = writeBack(params.rgvarg[i], f.written[i]);
            // The first failure is the one reported, and Invoke's own comes before these. If
            // Invoke succeeds and argument 0 cannot be written, arguments 1 and up are still
            // tried, but argument 0's error is returned.
            if (FAILED(written) && SUCCEEDED(outcome)) outcome = written;
        }
        if (pVarResult) {
            HRESULT got = f.result.takeInto(*pVarResult);
            if (FAILED(got) && SUCCEEDED(outcome)) outcome = got;
        }
        if (puArgErr) *puArgErr = f.argErr;
        if (pExcepInfo && f.hr == DISP_E_EXCEPTION) {
            *pExcepInfo = f.excep;
            // Fresh BSTRs, which the caller has to free; an empty text becomes null.
            pExcepInfo->bstrSource = f.source.empty() ? nullptr : allocBstr(f.source);
            pExcepInfo->bstrDescription = f.description.empty() ? nullptr : allocBstr(f.description);
            pExcepInfo->bstrHelpFile = f.helpFile.empty() ? nullptr : allocBstr(f.helpFile);
        }
        if (FAILED(f.hr)) error.give();
        return outcome;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rt::marshal
