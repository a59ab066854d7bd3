// The host apartment: a single-threaded apartment on a thread of the runtime's own, where
// apartment-threaded classes that the multithreaded apartment asks for are made and live.
#pragma once

#include "autort/types.h"

namespace rt::marshal {

// Whether clsid's objects must live in a single-threaded apartment: its InprocServer32 says
// ThreadingModel Apartment or Single, or nothing.
bool needsSingleThreaded(const CLSID& clsid);

// CoGetClassObject on the host apartment's thread (started when not running), handed to the
// calling thread's apartment as a proxy. The host thread stops once it has no objects left that
// other apartments reach, and when the process ends.
HRESULT hostClassObject(const CLSID& clsid, const IID& riid, void** ppv) noexcept;

}  // namespace rt::marshal
