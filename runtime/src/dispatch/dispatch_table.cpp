#include "dispatch_table.hpp"

#include "nearest_function.hpp"

namespace rt::dispatch {

namespace {

// Fibonacci hashing: the high bits of the product spread nearby and patterned ids alike.
size_t slotOf(MEMBERID memid, unsigned shift) noexcept {
    return shift >= 32 ? 0 : (static_cast<uint32_t>(memid) * 0x9E3779B1u) >> shift;
}

}  // namespace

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
    table->index();
    return table;
}

// Each member's choices, made by the one rule a search applies (NearestFunction) over the
// member's functions in table order.
void DispatchTable::index() {
    size_t slots = 2;
    unsigned bits = 1;
    while (slots < 2 * functions_.size()) slots *= 2, ++bits;
    members_.assign(slots, Member{});
    shift_ = 32 - bits;
    const DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (const auto& first : functions_) {
        size_t k = slotOf(first->memid, shift_);
        while (members_[k].used() && members_[k].memid != first->memid) k = (k + 1) & (slots - 1);
        Member& m = members_[k];
        if (m.used()) continue;  // done with an earlier function of the id
        m.memid = first->memid;
        auto choose = [&](WORD flags) {
            NearestFunction<const PreparedFunction*> nearest(flags);
            for (const auto& fn : functions_)
                if (fn->memid == m.memid) nearest.offer(fn->invkind, fn.get());
            return nearest.take(none);
        };
        for (WORD flags : {WORD(DISPATCH_METHOD), WORD(DISPATCH_PROPERTYGET), WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET)})
            m.reads[flags] = choose(flags);
        m.put = choose(DISPATCH_PROPERTYPUT);
        m.putRef = choose(DISPATCH_PROPERTYPUTREF);
    }
}

const DispatchTable::Member* DispatchTable::member(MEMBERID memid) const noexcept {
    if (members_.empty()) return nullptr;
    const size_t mask = members_.size() - 1;
    for (size_t k = slotOf(memid, shift_);; k = (k + 1) & mask) {
        const Member& m = members_[k];
        if (!m.used()) return nullptr;
        if (m.memid == memid) return &m;
    }
}

const PreparedFunction* DispatchTable::find(MEMBERID memid, WORD flags, const DISPPARAMS& params) const noexcept {
    const Member* m = member(memid);
    if (!m) return nullptr;
    if (!(flags & PutFlags)) return m->reads[flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)];
    const PreparedFunction* put = (flags & DISPATCH_PROPERTYPUT) ? m->put : nullptr;
    const PreparedFunction* putRef = (flags & DISPATCH_PROPERTYPUTREF) ? m->putRef : nullptr;
    return chooseAssignment(put, putRef, params);
}

}  // namespace rt::dispatch
