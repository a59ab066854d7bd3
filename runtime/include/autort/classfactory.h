/* IClassFactory: what an in-process server's DllGetClassObject hands out to create its objects. */
#ifndef AUTORT_CLASSFACTORY_H
#define AUTORT_CLASSFACTORY_H

#include "autort/unknown.h"

#ifdef __cplusplus

#include "autort/ptr.hpp"

/* Declares the class factory interface twice, as C++ virtual functions and as a C table of
   function pointers, so that code in either language can call the same object. */
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

RT_DECLARE_IID(IClassFactory, IID_IClassFactory);

#else

typedef struct IClassFactory IClassFactory;
/* The slots repeat the C++ virtuals in declaration order, IUnknown's three first; changing the
   order on one side alone would send calls to the wrong function. */
typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IClassFactory* This);
    ULONG (*Release)(IClassFactory* This);
    HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* pUnkOuter, REFIID riid, void** ppvObject);
    HRESULT (*LockServer)(IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

#endif

#endif
