// A hand-written ITypeInfo for one vtable interface, described by a table: it reaches the parts
// of the ABI that the IDL subset never produces (every scalar width, VARIANT and DECIMAL by value,
// results returned directly instead of through [out, retval], a locale parameter).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autort/object.hpp"
#include "autort/type_dispatch.hpp"
#include "autort/variant.hpp"

namespace abi_test {

struct ParamSpec {
    std::u16string name;
    TYPEDESC type;
    USHORT flags = PARAMFLAG_FIN;
    std::optional<rt::Variant> defaultValue = std::nullopt;
};

struct FuncSpec {
    MEMBERID memid;
    INVOKEKIND kind;
    std::u16string name;
    short slot;
    std::vector<ParamSpec> params;
    TYPEDESC result;  // VT_HRESULT for the usual members
    short optional = 0;
};

// TYPEDESCs of by-reference types point at these.
inline TYPEDESC scalar(VARTYPE vt) {
    TYPEDESC t{};
    t.vt = vt;
    return t;
}
TYPEDESC pointerTo(VARTYPE vt);

class TableTypeInfo final : public ITypeInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    TableTypeInfo(const IID& iid, std::vector<FuncSpec> funcs);

    HRESULT GetTypeAttr(TYPEATTR** out) override;
    HRESULT GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** out) override;
    HRESULT GetVarDesc(UINT, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetImplTypeFlags(UINT, INT*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return rt::dispatch::idsOfNames(*this, names, count, ids);
    }
    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override {
        return rt::dispatch::invoke(*this, instance, memid, flags, params, result, excep, argErr);
    }
    HRESULT GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC* desc) override;
    void ReleaseVarDesc(VARDESC*) override {}

    // Descriptions handed out and not yet released: a leak shows up here.
    size_t outstanding() const noexcept { return handedOut_.size(); }

private:
    ~TableTypeInfo();
    struct FuncDescBlock;
    IID iid_;
    std::vector<FuncSpec> funcs_;
    std::map<FUNCDESC*, std::unique_ptr<FuncDescBlock>> handedOut_;
    ULONG refs_ = 1;
};

}  // namespace abi_test
