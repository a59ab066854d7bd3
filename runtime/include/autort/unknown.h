/* IUnknown, the root of every interface.
 * In C++ an interface is a struct of pure virtual functions in the documented slot order
 * (no data, no virtual destructor); in C it is a pointer to a table of function pointers. */
#ifndef AUTORT_UNKNOWN_H
#define AUTORT_UNKNOWN_H

#include "autort/types.h"

#ifdef __cplusplus

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

#else

typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IUnknown* This);
    ULONG (*Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

#endif

#endif
