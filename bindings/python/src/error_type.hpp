// automation.Error: a failed Automation call, with the HRESULT and what the server said of it.
#pragma once

#include "py_ref.hpp"

#include "autort/dispatch.h"

namespace pyauto {

struct ModuleState;

bool addErrorType(PyObject* module, ModuleState& state);

// Each raises automation.Error and returns null. `context` names what was called (a member,
// "Dispatch('X.Y')"...); argerr is the caller's argument position from 1, or 0 for none.
PyObject* raiseHresult(ModuleState& state, HRESULT hr, const char* context, int argerr = 0);
// A failed Invoke: DISP_E_EXCEPTION's EXCEPINFO (cleared here), or the bare HRESULT.
PyObject* raiseInvokeFailure(ModuleState& state, HRESULT hr, EXCEPINFO& excep, const char* context, int argerr);
// A failed vtable call on `object` through interface iid: the thread's error info when the object
// answers ISupportErrorInfo for iid, the bare HRESULT otherwise.
PyObject* raiseCallFailure(ModuleState& state, HRESULT hr, IUnknown* object, const IID& iid, const char* context);
// The same failure of a member called through the vtable in place of Invoke, raised as Invoke
// would have reported it: DISP_E_EXCEPTION with the number and the error information.
PyObject* raiseDirectCallFailure(ModuleState& state, HRESULT hr, IUnknown* object, const IID& iid,
                                 const char* context);

// What a handler's exception becomes for the server that fired the event.
void fillExcepInfo(ModuleState& state, PyObject* exception, EXCEPINFO& excep);

}  // namespace pyauto
