// IDispatch through a proxy: the four members forwarded to the object's apartment, with names,
// arguments (by-reference ones written back), the result, EXCEPINFO and the argument error.
#pragma once

#include "autort/dispatch.h"
#include "com/proxy_manager.hpp"

namespace rt::marshal {

// iid: the interface of the object that answers as its IDispatch (IDispatch itself, a dual
// interface or a dispinterface).
HRESULT remoteGetTypeInfoCount(ProxyManager& proxy, const IID& iid, UINT* pctinfo) noexcept;
HRESULT remoteGetTypeInfo(ProxyManager& proxy, const IID& iid, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) noexcept;
HRESULT remoteGetIDsOfNames(ProxyManager& proxy, const IID& iid, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                            LCID lcid, DISPID* rgDispId) noexcept;
HRESULT remoteInvoke(ProxyManager& proxy, const IID& iid, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) noexcept;

}  // namespace rt::marshal
