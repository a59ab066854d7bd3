// The dispatch engine's entry point for ITypeInfo::Invoke: calls member memid of the object whose
// vtable `info` describes (TKIND_INTERFACE), or forwards to the IDispatch of a pure dispinterface.
#pragma once

#include "autort/typeinfo.h"

namespace rt::typelib {

HRESULT invokeFromTypeInfo(ITypeInfo* info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) noexcept;

}  // namespace rt::typelib
