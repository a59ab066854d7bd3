// The ITypeLib and ITypeInfo objects over a decoded library. Both are immutable once made, so any
// thread may use them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "autort/object.hpp"
#include "autort/string.hpp"
#include "autort/typelib.hpp"
#include "autort/typelib_image.hpp"
#include "dispatch/dispatch_table.hpp"

namespace rt::typelib {

class TypeLib;

// How a type is presented: a dual interface has a dispatch view (TKIND_DISPATCH, what the
// library hands out) and a vtable view (TKIND_INTERFACE); every other type has one view.
enum class View { Plain, Dispatch, Vtable };

// A function as a view presents it: a dual interface's dispatch view drops the [retval]
// parameter and returns its type.
struct FuncView {
    const tlb::Func* func;
    size_t paramCount;    // parameters presented
    uint32_t resultType;  // TypeDesc index of the result
    bool dispatch;        // FUNC_DISPATCH as presented
};

class TypeInfo final : public Implements<TypeInfo, Object, ITypeInfo> {
public:
    TypeInfo(ComPtr<TypeLib> lib, uint32_t index, View view);

    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    HRESULT GetTypeComp(ITypeComp** ppTComp) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
    HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
    HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
    HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                        WORD* pwOrdinal) override;
    HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) override;
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override;
    HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) override;
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
    void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
    void ReleaseVarDesc(VARDESC* pVarDesc) override;

private:
    const tlb::TypeEntry& entry() const;
    TYPEKIND kind() const;
    FuncView func(size_t index) const;
    size_t funcCount() const { return entry().funcs.size(); }
    // The first function (then variable) with memid; false when there is none.
    bool findMember(MEMBERID memid, size_t& funcIndex, size_t& varIndex) const;
    // The base interface, for members a type inherits; null when there is none.
    ComPtr<ITypeInfo> baseInfo();
    // The library's dispatch table for this type and view; null when it keeps none.
    const dispatch::DispatchTable* dispatchTable();

    ComPtr<TypeLib> lib_;
    uint32_t index_;
    View view_;
    std::atomic<const dispatch::DispatchTable*> table_{nullptr};
};

class TypeLib final : public Implements<TypeLib, Object, ITypeLib> {
public:
    TypeLib(tlb::Library library, std::string path);

    UINT GetTypeInfoCount() override;
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override;
    HRESULT GetTypeComp(ITypeComp** ppTComp) override;
    HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override;
    HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
    HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                     USHORT* pcFound) override;
    void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

    const tlb::Library& library() const { return lib_; }
    const std::string& path() const { return path_; }
    // The default view of a type (the dispatch view of a dual interface), or its vtable view.
    ComPtr<ITypeInfo> typeInfo(uint32_t index, bool vtableView);
    // The type a reference of this library names, in the view the reference asks for.
    HRESULT resolve(uint32_t ref, ITypeInfo** out);
    // What Invoke calls through type `index` seen as `view` (info), built on first use and kept
    // as long as the library; null when it cannot be kept (see DispatchTable::build).
    const dispatch::DispatchTable* dispatchTable(uint32_t index, View view, ITypeInfo& info);
    // Names as UTF-16, made once: [type][0] the type's name, then its functions', then variables'.
    const std::vector<std::vector<String>>& names() const { return names_; }
    const std::vector<std::vector<std::vector<String>>>& paramNames() const { return paramNames_; }

private:
    HRESULT importedLibrary(uint32_t import, ComPtr<ITypeLib>& out);
    bool findName(LPOLESTR name, const std::function<bool(uint32_t type, MEMBERID memid, const String& spelled)>& found);

    tlb::Library lib_;
    std::string path_;  // empty for a library from memory
    std::vector<std::vector<String>> names_;
    std::vector<std::vector<std::vector<String>>> paramNames_;
    std::mutex importsMutex_;
    std::vector<ComPtr<ITypeLib>> imports_;  // loaded on first use
    std::mutex tablesMutex_;
    std::map<std::pair<uint32_t, View>, std::unique_ptr<dispatch::DispatchTable>> tables_;
};

// Shared by the objects: null-tolerant BSTR out-parameters and the UTF-8 names of the library.
BSTR bstrOf(const std::string& utf8);
bool sameNameNoCase(const char16_t* a, const String& b);

}  // namespace rt::typelib
