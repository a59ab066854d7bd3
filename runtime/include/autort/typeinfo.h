/* Type information: ITypeLib, ITypeInfo, ITypeComp and the structures they hand out.
 * Documented field order, natural LP64 alignment; the static asserts at the end pin the layout. */
#ifndef AUTORT_TYPEINFO_H
#define AUTORT_TYPEINFO_H

#include "autort/dispatch.h"

/* Defines the vocabulary for describing types at run time: enums and flag bits, the descriptor
   structures that use them, and the interfaces that hand the descriptors out. A reader starts at
   ITypeLib, picks an ITypeInfo by index or GUID, reads TYPEATTR for the counts, then walks
   functions and variables by index. References to other types are HREFTYPE handles, resolved by
   GetRefTypeInfo. Descriptors are borrowed and go back through the matching Release method. The
   interfaces appear once as C++ classes and once as C function tables, and compile-time checks
   hold the structures to fixed offsets. */
typedef DWORD HREFTYPE;
/* Pointer-sized, 8 bytes under LP64, which gives IDLDESC the same shape as PARAMDESC. */
typedef uintptr_t ULONG_PTR;

/* Stands for no member at all: passed to ITypeInfo::GetDocumentation it asks about the type
   itself. */
#define MEMBERID_NIL DISPID_UNKNOWN

typedef enum tagTYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
    TKIND_MAX = 8
} TYPEKIND;

typedef enum tagFUNCKIND {
    FUNC_VIRTUAL = 0,
    FUNC_PUREVIRTUAL = 1,
    FUNC_NONVIRTUAL = 2,
    FUNC_STATIC = 3,
    FUNC_DISPATCH = 4
} FUNCKIND;

/* The values are separate bits because the wFlags of Invoke may combine them: 3 accepts a method
   or a property get. Get, put and putref of one property share a memid, so it takes memid and
   invkind together to identify a function. */
typedef enum tagINVOKEKIND {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

typedef enum tagCALLCONV {
    CC_FASTCALL = 0,
    CC_CDECL = 1,
    CC_MSCPASCAL = 2,
    /* An alias of the value 2, so a switch cannot have a case for both names. */
    CC_PASCAL = CC_MSCPASCAL,
    CC_MACPASCAL = 3,
    CC_STDCALL = 4,
    CC_FPFASTCALL = 5,
    CC_SYSCALL = 6,
    CC_MPWCDECL = 7,
    CC_MPWPASCAL = 8,
    CC_MAX = 9
} CALLCONV;

typedef enum tagSYSKIND {
    SYS_WIN16 = 0,
    SYS_WIN32 = 1,
    SYS_MAC = 2,
    SYS_WIN64 = 3
} SYSKIND;

/* Tells which union member of VARDESC holds data: VAR_CONST goes with lpvarValue, VAR_PERINSTANCE
   with oInst. */
typedef enum tagVARKIND {
    VAR_PERINSTANCE = 0,
    VAR_STATIC = 1,
    VAR_CONST = 2,
    VAR_DISPATCH = 3
} VARKIND;

/* The tag for BINDPTR, which has none of its own. DESCKIND_FUNCDESC goes with lpfuncdesc,
   DESCKIND_VARDESC with lpvardesc and DESCKIND_TYPECOMP with lptcomp; with DESCKIND_NONE nothing
   was found and the union is not to be read. */
typedef enum tagDESCKIND {
    DESCKIND_NONE = 0,
    DESCKIND_FUNCDESC = 1,
    DESCKIND_VARDESC = 2,
    DESCKIND_TYPECOMP = 3,
    DESCKIND_IMPLICITAPPOBJ = 4,
    DESCKIND_MAX = 5
} DESCKIND;

/* TYPEFLAGS */
#define TYPEFLAG_FAPPOBJECT 0x1
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FLICENSED 0x4
#define TYPEFLAG_FPREDECLID 0x8
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FCONTROL 0x20
/* Marks an interface with both a dispatch and a vtable view. shim::typeInfoOf tests it together
   with TKIND_DISPATCH before it asks for the vtable view. */
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FNONEXTENSIBLE 0x80
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FRESTRICTED 0x200
#define TYPEFLAG_FAGGREGATABLE 0x400
#define TYPEFLAG_FREPLACEABLE 0x800
#define TYPEFLAG_FDISPATCHABLE 0x1000
#define TYPEFLAG_FREVERSEBIND 0x2000
#define TYPEFLAG_FPROXY 0x4000

/* FUNCFLAGS */
#define FUNCFLAG_FRESTRICTED 0x1
#define FUNCFLAG_FSOURCE 0x2
#define FUNCFLAG_FBINDABLE 0x4
#define FUNCFLAG_FREQUESTEDIT 0x8
#define FUNCFLAG_FDISPLAYBIND 0x10
#define FUNCFLAG_FDEFAULTBIND 0x20
#define FUNCFLAG_FHIDDEN 0x40
#define FUNCFLAG_FUSESGETLASTERROR 0x80
#define FUNCFLAG_FDEFAULTCOLLELEM 0x100
#define FUNCFLAG_FUIDEFAULT 0x200
#define FUNCFLAG_FNONBROWSABLE 0x400
#define FUNCFLAG_FREPLACEABLE 0x800
#define FUNCFLAG_FIMMEDIATEBIND 0x1000

/* VARFLAGS */
#define VARFLAG_FREADONLY 0x1
#define VARFLAG_FSOURCE 0x2
#define VARFLAG_FBINDABLE 0x4
#define VARFLAG_FREQUESTEDIT 0x8
#define VARFLAG_FDISPLAYBIND 0x10
#define VARFLAG_FDEFAULTBIND 0x20
#define VARFLAG_FHIDDEN 0x40
/* The flag families share names but not values: restricted is 0x80 here, 0x1 for functions and
   0x200 for types. Testing a variable with the FUNCFLAG constant would test VARFLAG_FREADONLY
   instead. */
#define VARFLAG_FRESTRICTED 0x80
#define VARFLAG_FDEFAULTCOLLELEM 0x100
#define VARFLAG_FUIDEFAULT 0x200
#define VARFLAG_FNONBROWSABLE 0x400
#define VARFLAG_FREPLACEABLE 0x800
#define VARFLAG_FIMMEDIATEBIND 0x1000

/* IMPLTYPEFLAGS */
#define IMPLTYPEFLAG_FDEFAULT 0x1
/* Combines with IMPLTYPEFLAG_FDEFAULT: 0x3 on a coclass entry marks its default outgoing (event)
   interface. */
#define IMPLTYPEFLAG_FSOURCE 0x2
#define IMPLTYPEFLAG_FRESTRICTED 0x4
#define IMPLTYPEFLAG_FDEFAULTVTABLE 0x8

/* PARAMFLAGS */
#define PARAMFLAG_NONE 0x0
#define PARAMFLAG_FIN 0x1
/* Directions are bits too: an [in, out] parameter has 0x3, an [out, retval] one 0xA. */
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FLCID 0x4
#define PARAMFLAG_FRETVAL 0x8
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20
#define PARAMFLAG_FHASCUSTDATA 0x40

/* IDLFLAGS */
#define IDLFLAG_NONE PARAMFLAG_NONE
/* Defined through the PARAMFLAG names because IDLDESC and PARAMDESC overlay each other in
   ELEMDESC, so one stored word has to mean the same in both views. */
#define IDLFLAG_FIN PARAMFLAG_FIN
#define IDLFLAG_FOUT PARAMFLAG_FOUT
#define IDLFLAG_FLCID PARAMFLAG_FLCID
#define IDLFLAG_FRETVAL PARAMFLAG_FRETVAL

/* LIBFLAGS */
#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FCONTROL 0x2
#define LIBFLAG_FHIDDEN 0x4
#define LIBFLAG_FHASDISKIMAGE 0x8

/* Declared ahead because the two structures refer to each other: TYPEDESC points to an ARRAYDESC,
   which in turn contains a TYPEDESC. */
struct tagARRAYDESC;

/* A type is a chain of these, with vt choosing the union member. A BSTR* is VT_PTR whose lptdesc
   leads to a node with VT_BSTR; an interface pointer is VT_PTR leading to VT_USERDEFINED with an
   hreftype. For a simple type such as VT_I4 the union carries nothing. */
typedef struct tagTYPEDESC {
    union {
        struct tagTYPEDESC* lptdesc;  /* VT_PTR, VT_SAFEARRAY: the pointed-at / element type */
        struct tagARRAYDESC* lpadesc; /* VT_CARRAY */
        HREFTYPE hreftype;            /* VT_USERDEFINED: for ITypeInfo::GetRefTypeInfo */
    };
    VARTYPE vt;
} TYPEDESC;

typedef struct tagARRAYDESC {
    TYPEDESC tdescElem;
    USHORT cDims;
    /* Room for the first of cDims bounds; the others follow it in memory. Three dimensions need 20
       + 3 * 8 = 44 bytes, so sizeof(ARRAYDESC) is not enough for an allocation with more than one. */
    SAFEARRAYBOUND rgbounds[1];
} ARRAYDESC;

typedef struct tagIDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
} IDLDESC;

typedef struct tagPARAMDESCEX {
    /* 32 in this layout: the count and its padding take 8 bytes, the VARIANTARG 24. */
    ULONG cBytes; /* size of this structure */
    VARIANTARG varDefaultValue;
} PARAMDESCEX, *LPPARAMDESCEX;

typedef struct tagPARAMDESC {
    LPPARAMDESCEX pparamdescex; /* set when wParamFlags has PARAMFLAG_FHASDEFAULT */
    USHORT wParamFlags;
} PARAMDESC;

typedef struct tagELEMDESC {
    TYPEDESC tdesc;
    /* Two views of the same 16 bytes: the flags lie at offset 8 in both, and dwReserved covers the
       pparamdescex pointer. */
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
} ELEMDESC;

typedef struct tagFUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    /* Array of cParams entries in declaration order. The return type is not among them; it is in
       elemdescFunc. */
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt; /* -1: the last parameter is a vararg SAFEARRAY of VARIANT */
    /* With 8-byte slots, the first method after the seven of IDispatch has 7 * 8 = 56. The signed
       16-bit type ends at slot 4095, offset 32760. */
    SHORT oVft;       /* byte offset of the slot in the vtable */
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
} FUNCDESC;

typedef struct tagVARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    /* Check varkind before reading: oInst is a 4-byte offset, and taking it for lpvarValue would
       follow a number as if it were a pointer. */
    union {
        ULONG oInst;
        VARIANT* lpvarValue; /* VAR_CONST */
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
} VARDESC;

typedef struct tagTYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    /* The counts bound the index arguments: GetFuncDesc takes 0 to cFuncs - 1, GetVarDesc 0 to
       cVars - 1 and GetRefTypeOfImplType 0 to cImplTypes - 1. */
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    /* Has a meaning when typekind is TKIND_ALIAS: the type that the alias names. */
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
} TYPEATTR;

/* Borrowed from GetLibAttr, so what is needed must be read before ReleaseTLibAttr;
   shim::typeInfoOf compares guid first and then gives the structure back. */
typedef struct tagTLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
} TLIBATTR;

#ifdef __cplusplus

/* ITypeInfo names both interfaces in its signatures before they are defined. */
struct ITypeLib;
struct ITypeComp;

typedef union tagBINDPTR {
    FUNCDESC* lpfuncdesc;
    VARDESC* lpvardesc;
    ITypeComp* lptcomp;
} BINDPTR;

/* The methods fill slots 3 to 21 behind IUnknown, and ITypeInfoVtbl repeats the same order for C.
   The asserts cover structures, not slots, so a change here must be made by hand there too. */
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
    /* Entry 0 receives the member's name and the following ones its parameter names. At most
       cMaxNames are written, pcNames tells how many, and the caller frees those strings. */
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    /* Besides the normal indexes, -1 (0xFFFFFFFF as UINT) on the dispatch view of a dual interface
       gives the handle of its vtable view. shim::typeInfoOf relies on this. */
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    /* pvInstance must be a pointer to the very interface described here, since the call goes
       through its vtable. puArgErr is an index into the argument array of DISPPARAMS, which holds
       the arguments last to first. */
    virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                BSTR* pBstrName, WORD* pwOrdinal) = 0;
    /* A handle has a meaning just for the type info that gave it out, so it must not be resolved
       through another one. */
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) = 0;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
    virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    /* The three Release methods return nothing and take back what GetTypeAttr, GetFuncDesc and
       GetVarDesc of this same object handed out. */
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
    virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};

struct ITypeLib : IUnknown {
    /* Returns the count itself and not an HRESULT; valid indexes run from 0 to one less. */
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
    /* pcFound works both ways: on entry the room in ppTInfo and rgMemId, on return the number of
       matches. The caller releases the type infos it receives. */
    virtual HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                             MEMBERID* rgMemId, USHORT* pcFound) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
};

struct ITypeComp : IUnknown {
    /* A name that is not found still succeeds, with DESCKIND_NONE. A descriptor in pBindPtr is
       released through the type info returned in ppTInfo. */
    virtual HRESULT Bind(LPOLESTR szName, ULONG lHashVal, WORD wFlags, ITypeInfo** ppTInfo,
                         DESCKIND* pDescKind, BINDPTR* pBindPtr) = 0;
    virtual HRESULT BindType(LPOLESTR szName, ULONG lHashVal, ITypeInfo** ppTInfo,
                             ITypeComp** ppTComp) = 0;
};

#else

/* ITypeInfo needs no typedef here: its name arrives through autort/dispatch.h. */
typedef struct ITypeLib ITypeLib;
typedef struct ITypeComp ITypeComp;

typedef union tagBINDPTR {
    FUNCDESC* lpfuncdesc;
    VARDESC* lpvardesc;
    ITypeComp* lptcomp;
} BINDPTR;

/* The three IUnknown entries come first, so GetTypeAttr is entry 3, at byte 24, and the table has
   22 entries. */
typedef struct ITypeInfoVtbl {
    HRESULT (*QueryInterface)(ITypeInfo* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(ITypeInfo* This);
    ULONG (*Release)(ITypeInfo* This);
    HRESULT (*GetTypeAttr)(ITypeInfo* This, TYPEATTR** ppTypeAttr);
    HRESULT (*GetTypeComp)(ITypeInfo* This, ITypeComp** ppTComp);
    HRESULT (*GetFuncDesc)(ITypeInfo* This, UINT index, FUNCDESC** ppFuncDesc);
    HRESULT (*GetVarDesc)(ITypeInfo* This, UINT index, VARDESC** ppVarDesc);
    HRESULT (*GetNames)(ITypeInfo* This, MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                        UINT* pcNames);
    HRESULT (*GetRefTypeOfImplType)(ITypeInfo* This, UINT index, HREFTYPE* pRefType);
    HRESULT (*GetImplTypeFlags)(ITypeInfo* This, UINT index, INT* pImplTypeFlags);
    HRESULT (*GetIDsOfNames)(ITypeInfo* This, LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId);
    HRESULT (*Invoke)(ITypeInfo* This, void* pvInstance, MEMBERID memid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr);
    HRESULT (*GetDocumentation)(ITypeInfo* This, MEMBERID memid, BSTR* pBstrName,
                                BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile);
    HRESULT (*GetDllEntry)(ITypeInfo* This, MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                           BSTR* pBstrName, WORD* pwOrdinal);
    HRESULT (*GetRefTypeInfo)(ITypeInfo* This, HREFTYPE hRefType, ITypeInfo** ppTInfo);
    HRESULT (*AddressOfMember)(ITypeInfo* This, MEMBERID memid, INVOKEKIND invKind, void** ppv);
    HRESULT (*CreateInstance)(ITypeInfo* This, IUnknown* pUnkOuter, REFIID riid, void** ppvObj);
    HRESULT (*GetMops)(ITypeInfo* This, MEMBERID memid, BSTR* pBstrMops);
    HRESULT (*GetContainingTypeLib)(ITypeInfo* This, ITypeLib** ppTLib, UINT* pIndex);
    void (*ReleaseTypeAttr)(ITypeInfo* This, TYPEATTR* pTypeAttr);
    void (*ReleaseFuncDesc)(ITypeInfo* This, FUNCDESC* pFuncDesc);
    void (*ReleaseVarDesc)(ITypeInfo* This, VARDESC* pVarDesc);
} ITypeInfoVtbl;
struct ITypeInfo {
    const ITypeInfoVtbl* lpVtbl;
};

/* Thirteen entries, in the order of the C++ ITypeLib; the last one, ReleaseTLibAttr, is at byte
   96. */
typedef struct ITypeLibVtbl {
    HRESULT (*QueryInterface)(ITypeLib* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(ITypeLib* This);
    ULONG (*Release)(ITypeLib* This);
    UINT (*GetTypeInfoCount)(ITypeLib* This);
    HRESULT (*GetTypeInfo)(ITypeLib* This, UINT index, ITypeInfo** ppTInfo);
    HRESULT (*GetTypeInfoType)(ITypeLib* This, UINT index, TYPEKIND* pTKind);
    HRESULT (*GetTypeInfoOfGuid)(ITypeLib* This, REFGUID guid, ITypeInfo** ppTinfo);
    HRESULT (*GetLibAttr)(ITypeLib* This, TLIBATTR** ppTLibAttr);
    HRESULT (*GetTypeComp)(ITypeLib* This, ITypeComp** ppTComp);
    HRESULT (*GetDocumentation)(ITypeLib* This, INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                DWORD* pdwHelpContext, BSTR* pBstrHelpFile);
    HRESULT (*IsName)(ITypeLib* This, LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName);
    HRESULT (*FindName)(ITypeLib* This, LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                        MEMBERID* rgMemId, USHORT* pcFound);
    void (*ReleaseTLibAttr)(ITypeLib* This, TLIBATTR* pTLibAttr);
} ITypeLibVtbl;
struct ITypeLib {
    const ITypeLibVtbl* lpVtbl;
};

typedef struct ITypeCompVtbl {
    HRESULT (*QueryInterface)(ITypeComp* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(ITypeComp* This);
    ULONG (*Release)(ITypeComp* This);
    HRESULT (*Bind)(ITypeComp* This, LPOLESTR szName, ULONG lHashVal, WORD wFlags,
                    ITypeInfo** ppTInfo, DESCKIND* pDescKind, BINDPTR* pBindPtr);
    HRESULT (*BindType)(ITypeComp* This, LPOLESTR szName, ULONG lHashVal, ITypeInfo** ppTInfo,
                        ITypeComp** ppTComp);
} ITypeCompVtbl;
struct ITypeComp {
    const ITypeCompVtbl* lpVtbl;
};

#endif

AUTORT_BEGIN_C

AUTORT_API extern const IID IID_ITypeComp;

AUTORT_END_C

#ifdef __cplusplus
#define AUTORT_TYPEINFO_ASSERT(cond) static_assert(cond, #cond)
#else
#define AUTORT_TYPEINFO_ASSERT(cond) _Static_assert(cond, #cond)
#endif

AUTORT_TYPEINFO_ASSERT(sizeof(TYPEKIND) == 4 && sizeof(FUNCKIND) == 4 && sizeof(INVOKEKIND) == 4);
AUTORT_TYPEINFO_ASSERT(sizeof(CALLCONV) == 4 && sizeof(SYSKIND) == 4 && sizeof(VARKIND) == 4);
/* The enum sizes matter because enums are stored inside the structures: a wider or narrower one
   would move the fields behind it. */
AUTORT_TYPEINFO_ASSERT(sizeof(DESCKIND) == 4);
AUTORT_TYPEINFO_ASSERT(sizeof(TYPEDESC) == 16 && offsetof(TYPEDESC, vt) == 8);
/* The bounds need 4-byte alignment, hence 20 after the 2-byte cDims at 16. They end at 28, and the
   pointer in tdescElem rounds the size up to 32. */
AUTORT_TYPEINFO_ASSERT(sizeof(ARRAYDESC) == 32 && offsetof(ARRAYDESC, cDims) == 16 &&
                       offsetof(ARRAYDESC, rgbounds) == 20);
AUTORT_TYPEINFO_ASSERT(sizeof(IDLDESC) == 16 && offsetof(IDLDESC, wIDLFlags) == 8);
AUTORT_TYPEINFO_ASSERT(sizeof(PARAMDESCEX) == 32 && offsetof(PARAMDESCEX, varDefaultValue) == 8);
AUTORT_TYPEINFO_ASSERT(sizeof(PARAMDESC) == 16 && offsetof(PARAMDESC, wParamFlags) == 8);
AUTORT_TYPEINFO_ASSERT(sizeof(ELEMDESC) == 32 && offsetof(ELEMDESC, paramdesc) == 16);
AUTORT_TYPEINFO_ASSERT(offsetof(FUNCDESC, lprgscode) == 8 && offsetof(FUNCDESC, lprgelemdescParam) == 16);
AUTORT_TYPEINFO_ASSERT(offsetof(FUNCDESC, funckind) == 24 && offsetof(FUNCDESC, invkind) == 28);
AUTORT_TYPEINFO_ASSERT(offsetof(FUNCDESC, callconv) == 32 && offsetof(FUNCDESC, cParams) == 36);
AUTORT_TYPEINFO_ASSERT(offsetof(FUNCDESC, cParamsOpt) == 38 && offsetof(FUNCDESC, oVft) == 40);
/* cScodes ends at 44, but elemdescFunc contains pointers and moves on to 48. Its 32 bytes then put
   wFuncFlags at 80. */
AUTORT_TYPEINFO_ASSERT(offsetof(FUNCDESC, cScodes) == 42 && offsetof(FUNCDESC, elemdescFunc) == 48);
AUTORT_TYPEINFO_ASSERT(offsetof(FUNCDESC, wFuncFlags) == 80 && sizeof(FUNCDESC) == 88);
AUTORT_TYPEINFO_ASSERT(offsetof(VARDESC, lpstrSchema) == 8 && offsetof(VARDESC, lpvarValue) == 16);
AUTORT_TYPEINFO_ASSERT(offsetof(VARDESC, elemdescVar) == 24 && offsetof(VARDESC, wVarFlags) == 56);
/* Two bytes of padding follow wVarFlags at 56, since the enum needs a multiple of 4. */
AUTORT_TYPEINFO_ASSERT(offsetof(VARDESC, varkind) == 60 && sizeof(VARDESC) == 64);
AUTORT_TYPEINFO_ASSERT(offsetof(TYPEATTR, lcid) == 16 && offsetof(TYPEATTR, memidConstructor) == 24);
AUTORT_TYPEINFO_ASSERT(offsetof(TYPEATTR, lpstrSchema) == 32 && offsetof(TYPEATTR, cbSizeInstance) == 40);
AUTORT_TYPEINFO_ASSERT(offsetof(TYPEATTR, typekind) == 44 && offsetof(TYPEATTR, cFuncs) == 48);
AUTORT_TYPEINFO_ASSERT(offsetof(TYPEATTR, cImplTypes) == 52 && offsetof(TYPEATTR, cbSizeVft) == 54);
/* Eight WORD fields run from 48 to 64 without a gap, so tdescAlias follows directly. Adding a
   ninth would push it to 72. */
AUTORT_TYPEINFO_ASSERT(offsetof(TYPEATTR, wTypeFlags) == 58 && offsetof(TYPEATTR, wMajorVerNum) == 60);
AUTORT_TYPEINFO_ASSERT(offsetof(TYPEATTR, tdescAlias) == 64 && offsetof(TYPEATTR, idldescType) == 80);
AUTORT_TYPEINFO_ASSERT(sizeof(TYPEATTR) == 96);
AUTORT_TYPEINFO_ASSERT(offsetof(TLIBATTR, lcid) == 16 && offsetof(TLIBATTR, syskind) == 20);
AUTORT_TYPEINFO_ASSERT(offsetof(TLIBATTR, wMajorVerNum) == 24 && offsetof(TLIBATTR, wLibFlags) == 28);
AUTORT_TYPEINFO_ASSERT(sizeof(TLIBATTR) == 32);
/* Three pointers share the space, so the union is one pointer wide. */
AUTORT_TYPEINFO_ASSERT(sizeof(BINDPTR) == 8);

#undef AUTORT_TYPEINFO_ASSERT

#endif
