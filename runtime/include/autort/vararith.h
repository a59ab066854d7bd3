/* Arithmetic, rounding and comparison of CY, DECIMAL and double values; comparison and
 * concatenation of strings; comparison of variants.
 * Results that do not fit their kind give DISP_E_OVERFLOW, a division by zero DISP_E_DIVBYZERO,
 * a DECIMAL of more than 28 places or a null pointer E_INVALIDARG. Rounding is half to even.
 * The comparisons return VARCMP_LT, VARCMP_EQ or VARCMP_GT (VARCMP_NULL for a Null variant). */
#ifndef AUTORT_VARARITH_H
#define AUTORT_VARARITH_H

#include "autort/variant.h"

#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

/* Comparison flags of VarBstrCmp and VarCmp. */
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREWIDTH 0x00000008
#define NORM_IGNOREKANATYPE 0x00000040
#define NORM_IGNOREKASHIDA 0x00040000

typedef CY* LPCY;
typedef DECIMAL* LPDECIMAL;

AUTORT_BEGIN_C

/* Currency. */
AUTORT_API HRESULT VarCyAdd(CY cyLeft, CY cyRight, LPCY pcyResult);
AUTORT_API HRESULT VarCySub(CY cyLeft, CY cyRight, LPCY pcyResult);
AUTORT_API HRESULT VarCyMul(CY cyLeft, CY cyRight, LPCY pcyResult);
AUTORT_API HRESULT VarCyMulI4(CY cyLeft, LONG lRight, LPCY pcyResult);
AUTORT_API HRESULT VarCyMulI8(CY cyLeft, LONG64 lRight, LPCY pcyResult);
AUTORT_API HRESULT VarCyAbs(CY cyIn, LPCY pcyResult);
AUTORT_API HRESULT VarCyNeg(CY cyIn, LPCY pcyResult);
/* The integer part (toward zero), and the largest integer not above the value. */
AUTORT_API HRESULT VarCyFix(CY cyIn, LPCY pcyResult);
AUTORT_API HRESULT VarCyInt(CY cyIn, LPCY pcyResult);
/* To cDecimals places (0 and up; 4 and more leave the value). */
AUTORT_API HRESULT VarCyRound(CY cyIn, int cDecimals, LPCY pcyResult);
AUTORT_API HRESULT VarCyCmp(CY cyLeft, CY cyRight);
AUTORT_API HRESULT VarCyCmpR8(CY cyLeft, double dblRight);

/* DECIMAL. A sum keeps the larger scale of its operands, a product the sum of their scales, as
 * far as 28 places and the 96-bit mantissa allow; a quotient has as many places as fit (at most
 * 28), without trailing zeros. */
AUTORT_API HRESULT VarDecAdd(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecSub(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecMul(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecDiv(LPDECIMAL pdecLeft, LPDECIMAL pdecRight, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecAbs(LPDECIMAL pdecIn, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecNeg(LPDECIMAL pdecIn, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecFix(LPDECIMAL pdecIn, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecInt(LPDECIMAL pdecIn, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecRound(LPDECIMAL pdecIn, int cDecimals, LPDECIMAL pdecResult);
AUTORT_API HRESULT VarDecCmp(LPDECIMAL pdecLeft, LPDECIMAL pdecRight);
AUTORT_API HRESULT VarDecCmpR8(LPDECIMAL pdecLeft, double dblRight);

/* Doubles and singles. VarR8Round rounds the value as its shortest decimal text reads. */
AUTORT_API HRESULT VarR8Round(double dblIn, int cDecimals, double* pdblResult);
AUTORT_API HRESULT VarR8Pow(double dblLeft, double dblRight, double* pdblResult);
AUTORT_API HRESULT VarR4CmpR8(float fltLeft, double dblRight);

/* Strings, compared in lcid's collation (a null BSTR is the empty string), and joined. */
AUTORT_API HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);
AUTORT_API HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, BSTR* pbstrResult);

/* Two variants: numbers by value whatever their kinds, strings as VarBstrCmp compares them, a
 * number below any string, Empty as 0 or the empty string, objects by their default value.
 * Arrays, records and errors give DISP_E_TYPEMISMATCH. */
AUTORT_API HRESULT VarCmp(LPVARIANT pvarLeft, LPVARIANT pvarRight, LCID lcid, ULONG dwFlags);

AUTORT_END_C

#endif
