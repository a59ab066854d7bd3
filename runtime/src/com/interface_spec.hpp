// What the marshaler knows of an interface described by a type library: its vtable slots, in
// order, each with the declared types of its parameters and result.
#pragma once

#include <ffi.h>

#include <memory>
#include <vector>

#include "autort/ptr.hpp"
#include "autort/typeinfo.h"
#include "dispatch/value_type.hpp"

namespace rt::marshal {

struct ParamSpec {
    dispatch::ParamType type;
    USHORT flags = 0;
    bool in() const noexcept { return !(flags & PARAMFLAG_FOUT) || (flags & PARAMFLAG_FIN); }
    bool out() const noexcept { return (flags & PARAMFLAG_FOUT) != 0; }
};

struct MethodSpec {
    unsigned slot = 0;
    std::vector<ParamSpec> params;
    dispatch::ValueType result;
    // DISP_E_BADVARTYPE when a parameter or the result has a type that does not cross; the slot
    // then answers it without calling anything.
    HRESULT refusal = S_OK;
    ffi_cif cif{};                  // the slot's signature, `this` first
    std::vector<ffi_type*> types;   // what cif points at
};

struct InterfaceSpec {
    IID iid = IID_NULL;
    bool dispatch = false;  // derives from IDispatch: slots 3 to 6 are its members
    unsigned slotCount = 0;
    std::vector<std::unique_ptr<MethodSpec>> methods;  // by slot; stable addresses
};

// The description of iid from the registered type library (HKEY_CLASSES_ROOT\Interface\{iid}
// with the type-library marshaler as its ProxyStubClsid32) or the runtime's standard library;
// null when neither describes it. Reads the registry and the library each time.
std::unique_ptr<InterfaceSpec> describeInterface(const IID& iid);

}  // namespace rt::marshal
