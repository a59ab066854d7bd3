/*
 * Implements one-dimensional SAFEARRAYs on the C heap, each made of two blocks: the descriptor
 * with its front bytes, and the element data. The VARTYPE given at creation sets the fFeatures
 * flags, and these later decide how elements are cleared, copied and replaced. The array owns its
 * elements: strings and variants are copied in and out, and interface pointers gain a reference
 * each time. A lock count above zero makes SafeArrayDestroy refuse, which protects pointers handed
 * out by SafeArrayAccessData.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "autort/bstr.h"
#include "autort/safearray.h"
#include "autort/unknown.h"
#include "autort/variant.h"

// Descriptors are allocated with 16 bytes in front of the SAFEARRAY: the element IID sits in
// them for interface arrays (FADF_HAVEIID), the element VARTYPE in the last 4 for the others
// (FADF_HAVEVARTYPE). Only one-dimensional arrays are made.
namespace {

// An IID is 16 bytes and fills this space exactly, so an array can record an IID or a VARTYPE but
// not both.
constexpr size_t kFront = 16;
// With any of these flags the element memory is not from this heap, so SafeArrayDestroy clears the
// elements but does not free it.
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Meaningful only for descriptors that have the front bytes, as SafeArrayCreateVector makes them.
char* blockOf(SAFEARRAY* psa) { return reinterpret_cast<char*>(psa) - kFront; }

struct ElementKind {
    ULONG size;
    USHORT features;
};

// Maps a type to its element size and flags. False means that arrays of the type cannot be made,
// and out is then left unset.
bool kindOf(VARTYPE vt, ElementKind& out) {
    switch (vt) {
    case VT_I1: case VT_UI1: out = {1, FADF_HAVEVARTYPE}; return true;
    case VT_I2: case VT_UI2: case VT_BOOL: out = {2, FADF_HAVEVARTYPE}; return true;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR:
        out = {4, FADF_HAVEVARTYPE};
        return true;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE:
        out = {8, FADF_HAVEVARTYPE};
        return true;
    case VT_DECIMAL: out = {sizeof(DECIMAL), FADF_HAVEVARTYPE}; return true;
    case VT_BSTR: out = {sizeof(BSTR), FADF_HAVEVARTYPE | FADF_BSTR}; return true;
    case VT_VARIANT: out = {sizeof(VARIANT), FADF_HAVEVARTYPE | FADF_VARIANT}; return true;
    case VT_UNKNOWN: out = {sizeof(void*), FADF_HAVEIID | FADF_UNKNOWN}; return true;
    case VT_DISPATCH: out = {sizeof(void*), FADF_HAVEIID | FADF_DISPATCH}; return true;
    default: return false;
    }
}

bool isInterfaceArray(const SAFEARRAY* psa) {
    return (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0;
}

// Releases what the elements own and leaves them zeroed (VT_EMPTY, null).
HRESULT clearElements(SAFEARRAY* psa) {
    if (!psa->pvData) return S_OK;
    const size_t count = psa->rgsabound[0].cElements;
    if (psa->fFeatures & FADF_VARIANT) {
        auto* v = static_cast<VARIANT*>(psa->pvData);
        for (size_t i = 0; i < count; ++i) {
            // Stops at the first failure. The elements already cleared are VT_EMPTY, so clearing
            // can be tried again from the start.
            HRESULT hr = VariantClear(&v[i]);
            if (FAILED(hr)) return hr;
        }
    } else if (psa->fFeatures & FADF_BSTR) {
        auto* b = static_cast<BSTR*>(psa->pvData);
        for (size_t i = 0; i < count; ++i) {
            SysFreeString(b[i]);
            b[i] = nullptr;
        }
    } else if (isInterfaceArray(psa)) {
        auto* u = static_cast<IUnknown**>(psa->pvData);
        for (size_t i = 0; i < count; ++i)
            if (IUnknown* p = u[i]) {
                // The slot is emptied before Release, which can run foreign code that looks at
                // this array again.
                u[i] = nullptr;
                p->Release();
            }
    }
    return S_OK;
}

// Copies one element into uninitialised storage.
HRESULT copyElement(const SAFEARRAY* psa, void* dest, const void* src) {
    if (psa->fFeatures & FADF_VARIANT) {
        auto* d = static_cast<VARIANT*>(dest);
        // VariantCopy first clears its destination, so uninitialised storage has to become
        // VT_EMPTY before the call.
        VariantInit(d);
        return VariantCopy(d, static_cast<const VARIANT*>(src));
    }
    if (psa->fFeatures & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(src);
        BSTR copy = nullptr;
        // Copied by byte length, so embedded NULs and odd lengths survive. A null BSTR is copied
        // as null and is not an allocation failure.
        if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))))
            return E_OUTOFMEMORY;
        *static_cast<BSTR*>(dest) = copy;
        return S_OK;
    }
    if (isInterfaceArray(psa)) {
        IUnknown* p = *static_cast<IUnknown* const*>(src);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(dest) = p;
        return S_OK;
    }
    std::memcpy(dest, src, psa->cbElements);
    return S_OK;
}

HRESULT elementAt(SAFEARRAY* psa, const LONG* rgIndices, void** out) {
    if (!psa || !rgIndices) return E_INVALIDARG;
    if (psa->cDims != 1) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[0];
    // Computed in 64 bits, since index 2147483647 with lower bound -1 would overflow a LONG. With
    // lower bound 1 and 3 elements, index 3 gives offset 2 and is accepted, while index 4 gives 3
    // and is refused.
    const int64_t offset = int64_t(rgIndices[0]) - b.lLbound;
    if (offset < 0 || offset >= int64_t(b.cElements)) return DISP_E_BADINDEX;
    *out = static_cast<char*>(psa->pvData) + size_t(offset) * psa->cbElements;
    return S_OK;
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    ElementKind kind;
    if (!kindOf(vt, kind)) return nullptr;
    // Widened before multiplying: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t(cElements) * kind.size;
    if (bytes > (uint64_t(1) << 40)) return nullptr;

    auto* block = static_cast<char*>(std::calloc(1, kFront + sizeof(SAFEARRAY)));
    if (!block) return nullptr;
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kFront);
    // Zeroed memory makes each element valid at once, as VT_EMPTY or a null pointer, so the array
    // can be destroyed at any stage of filling. One byte is requested for an empty array because
    // calloc may return null for zero, which would look like a failure.
    psa->pvData = std::calloc(1, bytes ? size_t(bytes) : 1);
    if (!psa->pvData) {
        std::free(block);
        return nullptr;
    }
    psa->cDims = 1;
    psa->fFeatures = kind.features;
    psa->cbElements = kind.size;
    psa->cLocks = 0;
    psa->rgsabound[0].cElements = cElements;
    psa->rgsabound[0].lLbound = lLbound;
    if (kind.features & FADF_HAVEIID) {
        const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        std::memcpy(block, &iid, sizeof(IID));
    } else {
        const uint32_t stored = vt;
        // Goes into bytes 12 to 15 of the block, right before the descriptor, where
        // SafeArrayGetVartype reads it back.
        std::memcpy(block + kFront - sizeof(uint32_t), &stored, sizeof(uint32_t));
    }
    return psa;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    if (cDims != 1 || !rgsabound) return nullptr;
    return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    HRESULT hr = clearElements(psa);
    // On failure nothing has been freed, so the caller still holds a usable descriptor.
    if (FAILED(hr)) return hr;
    if (!(psa->fFeatures & kForeignData)) std::free(psa->pvData);
    std::free(blockOf(psa));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (!psa || !plLbound) return E_INVALIDARG;
    // Dimensions count from 1 while bounds are stored in reverse order: with two dimensions, nDim
    // 1 reads rgsabound[1].
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    // The upper bound is inclusive: lower bound 1 with 3 elements gives 3, and an empty array
    // gives one less than its lower bound, for instance -1 for 0.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = LONG(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (!psa || !pvt) return E_INVALIDARG;
    // Tested first because an interface array keeps an IID in the front bytes, not a VARTYPE. The
    // branches after the recorded type infer it from the ownership flags alone.
    if (psa->fFeatures & FADF_HAVEIID) {
        *pvt = (psa->fFeatures & FADF_DISPATCH) ? VT_DISPATCH : VT_UNKNOWN;
    } else if (psa->fFeatures & FADF_HAVEVARTYPE) {
        uint32_t stored;
        std::memcpy(&stored, blockOf(psa) + kFront - sizeof(uint32_t), sizeof(uint32_t));
        *pvt = VARTYPE(stored);
    } else if (psa->fFeatures & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (psa->fFeatures & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (psa->fFeatures & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // The count stops at 65535 instead of growing further.
    if (psa->cLocks >= 0xFFFFu) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Each successful call needs one SafeArrayUnaccessData, or the array can no longer be destroyed.
// On failure *ppvData is not written.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (!psa || !ppvData) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Takes no lock, so the pointer is good only while the caller keeps the array alive.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
    if (!ppvData) return E_INVALIDARG;
    return elementAt(psa, rgIndices, ppvData);
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (!pv) return E_INVALIDARG;
    void* element;
    HRESULT hr = elementAt(psa, rgIndices, &element);
    if (FAILED(hr)) return hr;
    SafeArrayLock(psa);
    // The caller owns the result: a BSTR to free, an interface to release or a VARIANT to clear.
    // What pv held before is overwritten without being released.
    hr = copyElement(psa, pv, element);
    SafeArrayUnlock(psa);
    return hr;
}

// BSTR and interface elements are passed as the pointer itself, everything else by address.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    void* element;
    HRESULT hr = elementAt(psa, rgIndices, &element);
    if (FAILED(hr)) return hr;
    const bool pointerKind = (psa->fFeatures & FADF_BSTR) || isInterfaceArray(psa);
    // For BSTR and interface arrays a null pv is a real value that stores null; for other types
    // there would be nothing to read from.
    if (!pv && !pointerKind) return E_INVALIDARG;
    SafeArrayLock(psa);
    if (psa->fFeatures & FADF_VARIANT) {
        // VariantCopy releases the old content of the element itself.
        hr = VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
    } else if (psa->fFeatures & FADF_BSTR) {
        BSTR copy = nullptr;
        auto s = static_cast<BSTR>(pv);
        // The copy is made before the old string is freed, so a failed allocation leaves the
        // element as it was, and storing an element's own string back into it works.
        if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)))) {
            hr = E_OUTOFMEMORY;
        } else {
            SysFreeString(*static_cast<BSTR*>(element));
            *static_cast<BSTR*>(element) = copy;
        }
    } else if (isInterfaceArray(psa)) {
        auto* p = static_cast<IUnknown*>(pv);
        // The new reference is taken before the old one is dropped. If both are the same object
        // and the array holds its last reference, the other order would destroy it.
        if (p) p->AddRef();
        IUnknown* old = *static_cast<IUnknown**>(element);
        *static_cast<IUnknown**>(element) = p;
        if (old) old->Release();
    } else {
        std::memcpy(element, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    // Copying a null array succeeds and gives null.
    if (!psa) return S_OK;
    if (psa->cDims != 1) return E_INVALIDARG;
    VARTYPE vt;
    HRESULT hr = SafeArrayGetVartype(psa, &vt);
    if (FAILED(hr)) {
        // A caller-made array without a recorded type: copied as plain bytes of its size.
        switch (psa->cbElements) {
        case 1: vt = VT_UI1; break;
        case 2: vt = VT_I2; break;
        case 4: vt = VT_I4; break;
        case 8: vt = VT_I8; break;
        // DECIMAL serves as a 16-byte element that owns nothing, so copyElement moves it with
        // memcpy.
        case 16: vt = VT_DECIMAL; break;
        default: return E_INVALIDARG;
        }
    }
    // Only the type is passed on, so the copy of an interface array records plain IID_IUnknown or
    // IID_IDispatch, whatever IID the source carried.
    SAFEARRAY* copy = SafeArrayCreateVector(vt, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
    if (!copy) return E_OUTOFMEMORY;
    // A source whose element size does not fit its type is refused, because the two arrays would
    // then be stepped through at different strides.
    if (copy->cbElements != psa->cbElements) {
        SafeArrayDestroy(copy);
        return E_INVALIDARG;
    }
    const size_t count = psa->rgsabound[0].cElements;
    for (size_t i = 0; i < count; ++i) {
        const char* from = static_cast<const char*>(psa->pvData) + i * psa->cbElements;
        char* to = static_cast<char*>(copy->pvData) + i * copy->cbElements;
        // Uses the flags of the copy, which follow from vt, so the ownership rules match what
        // SafeArrayDestroy will later release.
        hr = copyElement(copy, to, from);
        if (FAILED(hr)) {
            // Elements not reached yet are still zero from creation, so destroying the partial
            // copy releases just what was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}
}
