/* IProvideClassInfo: the type information of an object's coclass, which names its default and
 * source interfaces. */
#ifndef AUTORT_CLASSINFO_H
#define AUTORT_CLASSINFO_H

#include "autort/types.h"
#include "autort/unknown.h"

#ifdef __cplusplus

/* Gives C++ and C callers one binary view of an interface whose single method of its own returns
   an object's type information through an out pointer. */
struct ITypeInfo;

struct IProvideClassInfo : IUnknown {
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;
};

#include "autort/ptr.hpp"
RT_DECLARE_IID(IProvideClassInfo, IID_IProvideClassInfo);

#else

typedef struct ITypeInfo ITypeInfo;
typedef struct IProvideClassInfo IProvideClassInfo;
/* GetClassInfo has to stay the fourth slot, after the three IUnknown entries, because the C++
   declaration puts it there by inheritance. */
typedef struct IProvideClassInfoVtbl {
    HRESULT (*QueryInterface)(IProvideClassInfo* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IProvideClassInfo* This);
    ULONG (*Release)(IProvideClassInfo* This);
    HRESULT (*GetClassInfo)(IProvideClassInfo* This, ITypeInfo** ppTI);
} IProvideClassInfoVtbl;
struct IProvideClassInfo {
    const IProvideClassInfoVtbl* lpVtbl;
};

#endif

#endif
