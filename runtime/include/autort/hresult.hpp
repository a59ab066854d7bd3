// The client side of errors across the boundary: a failure HRESULT plus the thread's error info
// (or a call's EXCEPINFO) turned back into an rt::Error.
#pragma once

#include "autort/dispatch.h"
#include "autort/error.hpp"
#include "autort/unknown.h"

namespace rt {

// The error number an HRESULT stands for: 0x800A0000 | n gives back the platform number n, any
// other HRESULT is its own number.
AUTORT_API int32_t numberFromHResult(HRESULT hr) noexcept;

// Builds the error from hr and takes the thread's error info (which GetErrorInfo clears) for its
// source and description. The second form reads the error info only when object answers
// ISupportErrorInfo with S_OK for iid, and discards a stale one otherwise. Without error info the
// description is the platform's text for a platform number, else "Automation error 0x........".
AUTORT_API Error errorFromHResult(HRESULT hr);
AUTORT_API Error errorFromHResult(HRESULT hr, IUnknown* object, const IID& iid);

// The error an Invoke reported. For DISP_E_EXCEPTION: the EXCEPINFO's scode (its wCode when scode
// is 0) with its source and description; the EXCEPINFO's strings are freed and its fields reset.
// Any other failure is its own number, described as errorFromHResult describes it.
AUTORT_API Error errorFromInvoke(HRESULT hr, EXCEPINFO& info);

// Throws errorFromHResult(hr) when hr is a failure; the pair for objects that support error info.
inline void check(HRESULT hr) {
    if (hr < 0) throw errorFromHResult(hr);
}
inline void check(HRESULT hr, IUnknown* object, const IID& iid) {
    if (hr < 0) throw errorFromHResult(hr, object, iid);
}

}  // namespace rt
