/* SAFEARRAY: cDims u16 @0, fFeatures u16 @2, cbElements u32 @4, cLocks u32 @8, pvData @16,
 * rgsabound[] @24. */
#ifndef AUTORT_SAFEARRAY_H
#define AUTORT_SAFEARRAY_H

#include "autort/types.h"

/* Lays out the array descriptor that C and C++ callers share, and declares the C functions that
   create, query, lock, copy and destroy it. The descriptor carries its own element size, lock
   count, data pointer and bounds, so an index is all that is needed besides it to find an element.
   Direct work on the data runs between SafeArrayAccessData and SafeArrayUnaccessData, while
   SafeArrayGetElement and SafeArrayPutElement move one element at a time. */
typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    /* Pointer alignment leaves four unused bytes after cLocks, so this lands at 16 and not at 12. */
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

AUTORT_BEGIN_C

/* One-dimensional arrays; VT_VARIANT is the element type components use. */
AUTORT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
AUTORT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
AUTORT_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
AUTORT_API UINT SafeArrayGetDim(SAFEARRAY* psa);
AUTORT_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
/* The upper bound is inclusive: lLbound 1 with cElements 3 gives 3, and with cElements 0 it gives
   0, one below the lower bound. */
AUTORT_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
AUTORT_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
AUTORT_API HRESULT SafeArrayLock(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
AUTORT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
/* Copies in and out: a VARIANT element is VariantCopy'd, a BSTR copied, an interface AddRef'd. */
AUTORT_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
AUTORT_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
AUTORT_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

AUTORT_END_C

#endif
