/* Late binding from type information: the IDispatch of an object built from the ITypeInfo of
 * the interface it implements. */
#ifndef AUTORT_OLEAUTO_H
#define AUTORT_OLEAUTO_H

#include "autort/dispatch.h"
#include "autort/typeinfo.h"

AUTORT_BEGIN_C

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
