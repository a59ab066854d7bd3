// STUB for the dispatch engineer to delete: stands in for the dispatch engine (ITypeInfo::Invoke's
// algorithm, DispInvoke, DispGetIDsOfNames, CreateStdDispatch) until it lands.
#include "autort/oleauto.h"
#include "typelib/invoke_entry.hpp"

namespace rt::typelib {
HRESULT invokeFromTypeInfo(ITypeInfo*, void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) noexcept {
    return E_NOTIMPL;
}
}  // namespace rt::typelib

extern "C" {
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, OLECHAR** rgszNames, UINT cNames, DISPID* rgdispid) {
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}
HRESULT DispInvoke(void*, ITypeInfo*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }
HRESULT CreateStdDispatch(IUnknown*, void*, ITypeInfo*, IUnknown** ppunkStdDisp) {
    if (ppunkStdDisp) *ppunkStdDisp = nullptr;
    return E_NOTIMPL;
}
}
