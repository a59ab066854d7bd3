// RAII and checked access for one-dimensional SAFEARRAYs. Errors are the platform's:
// 9 for a bad index or something that is not a one-dimensional array, 13 for elements that are
// not Variants, 7 when memory runs out.
#pragma once

#include <cstdint>
#include <vector>

#include "autort/safearray.h"
#include "autort/variant.hpp"

namespace rt {

// A non-owning view of a caller's array (for example an [in, out] SAFEARRAY(VARIANT)*); null is
// allowed and behaves as "no array".
class AUTORT_API SafeArrayRef {
public:
    SafeArrayRef() noexcept = default;
    SafeArrayRef(SAFEARRAY* psa) noexcept : psa_(psa) {}

    SAFEARRAY* get() const noexcept { return psa_; }
    explicit operator bool() const noexcept { return psa_ != nullptr; }

    int32_t lbound() const;  // error 9 without a one-dimensional array
    int32_t ubound() const;  // lbound() - 1 when empty
    uint32_t count() const;
    // The element at index (between lbound and ubound) of a VARIANT array.
    Variant& at(int32_t index) const;
    // Element type (VT_VARIANT, VT_BSTR...); error 9 without an array.
    VARTYPE elementType() const;
    // Copies of the elements of a VARIANT array, in order.
    std::vector<Variant> toVector() const;

private:
    const SAFEARRAYBOUND& bound() const;
    SAFEARRAY* psa_ = nullptr;
};

// Owns one array (SafeArrayDestroy on destruction).
class AUTORT_API SafeArray {
public:
    SafeArray() noexcept = default;
    SafeArray(VARTYPE vt, int32_t lbound, uint32_t count);
    static SafeArray ofVariants(const std::vector<Variant>& items, int32_t lbound = 0);
    static SafeArray attach(SAFEARRAY* psa) noexcept;
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    SafeArray(SafeArray&& other) noexcept : psa_(other.detach()) {}
    SafeArray& operator=(SafeArray&& other) noexcept;
    ~SafeArray();

    SAFEARRAY* get() const noexcept { return psa_; }
    SAFEARRAY* detach() noexcept;
    SafeArray copy() const;
    SafeArrayRef view() const noexcept { return SafeArrayRef(psa_); }

    int32_t lbound() const { return view().lbound(); }
    int32_t ubound() const { return view().ubound(); }
    uint32_t count() const { return view().count(); }
    Variant& at(int32_t index) const { return view().at(index); }

private:
    SAFEARRAY* psa_ = nullptr;
};

}  // namespace rt
