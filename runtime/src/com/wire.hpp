// Values on their way between apartments, and the error info that travels with a failure.
#pragma once

#include "autort/errorinfo.h"
#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "com/stub.hpp"

namespace rt::marshal {

// A value in transit: a VARIANT of the sender's, copied, whose interface pointers (wherever they
// are: the value itself, array elements, VARIANTs inside arrays) are replaced by marshaled
// references, so that no thread but the receiver's ever touches the objects. By-reference values
// inside are read through. The receiver turns it back with takeInto.
class Wire {
public:
    Wire() = default;
    Wire(Wire&&) noexcept = default;
    Wire& operator=(Wire&&) noexcept = default;

    // Whether the marshaler carries a VARIANT of this kind (with VT_ARRAY and VT_BYREF); the
    // rest is refused with DISP_E_BADVARTYPE.
    static bool carries(VARTYPE vt) noexcept;

    // On a thread of the sending apartment. A top-level interface pointer is marshaled for iid
    // (default: IDispatch or IUnknown after its vt); nested ones always so. DISP_E_BADVARTYPE for
    // a kind that does not cross; the errors of marshalObject.
    static HRESULT copy(const VARIANT& value, Wire& out, const IID* iid = nullptr) noexcept;
    // The same, taking value over (it is left Empty) instead of copying what needs no marshaling.
    static HRESULT take(VARIANT& value, Wire& out, const IID* iid = nullptr) noexcept;

    // On a thread of the receiving apartment: the value with every reference unmarshaled there
    // (the wire is left Empty; out is overwritten, not cleared).
    HRESULT takeInto(VARIANT& out) noexcept;

    VARTYPE vt() const noexcept { return value_.vt; }

private:
    Variant value_;
};

// The thread's error info, carried from the apartment where a call failed to the caller.
class ErrorTransfer {
public:
    // Takes the calling thread's error info (GetErrorInfo), if any.
    void take() noexcept;
    // Sets it as the calling thread's error info; clears the thread's when none was taken.
    void give() noexcept;

private:
    bool present_ = false;
    GUID guid_ = IID_NULL;
    String source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

}  // namespace rt::marshal
