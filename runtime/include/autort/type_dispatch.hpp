// The runtime's one late-binding mechanism, for implementers of ITypeInfo: their Invoke and
// GetIDsOfNames forward here. DispInvoke, DispGetIDsOfNames, CreateStdDispatch and the generated
// shims reach it through ITypeInfo.
#pragma once

#include "autort/typeinfo.h"

namespace rt::dispatch {

// ITypeInfo::Invoke for the interface that info describes (its interface view when info is the
// dispatch view of a dual interface), calling the vtable of instance. Only info's descriptive
// methods are used, never its Invoke.
AUTORT_API HRESULT invoke(ITypeInfo& info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// ITypeInfo::GetIDsOfNames from the names of info's functions, variables and their parameters,
// through its bases, compared without regard to case. Never calls info.GetIDsOfNames.
AUTORT_API HRESULT idsOfNames(ITypeInfo& info, LPOLESTR* names, UINT count, MEMBERID* ids);

}  // namespace rt::dispatch
