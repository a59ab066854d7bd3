/*
 * Gives C++ code typed access to a SAFEARRAY, with exceptions in place of HRESULTs. SafeArrayRef
 * reads arrays of one dimension, and its methods pass through bound(), which rejects a missing
 * array or another number of dimensions. SafeArray owns its descriptor and destroys it; attach and
 * detach hand that ownership in and out.
 */
#include <utility>

#include "autort/safearray.hpp"

namespace rt {

const SAFEARRAYBOUND& SafeArrayRef::bound() const {
    if (!psa_ || psa_->cDims != 1) raisePlatform(errors::SubscriptOutOfRange);
    return psa_->rgsabound[0];
}

int32_t SafeArrayRef::lbound() const { return bound().lLbound; }

int32_t SafeArrayRef::ubound() const {
    const SAFEARRAYBOUND& b = bound();
    // Added in 64 bits; an empty array with lower bound 0 gives -1.
    return int32_t(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
}

uint32_t SafeArrayRef::count() const { return bound().cElements; }

VARTYPE SafeArrayRef::elementType() const {
    // Called for its check alone, so that a missing array is reported as in the other methods.
    bound();
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa_, &vt))) raisePlatform(errors::TypeMismatch);
    return vt;
}

Variant& SafeArrayRef::at(int32_t index) const {
    const SAFEARRAYBOUND& b = bound();
    // The data is read as Variants below, which holds only for VT_VARIANT elements of exactly that
    // size.
    if (!(psa_->fFeatures & FADF_VARIANT) || psa_->cbElements != sizeof(VARIANT))
        raisePlatform(errors::TypeMismatch);
    const int64_t offset = int64_t(index) - b.lLbound;
    if (offset < 0 || offset >= int64_t(b.cElements)) raisePlatform(errors::SubscriptOutOfRange);
    // Refers to the array's own element, so writing through it changes the array, and it ends with
    // the data.
    return static_cast<Variant*>(psa_->pvData)[offset];
}

std::vector<Variant> SafeArrayRef::toVector() const {
    std::vector<Variant> out;
    const uint32_t n = count();
    out.reserve(n);
    const int32_t lb = lbound();
    for (uint32_t i = 0; i < n; ++i) out.push_back(at(int32_t(int64_t(lb) + i)));
    return out;
}

SafeArray::SafeArray(VARTYPE vt, int32_t lbound, uint32_t count)
    : psa_(SafeArrayCreateVector(vt, lbound, count)) {
    if (!psa_) raisePlatform(errors::OutOfMemory);
}

SafeArray SafeArray::ofVariants(const std::vector<Variant>& items, int32_t lbound) {
    SafeArray a(VT_VARIANT, lbound, uint32_t(items.size()));
    auto* data = static_cast<Variant*>(a.psa_->pvData);
    // The new elements are zeroed, thus empty Variants, and can be assigned to. If a copy throws,
    // a destroys the array with what it holds so far.
    for (size_t i = 0; i < items.size(); ++i) data[i] = items[i];
    return a;
}

SafeArray SafeArray::attach(SAFEARRAY* psa) noexcept {
    SafeArray a;
    a.psa_ = psa;
    return a;
}

SafeArray& SafeArray::operator=(SafeArray&& other) noexcept {
    // Without this test a move to itself would destroy the array and then keep the pointer to it.
    if (this != &other) {
        SafeArrayDestroy(psa_);
        psa_ = other.detach();
    }
    return *this;
}

SafeArray::~SafeArray() { SafeArrayDestroy(psa_); }

SAFEARRAY* SafeArray::detach() noexcept { return std::exchange(psa_, nullptr); }

// No array copies to no array: SafeArrayCopy takes null and answers S_OK with null.
SafeArray SafeArray::copy() const {
    SAFEARRAY* out = nullptr;
    HRESULT hr = SafeArrayCopy(psa_, &out);
    if (hr == E_OUTOFMEMORY) raisePlatform(errors::OutOfMemory);
    if (FAILED(hr)) raisePlatform(errors::TypeMismatch);
    return attach(out);
}

}  // namespace rt
