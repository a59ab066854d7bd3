#include "dispatch_table.hpp"

#include "nearest_function.hpp"

namespace rt::dispatch {

std::unique_ptr<DispatchTable> DispatchTable::build(ITypeInfo& info) {
    auto table = std::make_unique<DispatchTable>();
    ComPtr<ITypeInfo> view = interfaceView(info);
    if (!view) {
        // Only the vtable half of a dual interface may have failed to load just now.
        TypeAttr attr;
        if (FAILED(attr.load(info)) || (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL)))
            return nullptr;
        return table;
    }
    TypeAttr viewAttr;
    if (FAILED(viewAttr.load(*view))) return nullptr;
    table->hasView_ = true;
    table->iid_ = viewAttr->guid;
    bool kept = true;
    forEachInChain(*view, [&](ITypeInfo& t) {
        TypeAttr attr;
        if (FAILED(attr.load(t))) return kept = false;
        for (UINT i = 0; i < attr->cFuncs && kept; ++i) {
            FuncDesc f;
            // Restricted members (IUnknown's and IDispatch's own) are not for late binding: a
            // caller's member id must never reach AddRef or Release.
            if (FAILED(f.load(t, i)) || (f->wFuncFlags & FUNCFLAG_FRESTRICTED)) continue;
            auto fn = prepare(f);
            kept = fn->lasting();
            table->functions_.push_back(std::move(fn));
        }
        // A base that is named but cannot be had now might be had later.
        if (kept && attr->cImplTypes > 0 && !baseOf(t)) kept = false;
        return kept;
    });
    if (!kept) return nullptr;
    return table;
}

const PreparedFunction* DispatchTable::find(MEMBERID memid, WORD flags, const DISPPARAMS& params) const noexcept {
    NearestFunction<const PreparedFunction*> nearest(flags);
    for (const auto& fn : functions_) {
        if (fn->memid != memid) continue;
        nearest.offer(fn->invkind, fn.get());
        if (nearest.complete()) break;
    }
    return nearest.take(params);
}

}  // namespace rt::dispatch
