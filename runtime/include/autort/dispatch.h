/* IDispatch and the structures of late-bound calls. */
#ifndef AUTORT_DISPATCH_H
#define AUTORT_DISPATCH_H

#include "autort/variant.h"

/* Declares the late-bound call interface and the structures its calls carry, for C++ and for C. A
   caller turns names into DISPIDs with GetIDsOfNames, packs the arguments into a DISPPARAMS and
   calls Invoke with flags for the kind of access. The result comes back in a VARIANT and the
   details of a failure in an EXCEPINFO. */
typedef struct tagDISPPARAMS {
    VARIANTARG* rgvarg; /* stored last-to-first: rgvarg[cArgs-1] is the first parameter */
    /* Names the first cNamedArgs entries of rgvarg, so named arguments come before positional
       ones; a property put labels its new value DISPID_PROPERTYPUT here. */
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    /* Lets a server put off building the strings until the caller invokes this with the same
       structure. */
    HRESULT (*pfnDeferredFillIn)(struct tagEXCEPINFO*);
    SCODE scode;
} EXCEPINFO;

#define DISPID_VALUE 0
#define DISPID_UNKNOWN (-1)
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)

/* Separate bits, so they combine: 0x1 | 0x2 = 0x3 asks for a method or a property read. */
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#ifdef __cplusplus

struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;
};

#else

typedef struct ITypeInfo ITypeInfo;
/* Invoke is the seventh slot, matching the C++ order. */
typedef struct IDispatchVtbl {
    HRESULT (*QueryInterface)(IDispatch* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IDispatch* This);
    ULONG (*Release)(IDispatch* This);
    HRESULT (*GetTypeInfoCount)(IDispatch* This, UINT* pctinfo);
    HRESULT (*GetTypeInfo)(IDispatch* This, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
    HRESULT (*GetIDsOfNames)(IDispatch* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                             LCID lcid, DISPID* rgDispId);
    HRESULT (*Invoke)(IDispatch* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr);
} IDispatchVtbl;
struct IDispatch {
    const IDispatchVtbl* lpVtbl;
};

#endif

#ifdef __cplusplus
#include "autort/ptr.hpp"
RT_DECLARE_IID(IDispatch, IID_IDispatch);
#endif

#endif
