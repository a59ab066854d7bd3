/* VARIANT: 24 bytes; vt at 0, three reserved WORDs, the value union at 8. DECIMAL overlays
 * offsets 0-15 with its first WORD aliasing vt. */
#ifndef AUTORT_VARIANT_H
#define AUTORT_VARIANT_H

#include "autort/types.h"
#include "autort/unknown.h"
#include "autort/safearray.h"

#ifdef __cplusplus
/* A forward declaration is enough, since a VARIANT holds only pointers to it. */
struct IDispatch;
#else
typedef struct IDispatch IDispatch;
#endif

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    /* VT_ARRAY and VT_BYREF are flags added to an element type, and VT_TYPEMASK strips them: an
       array of LONG is 0x2003, and masking gives back 3, VT_I4. VT_BYREF | VT_VARIANT, 0x400C,
       means pvarVal points at another variant. */
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF
};

typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;

struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            /* Nothing but vt tells which member is live, so check it before reading and keep it in
               step when writing. The members share offset 8, and storing a narrow one leaves the
               remaining bytes as they were. */
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                float* pfltVal;
                double* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                /* The untyped view of whichever pointer a VT_BYREF variant holds. */
                void* byref;
                signed char cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                /* For VT_BYREF | VT_DECIMAL only. A DECIMAL held by value does not fit behind vt
                   and lives in decVal. */
                DECIMAL* pdecVal;
                signed char* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                /* Two pointers, 16 bytes: the widest member, and the reason a VARIANT is 24 bytes
                   rather than 16. */
                struct {
                    void* pvRecord;
                    void* pRecInfo;
                } brecVal;
            };
        };
        /* Its wReserved occupies the same bytes as vt, so assigning a whole DECIMAL overwrites the
           type. Set vt to VT_DECIMAL after the assignment, not before. */
        DECIMAL decVal;
    };
};

/* VariantChangeType flags. */
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

AUTORT_BEGIN_C

AUTORT_API void VariantInit(VARIANTARG* pvarg);
/* Decides by vt what to release, so the variant must have been initialised first; a leftover vt
   from the stack could make it free a stray pointer. */
AUTORT_API HRESULT VariantClear(VARIANTARG* pvarg);
AUTORT_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
/* Copies the value a by-reference variant points at, as a by-value variant. */
AUTORT_API HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
AUTORT_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                                     VARTYPE vt);
AUTORT_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                                       USHORT wFlags, VARTYPE vt);

AUTORT_END_C

#endif
