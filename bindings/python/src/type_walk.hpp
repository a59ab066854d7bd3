// Walking an interface's type information: the view whose functions carry the real parameters
// (a dual interface's vtable interface), and its functions and variables with those of its bases.
#pragma once

#include "abi_holders.hpp"

namespace pyauto {

inline bool isBaseOfEverything(ITypeInfo* info) {
    TypeAttr a(info);
    return !a || a->guid == IID_IDispatch || a->guid == IID_IUnknown;
}

// Calls visit(info, funcdesc) and visitVar(info, vardesc) for the interface and its bases,
// nearest first, stopping at IDispatch.
template <class Func, class Var>
void walkChain(ITypeInfo* info, Func visit, Var visitVar) {
    ComRef<ITypeInfo> current = ComRef<ITypeInfo>::borrow(info);
    for (int depth = 0; current && depth < 32; ++depth) {
        TypeAttr a(current.get());
        if (!a) return;
        for (UINT i = 0; i < a->cFuncs; ++i) {
            FuncDesc f(current.get(), i);
            if (f) visit(current.get(), *f);
        }
        for (UINT i = 0; i < a->cVars; ++i) {
            VarDesc v(current.get(), i);
            if (v) visitVar(current.get(), *v);
        }
        if (a->typekind != TKIND_INTERFACE || a->cImplTypes == 0) return;
        HREFTYPE ref = 0;
        ComRef<ITypeInfo> base;
        if (FAILED(current->GetRefTypeOfImplType(0, &ref)) || FAILED(current->GetRefTypeInfo(ref, base.put())) ||
            isBaseOfEverything(base.get()))
            return;
        current = base;
    }
}

// The view whose functions carry the real parameters: a dual interface's vtable interface.
inline ComRef<ITypeInfo> describingView(ITypeInfo* info) {
    TypeAttr a(info);
    if (a && a->typekind == TKIND_DISPATCH && (a->wTypeFlags & TYPEFLAG_FDUAL)) {
        HREFTYPE ref = 0;
        ComRef<ITypeInfo> vtable;
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) &&
            SUCCEEDED(info->GetRefTypeInfo(ref, vtable.put())))
            return vtable;
    }
    return ComRef<ITypeInfo>::borrow(info);
}

}  // namespace pyauto
