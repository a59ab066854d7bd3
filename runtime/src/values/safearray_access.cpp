// Locks, the data pointer and elements by index vector.
#include <cstring>

#include "autort/bstr.h"
#include "autort/variant.h"
#include "values/safearray_layout.hpp"

using namespace rt::detail;

namespace {

constexpr ULONG kMaxLocks = 0xFFFF;

// The element that rgIndices (first dimension first) names. The first dimension varies fastest
// and lives last in the descriptor.
HRESULT elementOf(SAFEARRAY* psa, const LONG* rgIndices, void** out) noexcept {
    if (!psa || !rgIndices) return E_INVALIDARG;
    if (psa->cDims == 0) return DISP_E_BADINDEX;
    // For 3 by 4 elements with lower bounds 0, the indices (2, 1) give 2 * 1 + 1 * 3 = 5.
    uint64_t offset = 0, stride = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - i];
        // Taken in 64 bits, because a large index less a negative lower bound can leave the range
        // of LONG.
        const int64_t at = int64_t(rgIndices[i]) - b.lLbound;
        if (at < 0 || at >= int64_t(b.cElements)) return DISP_E_BADINDEX;
        offset += uint64_t(at) * stride;
        stride *= b.cElements;  // bounded by the element count, which was checked at creation
    }
    // Comes after the indices, so a bad index is reported as such even when the array has no data.
    if (!psa->pvData) return E_INVALIDARG;
    *out = elementAt(psa, offset);
    return S_OK;
}

// For these kinds the caller passes the BSTR or interface pointer itself and not its address, so a
// null pv is a value that can be stored.
bool passedAsPointer(const SAFEARRAY* psa) noexcept {
    return (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) != 0;
}

// Replaces the element with a copy of the value given.
HRESULT putElement(SAFEARRAY* psa, void* element, void* pv) noexcept {
    if (psa->fFeatures & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
    if (psa->fFeatures & FADF_RECORD) {
        IRecordInfo* info = recordInfoOf(psa);
        return info ? info->RecordCopy(pv, element) : E_INVALIDARG;
    }
    if (psa->fFeatures & FADF_BSTR) {
        BSTR copy = nullptr;
        // copyElement expects the address of a BSTR, hence &pv. Copying before the old string is
        // freed keeps the element intact when memory runs out, and lets an element's own string be
        // put back into it.
        if (HRESULT hr = copyElement(psa, &copy, &pv); FAILED(hr)) return hr;
        SysFreeString(*static_cast<BSTR*>(element));
        *static_cast<BSTR*>(element) = copy;
        return S_OK;
    }
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown*>(pv);
        // AddRef comes before the Release below, so storing the pointer that is already there
        // cannot drop its count to zero in between.
        if (p) p->AddRef();
        IUnknown* old = *static_cast<IUnknown**>(element);
        *static_cast<IUnknown**>(element) = p;
        if (old) old->Release();
        return S_OK;
    }
    std::memcpy(element, pv, psa->cbElements);
    return S_OK;
}

}  // namespace

extern "C" {

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // At the limit the call fails and leaves the count as it was, so a refused lock must not be
    // paired with an unlock.
    if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    // The lock stays held after success, until SafeArrayUnaccessData. Meanwhile SafeArrayRedim and
    // SafeArrayDestroy refuse the array, which keeps the pointer handed out valid.
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!ppvData) return E_INVALIDARG;
    return elementOf(psa, rgIndices, ppvData);
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!pv) return E_INVALIDARG;
    void* element;
    if (HRESULT hr = elementOf(psa, rgIndices, &element); FAILED(hr)) return hr;
    // Copying can call into an object or a record's IRecordInfo; the lock makes a redim or destroy
    // from there fail while element is in use.
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
    // A record is copied over what the caller's storage holds; every other kind into storage that
    // holds nothing yet.
    HRESULT hr = copyElement(psa, pv, element);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    void* element;
    if (HRESULT hr = elementOf(psa, rgIndices, &element); FAILED(hr)) return hr;
    // Has to follow elementOf, which is what rejects a null psa before passedAsPointer reads it.
    if (!pv && !passedAsPointer(psa)) return E_INVALIDARG;
    if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
    HRESULT hr = putElement(psa, element, pv);
    SafeArrayUnlock(psa);
    return hr;
}
}
