/* IEnumVARIANT: the enumerator behind a collection's _NewEnum (For Each). */
#ifndef AUTORT_ENUMVARIANT_H
#define AUTORT_ENUMVARIANT_H

#include "autort/variant.h"

#ifdef __cplusplus

struct IEnumVARIANT : IUnknown {
    /* Fills up to celt variants (the caller clears them); S_FALSE when fewer were left. */
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;
};

#include "autort/ptr.hpp"
RT_DECLARE_IID(IEnumVARIANT, IID_IEnumVARIANT);

#else

typedef struct IEnumVARIANT IEnumVARIANT;
typedef struct IEnumVARIANTVtbl {
    HRESULT (*QueryInterface)(IEnumVARIANT* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IEnumVARIANT* This);
    ULONG (*Release)(IEnumVARIANT* This);
    HRESULT (*Next)(IEnumVARIANT* This, ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched);
    HRESULT (*Skip)(IEnumVARIANT* This, ULONG celt);
    HRESULT (*Reset)(IEnumVARIANT* This);
    HRESULT (*Clone)(IEnumVARIANT* This, IEnumVARIANT** ppEnum);
} IEnumVARIANTVtbl;
struct IEnumVARIANT {
    const IEnumVARIANTVtbl* lpVtbl;
};

#endif

#endif
