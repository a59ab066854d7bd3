/*
 * Makes descriptors and handles elements for the SAFEARRAY calls. The kind flags in fFeatures
 * decide how an element lives: variants go through VariantCopy and VariantClear, strings are
 * duplicated and freed, interfaces counted, records left to their IRecordInfo, and other kinds
 * treated as bytes. Zero bytes stand for an element that holds nothing, which ties the steps
 * together: storage starts zeroed, is initialised or copied into, and is emptied again before it
 * is freed or reused.
 */
#include "values/safearray_layout.hpp"

#include <cstdlib>
#include <cstring>

#include "autort/bstr.h"
#include "autort/variant.h"

namespace rt::detail {

namespace {

bool isInterfaceArray(const SAFEARRAY* psa) noexcept { return (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) != 0; }

}  // namespace

bool arrayElementKind(VARTYPE vt, ULONG& size, USHORT& features) noexcept {
    features = FADF_HAVEVARTYPE;
    switch (vt) {
    case VT_I1: case VT_UI1: size = 1; return true;
    case VT_I2: case VT_UI2: case VT_BOOL: size = 2; return true;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: size = 4; return true;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: size = 8; return true;
    case VT_DECIMAL: size = sizeof(DECIMAL); return true;
    case VT_BSTR: size = sizeof(BSTR); features |= FADF_BSTR; return true;
    case VT_VARIANT: size = sizeof(VARIANT); features |= FADF_VARIANT; return true;
    // Assigned and not added: the IID takes the place of the VARTYPE in the front, so
    // FADF_HAVEVARTYPE must go.
    case VT_UNKNOWN: size = sizeof(void*); features = FADF_HAVEIID | FADF_UNKNOWN; return true;
    case VT_DISPATCH: size = sizeof(void*); features = FADF_HAVEIID | FADF_DISPATCH; return true;
    case VT_RECORD: size = 0; features = FADF_RECORD; return true;
    default: return false;
    }
}

SAFEARRAY* newDescriptor(UINT cDims) noexcept {
    // One block holds the front, the fixed fields and the bounds. offsetof stops where rgsabound
    // starts, so the cDims bounds are counted in full.
    const size_t bytes = kArrayFront + offsetof(SAFEARRAY, rgsabound) + size_t(cDims) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, bytes));
    if (!block) return nullptr;
    // Callers see the address behind the front; frontOf goes back to the start of the block.
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kArrayFront);
    psa->cDims = USHORT(cDims);
    return psa;
}

void storeVartype(SAFEARRAY* psa, VARTYPE vt) noexcept {
    // Widened to fill the 4 bytes that SafeArrayGetVartype reads back.
    const uint32_t stored = vt;
    std::memcpy(frontOf(psa) + kArrayFront - sizeof stored, &stored, sizeof stored);
}

// Lends the pointer without adding a reference. Null means that the array holds no records or that
// no IRecordInfo was set.
IRecordInfo* recordInfoOf(const SAFEARRAY* psa) noexcept {
    if (!(psa->fFeatures & FADF_RECORD)) return nullptr;
    IRecordInfo* info;
    std::memcpy(&info, frontOf(const_cast<SAFEARRAY*>(psa)) + kArrayFront - sizeof info, sizeof info);
    return info;
}

bool elementCount(const SAFEARRAY* psa, uint64_t& count) noexcept {
    uint64_t n = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const uint64_t c = psa->rgsabound[d].cElements;
        // Divides before multiplying, so the product cannot wrap. With 2^20 by 2^21 elements the
        // second step compares 2^20 with 2^40 / 2^21 = 2^19 and refuses. A zero count skips the
        // division and makes the product zero.
        if (c != 0 && n > kMaxArrayBytes / c) return false;
        n *= c;
    }
    // The same limit once more, now in bytes; a size of 0 has nothing to divide by.
    if (psa->cbElements && n > kMaxArrayBytes / psa->cbElements) return false;
    count = n;
    return true;
}

HRESULT clearElements(const SAFEARRAY* psa, char* data, uint64_t first, uint64_t count) noexcept {
    if (!data || !count) return S_OK;
    auto at = [&](uint64_t i) { return data + i * psa->cbElements; };
    if (psa->fFeatures & FADF_VARIANT) {
        // Stops at the first element that fails: those before it are cleared, the rest still hold
        // their values.
        for (uint64_t i = first; i < first + count; ++i)
            if (HRESULT hr = VariantClear(reinterpret_cast<VARIANT*>(at(i))); FAILED(hr)) return hr;
    } else if (psa->fFeatures & FADF_BSTR) {
        for (uint64_t i = first; i < first + count; ++i) {
            auto* b = reinterpret_cast<BSTR*>(at(i));
            SysFreeString(*b);
            *b = nullptr;
        }
    } else if (isInterfaceArray(psa)) {
        for (uint64_t i = first; i < first + count; ++i) {
            auto* slot = reinterpret_cast<IUnknown**>(at(i));
            // The slot is emptied before Release, which can run an object's destructor; code
            // reached from there finds null and not a dying object.
            if (IUnknown* p = *slot) {
                *slot = nullptr;
                p->Release();
            }
        }
    } else if (psa->fFeatures & FADF_RECORD) {
        IRecordInfo* info = recordInfoOf(psa);
        if (!info) return E_INVALIDARG;
        for (uint64_t i = first; i < first + count; ++i)
            if (HRESULT hr = info->RecordClear(at(i)); FAILED(hr)) return hr;
    } else {
        std::memset(at(first), 0, size_t(count * psa->cbElements));
    }
    return S_OK;
}

HRESULT initElements(SAFEARRAY* psa, uint64_t first, uint64_t count) noexcept {
    // Other kinds need no preparation, as zero bytes already are an empty value for them.
    if (!(psa->fFeatures & FADF_RECORD) || !count) return S_OK;
    auto at = [&](uint64_t i) { return static_cast<char*>(psa->pvData) + i * psa->cbElements; };
    IRecordInfo* info = recordInfoOf(psa);
    if (!info) return E_INVALIDARG;
    for (uint64_t i = first; i < first + count; ++i)
        if (HRESULT hr = info->RecordInit(at(i)); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT copyElement(const SAFEARRAY* psa, void* dest, const void* src) noexcept {
    if (psa->fFeatures & FADF_VARIANT) {
        auto* d = static_cast<VARIANT*>(dest);
        // dest may be uninitialised storage, and VariantCopy would first try to release whatever
        // it seemed to hold.
        VariantInit(d);
        return VariantCopy(d, static_cast<const VARIANT*>(src));
    }
    if (psa->fFeatures & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(src);
        BSTR copy = nullptr;
        // Copied by byte length, which keeps embedded nulls and an odd last byte. A null string
        // stays null and is no failure.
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
    if (psa->fFeatures & FADF_RECORD) {
        IRecordInfo* info = recordInfoOf(psa);
        if (!info) return E_INVALIDARG;
        return info->RecordCopy(const_cast<void*>(src), dest);
    }
    std::memcpy(dest, src, psa->cbElements);
    return S_OK;
}

HRESULT copyElements(const SAFEARRAY* psa, char* dest, const char* src, uint64_t count) noexcept {
    // Without a kind flag the elements own nothing, so one block copy does for all of them.
    if (!(psa->fFeatures & kElementKindFlags)) {
        std::memcpy(dest, src, size_t(count * psa->cbElements));
        return S_OK;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = size_t(i * psa->cbElements);
        if (HRESULT hr = copyElement(psa, dest + at, src + at); FAILED(hr)) {
            // Let go of what the copies made so far hold; the failed one holds nothing.
            clearElements(psa, dest, 0, i);
            return hr;
        }
    }
    return S_OK;
}

}  // namespace rt::detail
