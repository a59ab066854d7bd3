/* Type libraries (loading and registering them) and late binding from type information: the
 * IDispatch of an object built from the ITypeInfo of the interface it implements. */
#ifndef AUTORT_OLEAUTO_H
#define AUTORT_OLEAUTO_H

#include "autort/dispatch.h"
#include "autort/typeinfo.h"

typedef enum tagREGKIND {
    REGKIND_DEFAULT = 0, /* as REGKIND_NONE: loading never touches the registry here */
    REGKIND_REGISTER = 1,
    REGKIND_NONE = 2
} REGKIND;

#define TYPE_E_WRONGTYPEKIND ((HRESULT)0x8002802A)
#define TYPE_E_BADMODULEKIND ((HRESULT)0x800288BD)

AUTORT_BEGIN_C

/* A standalone type-library file, or the .typelib section of a server library (read from the
 * file; the library is not loaded). "stdole2.tlb" names the runtime's standard library. */
AUTORT_API HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
AUTORT_API HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib);
/* The registered library with this major version and at least this minor version (the highest
 * such), for lcid, its primary language, or locale 0. The standard library (stdole 2.0) needs no
 * registration. TYPE_E_LIBNOTREGISTERED when none is registered. */
AUTORT_API HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                                  ITypeLib** pptlib);
AUTORT_API HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid,
                                         BSTR* lpbstrPathName);
/* Writes HKEY_CLASSES_ROOT\TypeLib\{libid}\<major.minor> (with <lcid>\win32 = szFullPath, FLAGS,
 * HELPDIR) and Interface\{iid} for each dispatchable interface (ProxyStubClsid32 = the
 * type-library marshaler, TypeLib = {libid} with its Version). */
AUTORT_API HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
/* Removes what RegisterTypeLib wrote for that version and locale. */
AUTORT_API HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                                     SYSKIND syskind);

/* Maps a member name and its parameters' names (compared without regard to case) to their
 * DISPIDs through ptinfo; unknown names get DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME. */
AUTORT_API HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);

/* Calls the member dispidMember of _this (an interface pointer of the interface that ptinfo
 * describes) through its vtable: ptinfo->Invoke. */
AUTORT_API HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags,
                              DISPPARAMS* pparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo,
                              UINT* puArgErr);

/* An IDispatch for pvThis described by ptinfo. *ppunkStdDisp is the new object's own IUnknown;
 * its IDispatch delegates QueryInterface, AddRef and Release to punkOuter when one is given. */
AUTORT_API HRESULT CreateStdDispatch(IUnknown* punkOuter, void* pvThis, ITypeInfo* ptinfo,
                                     IUnknown** ppunkStdDisp);

AUTORT_END_C

#endif
