// The process's table of loaded in-process servers.
#pragma once

#include <cstdint>
#include <string>

#include "autort/types.h"

namespace rt::com {

// A library stays mapped while any apartment that took a class object from it still counts as
// its user: an apartment stops being one only on its own thread (in CoFreeUnusedLibraries, or
// when it ends), where none of the library's code can be running, so no other thread's final
// Release is cut short by an unload.

// The class object of a registered in-process server class (CoGetClassObject without its
// checks), for the given apartment.
HRESULT getClassObject(const CLSID& clsid, const IID& riid, void** ppv, uint64_t apartment) noexcept;

// Asks each server the apartment uses (and each server nobody uses) whether it can be unloaded;
// the apartment stops using those that agree, and those left without users are unloaded.
void freeUnusedLibraries(uint64_t apartment) noexcept;

// The apartment uses no server any more. With mayUnload, servers left without users are asked
// and unloaded when they agree; without it (a thread that is ending) nothing is called.
void apartmentEnded(uint64_t apartment, bool mayUnload) noexcept;

}  // namespace rt::com
