/* Scalar types, GUIDs and status codes of the Automation ABI on LP64 Linux.
 * Usable from C and C++. Windows "long" is 32-bit: C long never appears here. */
#ifndef AUTORT_TYPES_H
#define AUTORT_TYPES_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define AUTORT_EXTERN_C extern "C"
// In C++ this and AUTORT_END_C wrap the prototypes in a C linkage block, so their names stay
// unmangled; in C both expand to nothing and the same declarations compile unchanged.
#define AUTORT_BEGIN_C extern "C" {
#define AUTORT_END_C }
#else
#include <uchar.h>
#define AUTORT_EXTERN_C extern
#define AUTORT_BEGIN_C
#define AUTORT_END_C
#endif

// Keeps a symbol exported even when the library is built with hidden visibility as the default.
#define AUTORT_API __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int32_t INT;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t LONG64;
typedef uint64_t ULONG64;
typedef char CHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef uint32_t LCID;
typedef uint16_t VARTYPE;
// Only 16 bits wide, unlike the 32-bit BOOL, so the two are not interchangeable behind a pointer.
typedef int16_t VARIANT_BOOL;
// Whole days from 1899-12-30, with the time of day as the fraction. Before that day the fraction
// still counts forward from midnight: -1.25 is 1899-12-29 06:00.
typedef double DATE;
// 16-bit units in both languages. wchar_t is 32 bits on Linux, so text literals need the u""
// prefix, not L"".
typedef char16_t OLECHAR;
// To the compiler this is the same type as LPOLESTR, so it does not object when a plain string is
// passed where an allocated, length-prefixed BSTR is required.
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// True is -1, all bits set, so that a bitwise NOT turns it into False and back. A 1 stored here is
// nonzero but does not compare equal to VARIANT_TRUE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* Currency: a 64-bit integer scaled by 10,000. */
typedef union tagCY {
    // The low half comes first to line up with int64 on a little-endian machine, and only Hi
    // carries the sign. 1.0 is int64 10000, so Lo 10000 and Hi 0; -0.0001 is int64 -1, so Lo
    // 0xFFFFFFFF and Hi -1.
    struct {
        uint32_t Lo;
        int32_t Hi;
    } s;
    int64_t int64;
} CY;

// The value is the 96-bit integer Hi32:Lo64 divided by ten to the power of scale, with the sign
// kept apart from the magnitude. -1.50 is Lo64 150, scale 2, sign 0x80; 1.5 and 1.50 are equal but
// differ in their bytes, so a DECIMAL cannot be compared with memcmp.
typedef struct tagDEC {
    USHORT wReserved;
    BYTE scale;
    BYTE sign; /* 0x80 = negative */
    ULONG Hi32;
    ULONGLONG Lo64;
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

// The fields fill 16 bytes without padding, which is what lets operator== compare the raw bytes.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

#ifdef __cplusplus
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
#else
// C has no references, so it passes the address explicitly (&IID_IUnknown). At the binary level
// both forms are a pointer, and one implementation serves both languages.
typedef const GUID* REFGUID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;
#endif

// Looks at the sign alone, so S_FALSE succeeds too; a comparison with S_OK would treat it as a
// failure.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// Works in uint32_t because shifting a 1 into bit 31 of a signed int would overflow. The parts are
// not masked, so a code above 0xFFFF would spill into the facility. MAKE_HRESULT(1, 2, 5) gives
// 0x80020005, DISP_E_TYPEMISMATCH.
#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
// Facility 7 carries a Win32 error number in the low word: HRESULT_CODE gives 5 here, 14 for
// E_OUTOFMEMORY and 87 for E_INVALIDARG.
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_READREGDB ((HRESULT)0x80040150)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151)
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152)
#define REGDB_E_INVALIDVALUE ((HRESULT)0x80040153)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define REGDB_E_IIDNOTREG ((HRESULT)0x80040155)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define RPC_E_DISCONNECTED ((HRESULT)0x80010108)
#define RPC_E_WRONG_THREAD ((HRESULT)0x8001010E)
// Despite the S in its name the top bit is set, so FAILED() is true for it.
#define RPC_S_CALLPENDING ((HRESULT)0x80010115)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
// Doubles as the marker of an omitted optional argument: a VT_ERROR variant holding this code
// means "missing".
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)
#define DISP_E_DIVBYZERO ((HRESULT)0x80020012)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801D)
#define TYPE_E_INVALIDSTATE ((HRESULT)0x80028029)
#define TYPE_E_INVDATAREAD ((HRESULT)0x80028018)
#define TYPE_E_UNSUPFORMAT ((HRESULT)0x80028019)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4A)
#define TYPE_E_IOERROR ((HRESULT)0x80028CA2)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801C)
#define TYPE_E_CIRCULARTYPE ((HRESULT)0x80029C84)
#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200)
#define CONNECT_E_ADVISELIMIT ((HRESULT)0x80040201)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202)
// Same numbers as CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT. Which meaning applies depends
// on the call that returned the code, and one switch cannot have cases for both.
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200)
#define SELFREG_E_CLASS ((HRESULT)0x80040201)

/* Locale identifiers used by the runtime. */
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#define LOCALE_NEUTRAL ((LCID)0)

AUTORT_BEGIN_C

/* Interface identifiers of the standard interfaces, defined by the runtime. */
AUTORT_API extern const IID IID_NULL;
AUTORT_API extern const IID IID_IUnknown;
AUTORT_API extern const IID IID_IDispatch;
AUTORT_API extern const IID IID_IClassFactory;
AUTORT_API extern const IID IID_ITypeLib;
AUTORT_API extern const IID IID_ITypeInfo;
AUTORT_API extern const IID IID_IConnectionPointContainer;
AUTORT_API extern const IID IID_IConnectionPoint;
AUTORT_API extern const IID IID_IEnumConnectionPoints;
AUTORT_API extern const IID IID_IEnumConnections;
AUTORT_API extern const IID IID_IEnumVARIANT;
AUTORT_API extern const IID IID_IErrorInfo;
AUTORT_API extern const IID IID_ICreateErrorInfo;
AUTORT_API extern const IID IID_ISupportErrorInfo;
AUTORT_API extern const IID IID_IProvideClassInfo;
AUTORT_API extern const IID IID_IStream;
AUTORT_API extern const IID IID_ISequentialStream;
AUTORT_API extern const IID IID_IGlobalInterfaceTable;
AUTORT_API extern const CLSID CLSID_StdGlobalInterfaceTable;

AUTORT_API int IsEqualGUID(REFGUID a, REFGUID b);

// Memory handed across an interface comes from this family, so that the receiver can release it
// with CoTaskMemFree; do not mix it with free or delete.
AUTORT_API void* CoTaskMemAlloc(size_t cb);
AUTORT_API void* CoTaskMemRealloc(void* pv, size_t cb);
AUTORT_API void CoTaskMemFree(void* pv);

/* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; returns characters written including the NUL, or 0. */
AUTORT_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
AUTORT_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
AUTORT_API HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);

AUTORT_END_C

#ifdef __cplusplus
// Compared in place (IsEqualGUID's comparison, without the call): QueryInterface asks it of every
// interface an object lists.
inline bool operator==(const GUID& a, const GUID& b) { return __builtin_memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

#endif
