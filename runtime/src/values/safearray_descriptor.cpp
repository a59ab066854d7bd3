// Making and destroying arrays, and what their descriptors say.
#include <cstdlib>
#include <cstring>

#include "autort/variant.h"
#include "values/safearray_layout.hpp"

using namespace rt::detail;

namespace {

// The descriptor keeps its dimension count in a USHORT.
constexpr UINT kMaxDims = 0xFFFF;

void storeIid(SAFEARRAY* psa, const IID& iid) noexcept { std::memcpy(frontOf(psa), &iid, sizeof iid); }

// Stores the bare pointer and counts no reference; SafeArraySetRecordInfo does the counting around
// it.
void storeRecordInfo(SAFEARRAY* psa, IRecordInfo* info) noexcept {
    std::memcpy(frontOf(psa) + kArrayFront - sizeof info, &info, sizeof info);
}

// A typed descriptor of cDims dimensions, bounds zero.
HRESULT typedDescriptor(VARTYPE vt, UINT cDims, SAFEARRAY** out) noexcept {
    *out = nullptr;
    ULONG size;
    USHORT features;
    // For VT_RECORD the size comes back as 0 and stays so until SafeArraySetRecordInfo asks the
    // record for it.
    if (cDims == 0 || cDims > kMaxDims || !arrayElementKind(vt, size, features)) return E_INVALIDARG;
    SAFEARRAY* psa = newDescriptor(cDims);
    if (!psa) return E_OUTOFMEMORY;
    psa->fFeatures = features;
    psa->cbElements = size;
    // An element kind has one of these two flags at most. The IID fills the whole front, so a
    // VARTYPE stored as well would overwrite its last 4 bytes.
    if (features & FADF_HAVEIID) storeIid(psa, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown);
    if (features & FADF_HAVEVARTYPE) storeVartype(psa, vt);
    *out = psa;
    return S_OK;
}

}  // namespace

namespace rt::detail {

// Whether every index of the dimension is a LONG: its upper bound included.
bool indexableBound(const SAFEARRAYBOUND& b) noexcept { return int64_t(b.lLbound) + int64_t(b.cElements) - 1 <= INT32_MAX; }

}  // namespace rt::detail

namespace {

// The way all the SafeArrayCreate calls go: check the bounds, make the descriptor, settle the
// record or IID, then allocate the data. Any failure gives nullptr, with no reason.
SAFEARRAY* create(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds, void* pvExtra) noexcept {
    if (!bounds) return nullptr;
    for (UINT d = 0; d < cDims; ++d)
        if (!indexableBound(bounds[d])) return nullptr;
    SAFEARRAY* psa;
    if (FAILED(typedDescriptor(vt, cDims, &psa))) return nullptr;
    // The descriptor holds the dimensions last to first.
    for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = bounds[d];
    HRESULT hr = S_OK;
    // Must come before SafeArrayAllocData, which needs the element size that the record supplies.
    // A record array without an IRecordInfo is refused.
    if (vt == VT_RECORD) {
        hr = pvExtra ? SafeArraySetRecordInfo(psa, static_cast<IRecordInfo*>(pvExtra)) : E_INVALIDARG;
    } else if (pvExtra && (psa->fFeatures & FADF_HAVEIID)) {
        // Replaces the IID_IDispatch or IID_IUnknown that typedDescriptor stored. For kinds with
        // neither an IID nor a record, pvExtra is ignored.
        storeIid(psa, *static_cast<const IID*>(pvExtra));
    }
    if (SUCCEEDED(hr)) hr = SafeArrayAllocData(psa);
    if (FAILED(hr)) {
        // SafeArrayAllocData frees its own block when it fails, so the descriptor and its record
        // reference are what is left to let go.
        SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

}  // namespace

extern "C" {

// The descriptor comes back with no features, no element size and zero bounds; the caller fills
// these in before SafeArrayAllocData.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (cDims == 0 || cDims > kMaxDims) return E_INVALIDARG;
    *ppsaOut = newDescriptor(cDims);
    return *ppsaOut ? S_OK : E_OUTOFMEMORY;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    return typedDescriptor(vt, cDims, ppsaOut);
}

HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    // An array that has data is refused, since a second block would lose the first.
    if (!psa || psa->pvData || psa->cDims == 0) return E_INVALIDARG;
    uint64_t count;
    // The bounds may be the caller's own entries, so the product is checked here; beyond
    // kMaxArrayBytes it counts as out of memory.
    if (!elementCount(psa, count)) return E_OUTOFMEMORY;
    const uint64_t bytes = count * psa->cbElements;
    // At least one byte, so that a non-null pvData means allocated even for an array without
    // elements.
    psa->pvData = std::calloc(1, bytes ? size_t(bytes) : 1);
    if (!psa->pvData) return E_OUTOFMEMORY;
    HRESULT hr = initElements(psa, 0, count);
    if (FAILED(hr)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return hr;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (vt == VT_RECORD) return nullptr;  // a record array needs its IRecordInfo: SafeArrayCreateEx
    return create(vt, cDims, rgsabound, nullptr);
}

SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound, void* pvExtra) {
    return create(vt, cDims, rgsabound, pvExtra);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    if (vt == VT_RECORD) return nullptr;
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return create(vt, 1, &bound, nullptr);
}

SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, void* pvExtra) {
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return create(vt, 1, &bound, pvExtra);
}

// Releases what the elements hold in every array, but frees the block only if the runtime owns it.
// Data placed by the caller stays attached, with its elements cleared.
HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (!psa->pvData) return S_OK;
    uint64_t count;
    if (!elementCount(psa, count)) return E_INVALIDARG;
    // If an element cannot be cleared, the block stays allocated and attached.
    if (HRESULT hr = clearElements(psa, 0, count); FAILED(hr)) return hr;
    if (!(psa->fFeatures & kForeignArray)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

// Does not look at pvData: the data has to be destroyed beforehand, as SafeArrayDestroy does.
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (IRecordInfo* info = recordInfoOf(psa)) info->Release();
    // The allocation begins at the front, 16 bytes before psa, so that is the address to free.
    if (!(psa->fFeatures & kForeignArray)) std::free(frontOf(psa));
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // Data goes first, because clearing records needs the IRecordInfo that the descriptor holds. A
    // locked array fails here, before anything is released.
    if (HRESULT hr = SafeArrayDestroyData(psa); FAILED(hr)) return hr;
    return SafeArrayDestroyDescriptor(psa);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    // Dimensions count from 1 here, and the descriptor has them in reverse: of three, dimension 1
    // is at index 2 and dimension 3 at index 0.
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // A lower bound of 1 with 5 elements gives 5. Without elements the result is one below the
    // lower bound, so 0 in this case.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = LONG(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    // The order matters: a stored type is exact and is asked before the plain kind flags, which
    // serve descriptors that store none. Without either the type is unknown, since a size of 4
    // could be VT_I4 as well as VT_R4.
    const USHORT f = psa->fFeatures;
    if (f & FADF_RECORD) {
        *pvt = VT_RECORD;
    } else if (f & FADF_HAVEIID) {
        *pvt = (f & FADF_DISPATCH) ? VT_DISPATCH : VT_UNKNOWN;
    } else if (f & FADF_HAVEVARTYPE) {
        uint32_t stored;
        std::memcpy(&stored, frontOf(psa) + kArrayFront - sizeof stored, sizeof stored);
        *pvt = VARTYPE(stored);
    } else if (f & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (f & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else if (f & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (f & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid) {
    if (!psa || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
    storeIid(psa, guid);
    return S_OK;
}

HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid) {
    if (!psa || !pguid || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
    std::memcpy(pguid, frontOf(psa), sizeof *pguid);
    return S_OK;
}

// The element size follows the record: a descriptor without data takes the record's size.
HRESULT SafeArraySetRecordInfo(SAFEARRAY* psa, IRecordInfo* prinfo) {
    if (!psa || !(psa->fFeatures & FADF_RECORD)) return E_INVALIDARG;
    // Once there is data its elements are laid out by the present size, so a new record leaves
    // cbElements alone.
    if (prinfo && !psa->pvData) {
        ULONG size = 0;
        if (HRESULT hr = prinfo->GetSize(&size); FAILED(hr)) return hr;
        psa->cbElements = size;
    }
    // Taken before the old one is released, so that setting the same IRecordInfo again cannot
    // destroy it. A null prinfo just drops the old one.
    if (prinfo) prinfo->AddRef();
    if (IRecordInfo* old = recordInfoOf(psa)) old->Release();
    storeRecordInfo(psa, prinfo);
    return S_OK;
}

HRESULT SafeArrayGetRecordInfo(SAFEARRAY* psa, IRecordInfo** prinfo) {
    if (!prinfo) return E_INVALIDARG;
    *prinfo = nullptr;
    if (!psa || !(psa->fFeatures & FADF_RECORD)) return E_INVALIDARG;
    *prinfo = recordInfoOf(psa);
    // The caller gets a reference of its own to release. A record array with no IRecordInfo set
    // gives null and S_OK.
    if (*prinfo) (*prinfo)->AddRef();
    return S_OK;
}
}
