// Owners for what crosses the Automation ABI: interface references, BSTRs, VARIANTs and the
// descriptions a type information hands out.
#pragma once

#include <utility>

#include "autort/bstr.h"
#include "autort/typeinfo.h"
#include "autort/variant.h"

namespace pyauto {

// Ties each resource taken from the Automation ABI to a C++ scope, so that an early return still
// gives it back. Interface references can be shared by counting; strings, variants and type
// descriptions cannot be copied and have one owner. The put() methods let go of the old value
// before exposing the slot to a call that overwrites it, and detach() passes ownership out,
// leaving the holder empty. The description holders only borrow their ITypeInfo, which must
// outlive them.
template <class T>
class ComRef {
public:
    ComRef() noexcept = default;
    ComRef(const ComRef& o) noexcept : ComRef(borrow(o.p_)) {}
    ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // The parameter is already a copy or a moved value, so swapping suffices: the old reference is
    // released when o dies, and self-assignment does no harm.
    ComRef& operator=(ComRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComRef() { reset(); }

    // Takes over a reference the caller already owns, with no AddRef; borrow() is for a pointer
    // whose owner keeps its own reference.
    static ComRef attach(T* p) noexcept {
        ComRef r;
        r.p_ = p;
        return r;
    }
    static ComRef borrow(T* p) noexcept {
        if (p) p->AddRef();
        return attach(p);
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // An out parameter is overwritten without a Release, so the old reference has to go first.
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // QueryInterface; null when the object does not answer iid.
    template <class U>
    ComRef<U> query(const IID& iid) const noexcept {
        ComRef<U> r;
        if (p_) p_->QueryInterface(iid, r.putVoid());
        return r;
    }

private:
    T* p_ = nullptr;
};

class Bstr {
public:
    Bstr() noexcept = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b_); }
    BSTR get() const noexcept { return b_; }
    BSTR* put() noexcept {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    // Counts characters without the terminator, embedded nulls included; a null BSTR gives 0.
    UINT size() const noexcept { return SysStringLen(b_); }

private:
    BSTR b_ = nullptr;
};

class VariantValue {
public:
    VariantValue() noexcept { VariantInit(&v_); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;
    ~VariantValue() { VariantClear(&v_); }
    VARIANT& get() noexcept { return v_; }
    const VARIANT& get() const noexcept { return v_; }
    // VariantClear leaves the value Empty, so a callee that writes nothing still leaves something
    // the destructor can clear.
    VARIANT* put() noexcept {
        VariantClear(&v_);
        return &v_;
    }
    // Moves the value out; this one is Empty afterwards.
    VARIANT detach() noexcept {
        VARIANT out = v_;
        VariantInit(&v_);
        return out;
    }

private:
    VARIANT v_;
};

// VariantClear, left out for the kinds that hold nothing to let go (numbers, dates, Booleans).
inline void clearValue(VARIANT& v) noexcept {
    // One bit per VARTYPE: 0xFF covers 0 to 7, and 0xFF shifted by VT_I1 (16) covers 16 to 23.
    // VT_BSTR (8), VT_DISPATCH (9) and VT_UNKNOWN (13) have no bit and go to VariantClear.
    constexpr uint32_t kPlain = 0xFFu | 1u << VT_ERROR | 1u << VT_BOOL | 0xFFu << VT_I1;  // EMPTY..DATE, I1..UINT
    // The test against 32 keeps the shift within the mask's width and sends array and by-reference
    // types, whose flags lie far above it, to VariantClear.
    if (v.vt < 32 && (kPlain >> v.vt & 1u)) v.vt = VT_EMPTY;
    else VariantClear(&v);
}

class TypeAttr {
public:
    explicit TypeAttr(ITypeInfo* info) noexcept : info_(info) {
        // Null marks failure both for operator bool and for the destructor, which must not give
        // back what was never handed out.
        if (info_ && FAILED(info_->GetTypeAttr(&attr_))) attr_ = nullptr;
    }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    ~TypeAttr() {
        if (attr_) info_->ReleaseTypeAttr(attr_);
    }
    explicit operator bool() const noexcept { return attr_ != nullptr; }
    const TYPEATTR* operator->() const noexcept { return attr_; }

private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

// A description ITypeInfo hands out by index (FUNCDESC, VARDESC), given back on the way out.
template <class Desc, HRESULT (ITypeInfo::*Get)(UINT, Desc**), void (ITypeInfo::*Give)(Desc*)>
class TypeDesc {
public:
    // info must not be null here, as it is used without a test; an index the type information
    // refuses leaves the holder false.
    TypeDesc(ITypeInfo* info, UINT index) noexcept : info_(info) {
        if (FAILED((info_->*Get)(index, &desc_))) desc_ = nullptr;
    }
    TypeDesc(const TypeDesc&) = delete;
    TypeDesc& operator=(const TypeDesc&) = delete;
    ~TypeDesc() {
        if (desc_) (info_->*Give)(desc_);
    }
    explicit operator bool() const noexcept { return desc_ != nullptr; }
    const Desc* operator->() const noexcept { return desc_; }
    const Desc& operator*() const noexcept { return *desc_; }

private:
    ITypeInfo* info_;
    Desc* desc_ = nullptr;
};

using FuncDesc = TypeDesc<FUNCDESC, &ITypeInfo::GetFuncDesc, &ITypeInfo::ReleaseFuncDesc>;
using VarDesc = TypeDesc<VARDESC, &ITypeInfo::GetVarDesc, &ITypeInfo::ReleaseVarDesc>;

}  // namespace pyauto
