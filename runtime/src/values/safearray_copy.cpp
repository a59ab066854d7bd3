// Copying arrays and changing the count of their last dimension.
#include <cstdlib>
#include <cstring>

#include "autort/variant.h"
#include "values/safearray_layout.hpp"

using namespace rt::detail;

namespace {

// Lower bounds are not compared: 0 To 4 and 1 To 5 have the same shape. The dimensions must agree
// one by one, so 2 by 6 does not match 3 by 4.
bool sameShape(const SAFEARRAY* a, const SAFEARRAY* b) noexcept {
    if (a->cDims != b->cDims || a->cbElements != b->cbElements ||
        (a->fFeatures & kElementKindFlags) != (b->fFeatures & kElementKindFlags))
        return false;
    for (USHORT d = 0; d < a->cDims; ++d)
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements) return false;
    return true;
}

}  // namespace

extern "C" {

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa) return S_OK;
    if (psa->cDims == 0) return E_INVALIDARG;
    uint64_t count;
    if (!elementCount(psa, count)) return E_INVALIDARG;
    // Elements without a size, as in a record array whose IRecordInfo was not set, cannot be
    // copied.
    if (psa->cbElements == 0 && count != 0) return E_INVALIDARG;

    SAFEARRAY* copy = newDescriptor(psa->cDims);
    if (!copy) return E_OUTOFMEMORY;
    // The copy is the runtime's own wherever the original lives.
    std::memcpy(frontOf(copy), frontOf(psa), kArrayFront);
    copy->fFeatures = psa->fFeatures & ~kForeignArray;
    copy->cbElements = psa->cbElements;
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    // The front was copied byte for byte, so both descriptors now hold the same record pointer.
    // This is the copy's own reference, which SafeArrayDestroyDescriptor gives back.
    if (IRecordInfo* info = recordInfoOf(copy)) info->AddRef();
    if (psa->pvData) {
        const uint64_t bytes = count * psa->cbElements;
        // An empty array still gets one byte, because a null pvData means that no data was
        // allocated.
        copy->pvData = std::calloc(1, bytes ? size_t(bytes) : 1);
        HRESULT hr = copy->pvData ? copyElements(psa, static_cast<char*>(copy->pvData),
                                                 static_cast<const char*>(psa->pvData), count)
                                  : E_OUTOFMEMORY;
        // copyElements has already released the elements it made, so the block is freed as plain
        // memory and the descriptor is destroyed on its own.
        if (FAILED(hr)) {
            std::free(copy->pvData);
            copy->pvData = nullptr;
            SafeArrayDestroyDescriptor(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) {
    if (!psaSource || !psaTarget || psaSource == psaTarget) return E_INVALIDARG;
    if (!sameShape(psaSource, psaTarget) || !psaSource->pvData || !psaTarget->pvData) return E_INVALIDARG;
    uint64_t count;
    if (!elementCount(psaSource, count)) return E_INVALIDARG;
    // Gives copyElements the emptied storage it needs. The target's old values are gone from here
    // on, even if the copying then fails.
    if (HRESULT hr = clearElements(psaTarget, 0, count); FAILED(hr)) return hr;
    return copyElements(psaTarget, static_cast<char*>(psaTarget->pvData), static_cast<const char*>(psaSource->pvData),
                        count);
}

// The last dimension varies slowest: its elements are whole slices at the end of the data, so the
// elements that stay keep their places.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
    if (!psa || !psaboundNew || psa->cDims == 0) return E_INVALIDARG;
    // A lock means that someone may hold a pointer into the data, which realloc could move.
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if ((psa->fFeatures & (kForeignArray | FADF_FIXEDSIZE)) || !indexableBound(*psaboundNew)) return E_INVALIDARG;
    // The descriptor holds the dimensions last to first, so index 0 is the last one.
    SAFEARRAYBOUND& last = psa->rgsabound[0];
    uint64_t oldCount;
    if (!elementCount(psa, oldCount)) return E_INVALIDARG;
    // elementCount reads the descriptor, so the new count is put in for the calculation and taken
    // out again. Until the end the descriptor goes on describing the old array.
    const SAFEARRAYBOUND previous = last;
    last.cElements = psaboundNew->cElements;
    uint64_t newCount;
    const bool fits = elementCount(psa, newCount);
    last = previous;
    if (!fits) return E_OUTOFMEMORY;

    if (!psa->pvData) oldCount = 0;
    // Elements that fall away are released while their memory is still there. Going from 3 by 4 to
    // 3 by 2 takes the count from 12 to 6 and clears elements 6 to 11.
    if (newCount < oldCount) {
        if (HRESULT hr = clearElements(psa, newCount, oldCount - newCount); FAILED(hr)) return hr;
    }
    if (newCount != oldCount || !psa->pvData) {
        const uint64_t bytes = newCount * psa->cbElements;
        void* data = std::realloc(psa->pvData, bytes ? size_t(bytes) : 1);
        // A smaller block that cannot be had leaves the larger one in place.
        if (!data && newCount > oldCount) return E_OUTOFMEMORY;
        if (data) psa->pvData = data;
        if (newCount > oldCount) {
            // realloc leaves the added part undefined, while an empty VARIANT, BSTR or interface
            // slot has to be zero, and initElements too starts from zeroed records.
            std::memset(elementAt(psa, oldCount), 0, size_t((newCount - oldCount) * psa->cbElements));
            if (HRESULT hr = initElements(psa, oldCount, newCount - oldCount); FAILED(hr)) {
                clearElements(psa, oldCount, newCount - oldCount);
                return hr;
            }
        }
    }
    // Stored last, once the data matches it. With an unchanged count this is the whole effect: the
    // dimension gets its new lower bound.
    last = *psaboundNew;
    return S_OK;
}
}
