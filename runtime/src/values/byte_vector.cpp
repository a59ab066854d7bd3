// Byte arrays and BSTRs, byte for byte.
#include <cstring>

#include "autort/bstr.h"
#include "autort/variant.h"

extern "C" {

HRESULT BstrFromVector(SAFEARRAY* psa, BSTR* pbstr) {
    if (!pbstr) return E_INVALIDARG;
    *pbstr = nullptr;
    if (!psa) return E_INVALIDARG;
    VARTYPE vt = VT_EMPTY;
    // SafeArrayGetVartype runs only once the shape fits, and its failure counts as a type mismatch
    // too.
    if (psa->cDims != 1 || psa->cbElements != 1 || FAILED(SafeArrayGetVartype(psa, &vt)) ||
        (vt != VT_UI1 && vt != VT_I1))
        return DISP_E_TYPEMISMATCH;
    const ULONG count = psa->rgsabound[0].cElements;
    // With null data SysAllocStringByteLen would return count zero bytes as if they were the
    // content; an empty array may have no data.
    if (count && !psa->pvData) return E_INVALIDARG;
    BSTR out = SysAllocStringByteLen(static_cast<const char*>(psa->pvData), count);
    if (!out) return E_OUTOFMEMORY;
    *pbstr = out;
    return S_OK;
}

HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa) {
    if (!ppsa) return E_INVALIDARG;
    *ppsa = nullptr;
    const UINT bytes = SysStringByteLen(bstr);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, bytes);
    if (!psa) return E_OUTOFMEMORY;
    // A null BSTR has length 0, so it skips the copy and yields an empty array.
    if (bytes) std::memcpy(psa->pvData, bstr, bytes);
    *ppsa = psa;
    return S_OK;
}
}
