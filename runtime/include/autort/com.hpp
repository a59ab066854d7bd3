// C++ additions to the object system's API (com.h).
#pragma once

#include <string>

#include "autort/com.h"

namespace rt {

// Why the calling thread's last CoGetClassObject or CoCreateInstance did not reach the server's
// DllGetClassObject: the loader's message for a library that would not load, or what the registry
// lacked. Empty when the last call reached the server.
AUTORT_API std::string classLoadDiagnostic();

}  // namespace rt
