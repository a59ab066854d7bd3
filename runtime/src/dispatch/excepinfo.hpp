// A failed vtable call turned into what IDispatch::Invoke reports for it.
#pragma once

#include "autort/dispatch.h"

namespace rt::dispatch {

// Fills info (when given) for the failure hr of a call on object through interface iid: scode hr,
// wCode 0, and, when the object answers ISupportErrorInfo with S_OK for iid, the source,
// description, help file and context of the thread's error info, which is taken.
void fillExcepInfo(EXCEPINFO* info, HRESULT hr, IUnknown* object, const IID& iid) noexcept;

}  // namespace rt::dispatch
