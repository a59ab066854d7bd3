/*
 * Pairs each description obtained from an ITypeInfo with a reference to that same ITypeInfo, since
 * only it can release the description. The walks build on these holders: forEachInChain steps
 * through baseOf, and both baseOf and interfaceView read the attributes first to decide whether
 * there is anything to follow.
 */
#include "type_holders.hpp"

#include <utility>

namespace rt::dispatch {

HRESULT TypeAttr::load(ITypeInfo& info) noexcept {
    reset();
    TYPEATTR* attr = nullptr;
    HRESULT hr = info.GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    if (!attr) return E_UNEXPECTED;
    info_ = ComPtr<ITypeInfo>(&info);
    attr_ = attr;
    return S_OK;
}

// The description goes back before the reference is dropped, which may be the last one. Safe to
// repeat, as both members end up null.
void TypeAttr::reset() noexcept {
    if (attr_) info_->ReleaseTypeAttr(attr_);
    attr_ = nullptr;
    info_.reset();
}

FuncDesc::FuncDesc(FuncDesc&& o) noexcept : info_(std::move(o.info_)), desc_(std::exchange(o.desc_, nullptr)) {}

FuncDesc& FuncDesc::operator=(FuncDesc&& o) noexcept {
    if (this != &o) {
        reset();
        info_ = std::move(o.info_);
        desc_ = std::exchange(o.desc_, nullptr);
    }
    return *this;
}

HRESULT FuncDesc::load(ITypeInfo& info, UINT index) noexcept {
    reset();
    FUNCDESC* desc = nullptr;
    HRESULT hr = info.GetFuncDesc(index, &desc);
    if (FAILED(hr)) return hr;
    if (!desc) return E_UNEXPECTED;
    info_ = ComPtr<ITypeInfo>(&info);
    desc_ = desc;
    return S_OK;
}

void FuncDesc::reset() noexcept {
    if (desc_) info_->ReleaseFuncDesc(desc_);
    desc_ = nullptr;
    info_.reset();
}

// Null also stands for a base that failed to load; a caller that must tell the two apart checks
// cImplTypes.
ComPtr<ITypeInfo> baseOf(ITypeInfo& info) noexcept {
    TypeAttr attr;
    if (FAILED(attr.load(info)) || attr->cImplTypes == 0) return nullptr;
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> base;
    if (FAILED(info.GetRefTypeOfImplType(0, &ref)) || FAILED(info.GetRefTypeInfo(ref, base.put()))) return nullptr;
    return base;
}

ComPtr<ITypeInfo> interfaceView(ITypeInfo& info) noexcept {
    TypeAttr attr;
    if (FAILED(attr.load(info))) return nullptr;
    if (attr->typekind == TKIND_INTERFACE) return ComPtr<ITypeInfo>(&info);
    if (attr->typekind != TKIND_DISPATCH || !(attr->wTypeFlags & TYPEFLAG_FDUAL)) return nullptr;
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> view;
    // Index -1 of a dual dispinterface names its interface half.
    if (FAILED(info.GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) || FAILED(info.GetRefTypeInfo(ref, view.put())))
        return nullptr;
    // The reference could resolve to another kind of type, whose functions need not be vtable
    // slots.
    TypeAttr viewAttr;
    if (FAILED(viewAttr.load(*view)) || viewAttr->typekind != TKIND_INTERFACE) return nullptr;
    return view;
}

void forEachInChain(ITypeInfo& info, const std::function<bool(ITypeInfo&)>& visit) {
    // Counts the starting type, so at most 63 bases are visited after it.
    constexpr int MaxDepth = 64;
    ComPtr<ITypeInfo> current(&info);
    for (int depth = 0; current && depth < MaxDepth; ++depth) {
        if (!visit(*current)) return;
        current = baseOf(*current);
    }
}

}  // namespace rt::dispatch
