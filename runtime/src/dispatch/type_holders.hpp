// RAII holders for what ITypeInfo hands out, and walks over an interface and its bases.
#pragma once

#include <functional>

#include "autort/ptr.hpp"
#include "autort/typeinfo.h"

namespace rt::dispatch {

class TypeAttr {
public:
    TypeAttr() = default;
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    ~TypeAttr() { reset(); }
    HRESULT load(ITypeInfo& info) noexcept;
    void reset() noexcept;
    const TYPEATTR* operator->() const noexcept { return attr_; }

private:
    ComPtr<ITypeInfo> info_;
    TYPEATTR* attr_ = nullptr;
};

class FuncDesc {
public:
    FuncDesc() = default;
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    FuncDesc(FuncDesc&& o) noexcept;
    FuncDesc& operator=(FuncDesc&& o) noexcept;
    ~FuncDesc() { reset(); }
    HRESULT load(ITypeInfo& info, UINT index) noexcept;
    void reset() noexcept;
    const FUNCDESC* operator->() const noexcept { return desc_; }
    const FUNCDESC& operator*() const noexcept { return *desc_; }
    explicit operator bool() const noexcept { return desc_ != nullptr; }
    // The type information the description came from (where its references resolve).
    ITypeInfo& owner() const noexcept { return *info_; }

private:
    ComPtr<ITypeInfo> info_;
    FUNCDESC* desc_ = nullptr;
};

// The type an interface derives from (its first implemented type); null for IUnknown.
ComPtr<ITypeInfo> baseOf(ITypeInfo& info) noexcept;

// The vtable view of an interface: info itself for TKIND_INTERFACE, the interface half of a dual
// dispinterface; null for a pure dispinterface.
ComPtr<ITypeInfo> interfaceView(ITypeInfo& info) noexcept;

// Calls visit for info and each of its bases, nearest first, until visit returns false.
// Bounded, so a corrupt library that makes a type its own base cannot loop.
void forEachInChain(ITypeInfo& info, const std::function<bool(ITypeInfo&)>& visit);

}  // namespace rt::dispatch
