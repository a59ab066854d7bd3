/* Rich error information: the per-thread error object that accompanies a failure HRESULT.
 * A server sets it (CreateErrorInfo, then SetErrorInfo) right before returning the failure and
 * answers ISupportErrorInfo for the interface; the caller takes it with GetErrorInfo. */
#ifndef AUTORT_ERRORINFO_H
#define AUTORT_ERRORINFO_H

#include "autort/types.h"
#include "autort/unknown.h"

#ifdef __cplusplus

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

#else

typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct ISupportErrorInfo ISupportErrorInfo;

typedef struct IErrorInfoVtbl {
    HRESULT (*QueryInterface)(IErrorInfo* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IErrorInfo* This);
    ULONG (*Release)(IErrorInfo* This);
    HRESULT (*GetGUID)(IErrorInfo* This, GUID* pGUID);
    HRESULT (*GetSource)(IErrorInfo* This, BSTR* pBstrSource);
    HRESULT (*GetDescription)(IErrorInfo* This, BSTR* pBstrDescription);
    HRESULT (*GetHelpFile)(IErrorInfo* This, BSTR* pBstrHelpFile);
    HRESULT (*GetHelpContext)(IErrorInfo* This, DWORD* pdwHelpContext);
} IErrorInfoVtbl;
struct IErrorInfo {
    const IErrorInfoVtbl* lpVtbl;
};

typedef struct ICreateErrorInfoVtbl {
    HRESULT (*QueryInterface)(ICreateErrorInfo* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(ICreateErrorInfo* This);
    ULONG (*Release)(ICreateErrorInfo* This);
    HRESULT (*SetGUID)(ICreateErrorInfo* This, REFGUID rguid);
    HRESULT (*SetSource)(ICreateErrorInfo* This, LPOLESTR szSource);
    HRESULT (*SetDescription)(ICreateErrorInfo* This, LPOLESTR szDescription);
    HRESULT (*SetHelpFile)(ICreateErrorInfo* This, LPOLESTR szHelpFile);
    HRESULT (*SetHelpContext)(ICreateErrorInfo* This, DWORD dwHelpContext);
} ICreateErrorInfoVtbl;
struct ICreateErrorInfo {
    const ICreateErrorInfoVtbl* lpVtbl;
};

typedef struct ISupportErrorInfoVtbl {
    HRESULT (*QueryInterface)(ISupportErrorInfo* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(ISupportErrorInfo* This);
    ULONG (*Release)(ISupportErrorInfo* This);
    HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* This, REFIID riid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
    const ISupportErrorInfoVtbl* lpVtbl;
};

#endif

AUTORT_BEGIN_C

/* Replaces the calling thread's error object (null clears it). dwReserved must be 0. */
AUTORT_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
/* Hands the calling thread's error object to the caller and clears it; S_FALSE (and null) when
 * there is none. */
AUTORT_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
/* A new, empty error object; QueryInterface it for IErrorInfo before SetErrorInfo. */
AUTORT_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);

AUTORT_END_C

#ifdef __cplusplus
#include "autort/ptr.hpp"
RT_DECLARE_IID(IErrorInfo, IID_IErrorInfo);
RT_DECLARE_IID(ICreateErrorInfo, IID_ICreateErrorInfo);
RT_DECLARE_IID(ISupportErrorInfo, IID_ISupportErrorInfo);
#endif

#endif
