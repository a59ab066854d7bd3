// automation.Error: a failed Automation call, with the HRESULT and what the server said of it.
#pragma once

#include "py_ref.hpp"

#include "autort/dispatch.h"

namespace pyauto {

bool addErrorType(PyObject* module);
PyObject* errorType();

// Each raises automation.Error and returns null. `context` names what was called (a member,
// "Dispatch('X.Y')"...); argerr is the caller's argument position from 1, or 0 for none.
PyObject* raiseHresult(HRESULT hr, const char* context, int argerr = 0);
// A failed Invoke: DISP_E_EXCEPTION's EXCEPINFO (cleared here), or the bare HRESULT.
PyObject* raiseInvokeFailure(HRESULT hr, EXCEPINFO& excep, const char* context, int argerr);
// A failed vtable call on `object` through interface iid: the thread's error info when the object
// answers ISupportErrorInfo for iid, the bare HRESULT otherwise.
PyObject* raiseCallFailure(HRESULT hr, IUnknown* object, const IID& iid, const char* context);
// The same failure of a member called through the vtable in place of Invoke, raised as Invoke
// would have reported it: DISP_E_EXCEPTION with the number and the error information.
PyObject* raiseDirectCallFailure(HRESULT hr, IUnknown* object, const IID& iid, const char* context);

// What a handler's exception becomes for the server that fired the event.
void fillExcepInfo(PyObject* exception, EXCEPINFO& excep);

}  // namespace pyauto
