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

#ifdef __cplusplus
struct IRecordInfo;
#else
typedef struct IRecordInfo IRecordInfo;
#endif

AUTORT_BEGIN_C

/* Arrays of any rank from 1 to 65,535. rgsabound lists the dimensions leftmost first, as a
 * language declares them; the descriptor stores them in reverse (rgsabound[cDims - 1] is the first
 * dimension). The data is in column-major order: the first (leftmost) index varies fastest.
 * Index vectors (rgIndices) give the first dimension's index first.
 * Element kinds: every VARTYPE that a VARIANT may hold except VT_EMPTY and VT_NULL, and VT_VARIANT;
 * VT_RECORD through SafeArrayCreateEx with the record's IRecordInfo. */
AUTORT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
/* pvExtra: the IRecordInfo* of VT_RECORD elements, or the IID* of VT_UNKNOWN / VT_DISPATCH ones. */
AUTORT_API SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound, void* pvExtra);
AUTORT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
AUTORT_API SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, void* pvExtra);
/* A descriptor without data: the caller fills cbElements (and fFeatures, for AllocDescriptor)
 * and the bounds, then calls SafeArrayAllocData. */
AUTORT_API HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
AUTORT_API HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
AUTORT_API HRESULT SafeArrayAllocData(SAFEARRAY* psa);
/* Releases what the elements hold (VariantClear, SysFreeString, Release, RecordClear), frees the
 * data; a descriptor or data marked FADF_AUTO, FADF_STATIC or FADF_EMBEDDED is never freed. */
AUTORT_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);
AUTORT_API UINT SafeArrayGetDim(SAFEARRAY* psa);
AUTORT_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
/* nDim counts from 1, the leftmost dimension. */
AUTORT_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
AUTORT_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
AUTORT_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
AUTORT_API HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid);
AUTORT_API HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid);
AUTORT_API HRESULT SafeArraySetRecordInfo(SAFEARRAY* psa, IRecordInfo* prinfo);
AUTORT_API HRESULT SafeArrayGetRecordInfo(SAFEARRAY* psa, IRecordInfo** prinfo);
AUTORT_API HRESULT SafeArrayLock(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
AUTORT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
AUTORT_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
/* Copies in and out: a VARIANT element is VariantCopy'd, a BSTR copied, an interface AddRef'd,
 * a record copied with RecordCopy. BSTR and interface elements are passed to PutElement as the
 * pointer itself, every other kind by address. */
AUTORT_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
AUTORT_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
AUTORT_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
/* Into a target of the same shape and element kind, whose old elements are released first. */
AUTORT_API HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget);
/* Changes the last (rightmost, slowest-varying) dimension: its lower bound and its count; elements
 * beyond the new count are released, new ones start empty. */
AUTORT_API HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

/* A one-dimensional array of bytes (VT_UI1 or VT_I1) and a BSTR with the same bytes (the string's
 * byte length is the element count). VariantChangeType converts VT_ARRAY | VT_UI1 and VT_BSTR
 * through them. */
AUTORT_API HRESULT BstrFromVector(SAFEARRAY* psa, BSTR* pbstr);
AUTORT_API HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa);

AUTORT_END_C

#endif
