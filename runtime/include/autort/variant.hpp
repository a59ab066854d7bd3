// Variant: a VARIANT that owns its value (VariantClear on destruction, VariantCopy on copy).
// Binary-identical to VARIANT, so a Variant* may be handed to the ABI as a VARIANT*.
#pragma once

#include <cstdint>

#include "autort/error.hpp"
#include "autort/ptr.hpp"
#include "autort/string.hpp"
#include "autort/variant.h"

namespace rt {

class AUTORT_API Variant : public VARIANT {
public:
    Variant() noexcept {  // Empty, as VariantInit leaves it
        vt = VT_EMPTY;
        wReserved1 = wReserved2 = wReserved3 = 0;
    }
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    explicit Variant(const VARIANT& other);  // VariantCopy
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    Variant(StringView text);
    Variant(const char16_t* text) : Variant(StringView(text)) {}
    Variant(const String& text) : Variant(StringView(text)) {}
    Variant(const char*) = delete;  // narrow text would silently become a Boolean
    Variant(double value) noexcept;
    Variant(int32_t value) noexcept;
    Variant(int16_t value) noexcept;
    Variant(bool value) noexcept;  // VT_BOOL, True = -1
    // VT_DISPATCH when the object answers IDispatch, else VT_UNKNOWN; null is an empty VT_DISPATCH
    // (Nothing).
    Variant(IUnknown* object) noexcept;

    static Variant null() noexcept;
    static Variant error(SCODE code) noexcept;  // VT_ERROR; DISP_E_PARAMNOTFOUND means "missing"
    // Adopts the value of v; v is left Empty.
    static Variant attach(VARIANT& v) noexcept;

    VARTYPE type() const noexcept { return vt; }
    bool isEmpty() const noexcept { return vt == VT_EMPTY; }
    bool isNull() const noexcept { return vt == VT_NULL; }
    bool isMissing() const noexcept;  // VT_ERROR with DISP_E_PARAMNOTFOUND

    // Conversions through VariantChangeType; failures raise the platform's errors
    // (13 type mismatch, 6 overflow). By-reference values are read through.
    Variant changeType(VARTYPE to) const;
    Variant changeType(VARTYPE to, USHORT flags) const;  // VARIANT_ALPHABOOL...
    // Booleans become "True" / "False", as the platform's own string conversion writes them.
    String toString() const;
    double toDouble() const;
    int32_t toInt32() const;
    bool toBool() const;
    // The object reference held (VT_UNKNOWN or VT_DISPATCH, by value or by reference); null otherwise.
    ComPtr<IUnknown> toObject() const noexcept;

    void clear() noexcept;
    // Hands out the raw VARIANT, leaving this Empty.
    VARIANT detach() noexcept;
    // Clears and returns the slot for an out-parameter.
    VARIANT* put() noexcept;
};

static_assert(sizeof(Variant) == sizeof(VARIANT));

// HRESULT of a VariantChangeType-style failure turned into the platform's error number:
// DISP_E_OVERFLOW -> 6, E_OUTOFMEMORY -> 7, DISP_E_TYPEMISMATCH and the rest -> 13.
[[noreturn]] AUTORT_API void raiseConversion(HRESULT hr);

}  // namespace rt
