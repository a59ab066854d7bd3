// The standard HRESULTs a client meets, with their names and the system's texts for them.
#pragma once

#include "py_ref.hpp"

#include "autort/types.h"

namespace pyauto {

// Not in the runtime's headers: what a call into an apartment that has ended answers.
constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108);

// The system's text for hr; null when it is not a standard one.
const char* standardText(HRESULT hr);
// Adds each standard HRESULT as a module constant (its unsigned value) under its name.
bool addHresultConstants(PyObject* module);

}  // namespace pyauto
