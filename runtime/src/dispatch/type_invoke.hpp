// The runtime's one late-binding mechanism. ITypeInfo implementations forward their Invoke and
// GetIDsOfNames here; DispInvoke, CreateStdDispatch and the generated shims reach it through them.
#pragma once

#include "autort/typeinfo.h"

namespace rt::dispatch {

// ITypeInfo::Invoke for the interface that info describes (its interface view is used when info
// is the dispatch view of a dual interface). Only info's own methods are called, never Invoke.
HRESULT invoke(ITypeInfo& info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// ITypeInfo::GetIDsOfNames from info's functions, variables and their bases. Never calls
// info.GetIDsOfNames.
HRESULT idsOfNames(ITypeInfo& info, LPOLESTR* names, UINT count, MEMBERID* ids);

}  // namespace rt::dispatch
