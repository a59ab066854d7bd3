// What the generated shim templates (idlc --shim) build on besides rt::hresultFromException
// (autort/shim_support.hpp): the module's embedded type library and small helpers for in/out
// parameters.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "autort/object.hpp"
#include "autort/safearray.hpp"
#include "autort/shim_support.hpp"
#include "autort/string.hpp"
#include "autort/typelib.hpp"
#include "autort/variant.hpp"

// Per-module: each shared library (or executable) has its own copy, bound to its own image.
#define AUTORT_MODULE_LOCAL __attribute__((visibility("hidden")))

// Defined by automation_embed in a module that embeds a type library; null (weak) otherwise.
extern "C" AUTORT_MODULE_LOCAL __attribute__((weak)) const unsigned char autort_typelib_image[];
extern "C" AUTORT_MODULE_LOCAL __attribute__((weak)) const unsigned char autort_typelib_image_end[];

namespace rt {

// The type library that automation_embed put into this module, loaded once; TYPE_E_CANTLOADLIBRARY
// when the module carries none.
AUTORT_MODULE_LOCAL inline HRESULT moduleTypeLib(ITypeLib** out) noexcept {
    static const struct Loaded {
        HRESULT hr = TYPE_E_CANTLOADLIBRARY;
        ComPtr<ITypeLib> lib;
        Loaded() {
            if (!autort_typelib_image || !autort_typelib_image_end) return;
            auto size = static_cast<size_t>(autort_typelib_image_end - autort_typelib_image);
            ITypeLib* p = nullptr;
            hr = loadTypeLibImage(std::span<const uint8_t>(autort_typelib_image, size), &p);
            lib = ComPtr<ITypeLib>::attach(p);
        }
    } loaded;
    *out = nullptr;
    if (FAILED(loaded.hr)) return loaded.hr;
    *out = ComPtr<ITypeLib>(loaded.lib).detach();
    return S_OK;
}

namespace shim {

// The library a shim's interface belongs to.
struct LibraryRef {
    GUID libid;
    WORD major;
    WORD minor;
    LCID lcid;
};

// The type info of an interface of `library`: from the module's own embedded library when that is
// the one, else through LoadRegTypeLib (which also serves the standard library). The dispatch
// view, or with vtable set the TKIND_INTERFACE view that describes the vtable.
AUTORT_MODULE_LOCAL inline HRESULT typeInfoOf(const LibraryRef& library, const IID& iid, bool vtable,
                                              ITypeInfo** out) noexcept {
    *out = nullptr;
    ComPtr<ITypeLib> lib;
    bool own = false;
    if (SUCCEEDED(moduleTypeLib(lib.put()))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
            own = attr->guid == library.libid;
            lib->ReleaseTLibAttr(attr);
        }
    }
    if (!own) {
        if (HRESULT hr = LoadRegTypeLib(library.libid, library.major, library.minor, library.lcid, lib.put());
            FAILED(hr))
            return hr;
    }
    ComPtr<ITypeInfo> info;
    if (HRESULT hr = lib->GetTypeInfoOfGuid(iid, info.put()); FAILED(hr)) return hr;
    if (vtable) {
        TYPEATTR* attr = nullptr;
        if (HRESULT hr = info->GetTypeAttr(&attr); FAILED(hr)) return hr;
        bool dualDispatch = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL);
        info->ReleaseTypeAttr(attr);
        if (dualDispatch) {
            HREFTYPE ref = 0;
            if (HRESULT hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref); FAILED(hr)) return hr;
            ComPtr<ITypeInfo> vt;
            if (HRESULT hr = info->GetRefTypeInfo(ref, vt.put()); FAILED(hr)) return hr;
            info = vt;
        }
    }
    *out = info.detach();
    return S_OK;
}

inline HRESULT typeInfoCount(UINT* count) noexcept {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

// The type information of one interface, looked up on first use and kept for as long as the
// module: a late-bound call then goes straight to it. A look-up that fails is tried again on the
// next call, since a registration may have come meanwhile.
class AUTORT_MODULE_LOCAL TypeInfoCache {
public:
    TypeInfoCache(const LibraryRef& library, const IID& iid) noexcept : library_(library), iid_(iid) {}
    TypeInfoCache(const TypeInfoCache&) = delete;
    TypeInfoCache& operator=(const TypeInfoCache&) = delete;
    ~TypeInfoCache() {
        for (auto& view : views_)
            if (ITypeInfo* info = view.load(std::memory_order_acquire)) info->Release();
    }

    // The dispatch view, or with vtable set the view that describes the vtable (typeInfoOf);
    // borrowed, valid as long as the cache.
    HRESULT get(bool vtable, ITypeInfo*& out) noexcept {
        std::atomic<ITypeInfo*>& view = views_[vtable ? 1 : 0];
        if ((out = view.load(std::memory_order_acquire))) return S_OK;
        ITypeInfo* fresh = nullptr;
        if (HRESULT hr = typeInfoOf(library_, iid_, vtable, &fresh); FAILED(hr)) return hr;
        ITypeInfo* first = nullptr;
        // Two threads may look it up at once: the first one kept wins.
        if (!view.compare_exchange_strong(first, fresh, std::memory_order_acq_rel)) {
            fresh->Release();
            fresh = first;
        }
        out = fresh;
        return S_OK;
    }

private:
    const LibraryRef& library_;
    const IID& iid_;
    std::atomic<ITypeInfo*> views_[2] = {nullptr, nullptr};
};

AUTORT_MODULE_LOCAL inline HRESULT typeInfo(TypeInfoCache& cache, UINT index, ITypeInfo** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = nullptr;
    if (HRESULT hr = cache.get(false, info); FAILED(hr)) return hr;
    info->AddRef();
    *out = info;
    return S_OK;
}

AUTORT_MODULE_LOCAL inline HRESULT idsOfNames(TypeInfoCache& cache, REFIID riid, LPOLESTR* names, UINT count,
                                              DISPID* ids) noexcept {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    if (HRESULT hr = cache.get(true, info); FAILED(hr)) return hr;
    return DispGetIDsOfNames(info, names, count, ids);
}

AUTORT_MODULE_LOCAL inline HRESULT invoke(TypeInfoCache& cache, void* self, DISPID member, REFIID riid, WORD flags,
                                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                          UINT* argErr) noexcept {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    if (HRESULT hr = cache.get(true, info); FAILED(hr)) return hr;
    return DispInvoke(self, info, member, flags, params, result, excep, argErr);
}

// [in, out] and [out] parameters: the natural member works on `value`; commit() stores it. A
// member that fails has still changed the caller's variable as far as it got, as it does with a
// plain by-reference number, so what has not been committed is stored on the way out too.
class InOutString {
public:
    explicit InOutString(BSTR* p) : p_(p), value(fromBstr(*p)) {}
    InOutString(const InOutString&) = delete;
    InOutString& operator=(const InOutString&) = delete;
    ~InOutString() {
        if (committed_) return;
        try {
            commit();
        } catch (...) {
            // No memory for the copy: the caller keeps the text it passed.
        }
    }
    void commit() {
        BSTR fresh = allocBstr(value);
        SysFreeString(*p_);
        *p_ = fresh;
        committed_ = true;
    }

private:
    BSTR* p_;
    bool committed_ = false;

public:
    String value;
};

class InOutVariant {
public:
    explicit InOutVariant(VARIANT* p) : p_(p), value(*p) {}
    InOutVariant(const InOutVariant&) = delete;
    InOutVariant& operator=(const InOutVariant&) = delete;
    ~InOutVariant() {
        if (!committed_) commit();
    }
    void commit() noexcept {
        VARIANT fresh = value.detach();
        VariantClear(p_);
        *p_ = fresh;
        committed_ = true;
    }

private:
    VARIANT* p_;
    bool committed_ = false;

public:
    Variant value;
};

class InOutBool {
public:
    explicit InOutBool(VARIANT_BOOL* p) : p_(p), value(*p != VARIANT_FALSE) {}
    ~InOutBool() { commit(); }
    void commit() noexcept { *p_ = value ? VARIANT_TRUE : VARIANT_FALSE; }

private:
    VARIANT_BOOL* p_;

public:
    bool value;
};

template <class I>
const IID& iidFor() noexcept {
    if constexpr (std::is_same_v<I, IUnknown>) return IID_IUnknown;
    else if constexpr (std::is_same_v<I, IDispatch>) return IID_IDispatch;
    else return iidOf<I>();
}

template <class I>
class InOutObject {
public:
    explicit InOutObject(I** p) : p_(p), value(*p) {}
    InOutObject(const InOutObject&) = delete;
    InOutObject& operator=(const InOutObject&) = delete;
    ~InOutObject() {
        if (!committed_) commit();
    }
    void commit() noexcept {
        I* fresh = value.detach();
        if (*p_) (*p_)->Release();
        *p_ = fresh;
        committed_ = true;
    }

private:
    I** p_;
    bool committed_ = false;

public:
    ComPtr<I> value;
};

// An out-parameter emptied before the call, as VariantInit leaves it (inline: every call that
// hands back a VARIANT starts with it).
inline void clearVariant(VARIANT* out) noexcept {
    out->vt = VT_EMPTY;
    out->wReserved1 = out->wReserved2 = out->wReserved3 = 0;
}

inline void setVariant(VARIANT* out, Variant value) noexcept { *out = value.detach(); }

// Objects built on rt::Object reach IUnknown through it: they may derive from several interfaces.
template <class U>
IUnknown* asUnknown(U* p) noexcept {
    if constexpr (std::is_base_of_v<Object, U>) return static_cast<Object*>(p);
    else return p;
}

template <class P>
IUnknown* unknownOf(const P& p) noexcept {
    if constexpr (std::is_pointer_v<P>) return asUnknown(p);
    else if constexpr (std::is_same_v<P, std::nullptr_t>) return nullptr;
    else return asUnknown(p.get());
}

// Stores an interface result as the declared interface I (QueryInterface); null stays null.
template <class I, class P>
HRESULT setObject(I** out, const P& result) noexcept {
    *out = nullptr;
    IUnknown* unk = unknownOf(result);
    if (!unk) return S_OK;
    return unk->QueryInterface(iidFor<I>(), reinterpret_cast<void**>(out));
}

}  // namespace shim
}  // namespace rt
