/* IRecordInfo: how a user-defined type (a record) is created, copied, cleared and destroyed.
 * VARIANTs of VT_RECORD and SAFEARRAYs of records go through it. */
#ifndef AUTORT_RECORDINFO_H
#define AUTORT_RECORDINFO_H

#include "autort/variant.h"

/* C linkage gives the IID one unmangled symbol, which C and C++ callers both link to. */
AUTORT_BEGIN_C
AUTORT_API extern const IID IID_IRecordInfo;
AUTORT_END_C

#ifdef __cplusplus

struct ITypeInfo;

/* The order of declaration is the binary interface: after IUnknown's three slots, RecordInit is
   the fourth, and the C table below must list the same order. Inserting, reordering or overloading
   a method here would make C callers reach the wrong function. The record's memory is passed to
   the methods that work on it, so one description can serve many records. */
struct IRecordInfo : IUnknown {
    virtual HRESULT RecordInit(void* pvNew) = 0;
    virtual HRESULT RecordClear(void* pvExisting) = 0;
    virtual HRESULT RecordCopy(void* pvExisting, void* pvNew) = 0;
    virtual HRESULT GetGuid(GUID* pguid) = 0;
    virtual HRESULT GetName(BSTR* pbstrName) = 0;
    virtual HRESULT GetSize(ULONG* pcbSize) = 0;
    virtual HRESULT GetTypeInfo(ITypeInfo** ppTypeInfo) = 0;
    virtual HRESULT GetField(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    /* Unlike GetField, the result refers to data inside the record, so it must not outlive pvData. */
    virtual HRESULT GetFieldNoCopy(void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField,
                                   void** ppvDataCArray) = 0;
    virtual HRESULT PutField(ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    virtual HRESULT PutFieldNoCopy(ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
    virtual HRESULT GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) = 0;
    virtual BOOL IsMatchingType(IRecordInfo* pRecordInfo) = 0;
    /* With no HRESULT to return, the pointer alone tells the caller whether a record was made. */
    virtual void* RecordCreate() = 0;
    virtual HRESULT RecordCreateCopy(void* pvSource, void** ppvDest) = 0;
    virtual HRESULT RecordDestroy(void* pvRecord) = 0;
};

#include "autort/ptr.hpp"
/* InterfaceTraits has no general definition, so without this specialization iidOf<IRecordInfo>()
   and ComPtr's as<IRecordInfo>() would not compile. */
RT_DECLARE_IID(IRecordInfo, IID_IRecordInfo);

#else

typedef struct ITypeInfo ITypeInfo;
typedef struct IRecordInfo IRecordInfo;
/* C has no inheritance, so IUnknown's slots are written out first, and the object pointer is
   passed explicitly as This. */
typedef struct IRecordInfoVtbl {
    HRESULT (*QueryInterface)(IRecordInfo* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IRecordInfo* This);
    ULONG (*Release)(IRecordInfo* This);
    HRESULT (*RecordInit)(IRecordInfo* This, void* pvNew);
    HRESULT (*RecordClear)(IRecordInfo* This, void* pvExisting);
    HRESULT (*RecordCopy)(IRecordInfo* This, void* pvExisting, void* pvNew);
    HRESULT (*GetGuid)(IRecordInfo* This, GUID* pguid);
    HRESULT (*GetName)(IRecordInfo* This, BSTR* pbstrName);
    HRESULT (*GetSize)(IRecordInfo* This, ULONG* pcbSize);
    HRESULT (*GetTypeInfo)(IRecordInfo* This, ITypeInfo** ppTypeInfo);
    HRESULT (*GetField)(IRecordInfo* This, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField);
    HRESULT (*GetFieldNoCopy)(IRecordInfo* This, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField,
                              void** ppvDataCArray);
    HRESULT (*PutField)(IRecordInfo* This, ULONG wFlags, void* pvData, LPCOLESTR szFieldName, VARIANT* pvarField);
    HRESULT (*PutFieldNoCopy)(IRecordInfo* This, ULONG wFlags, void* pvData, LPCOLESTR szFieldName,
                              VARIANT* pvarField);
    HRESULT (*GetFieldNames)(IRecordInfo* This, ULONG* pcNames, BSTR* rgBstrNames);
    BOOL (*IsMatchingType)(IRecordInfo* This, IRecordInfo* pRecordInfo);
    void* (*RecordCreate)(IRecordInfo* This);
    HRESULT (*RecordCreateCopy)(IRecordInfo* This, void* pvSource, void** ppvDest);
    HRESULT (*RecordDestroy)(IRecordInfo* This, void* pvRecord);
} IRecordInfoVtbl;
struct IRecordInfo {
    /* Being the first member, it sits where C++ keeps the object's vtable pointer; a C call reads
       p->lpVtbl->RecordInit(p, pvNew). */
    const IRecordInfoVtbl* lpVtbl;
};

#endif

#endif
