// Invoke through a type's prepared table: for the runtime's own type information, which keeps one
// per type (rt::dispatch::invoke in autort/type_dispatch.hpp serves any other).
#pragma once

#include "dispatch_table.hpp"

namespace rt::dispatch {

// The same as invoke(info, ...) for the type the table was built from.
HRESULT invoke(const DispatchTable& table, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

}  // namespace rt::dispatch
