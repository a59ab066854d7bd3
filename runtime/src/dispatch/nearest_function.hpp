// Which function Invoke calls for a member id and invoke flags: of the functions with that id,
// met nearest type first, the first of each kind asked for.
#pragma once

#include <utility>

#include "autort/typeinfo.h"

namespace rt::dispatch {

constexpr WORD PutFlags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

// Whether the value assigned (the DISPID_PROPERTYPUT argument) holds an object.
bool assignsObject(const DISPPARAMS& params) noexcept;

// Of the two assignments, the one a call that allows both takes: the by-reference one for an
// object, and whichever exists when only one does.
template <class C>
C& chooseAssignment(C& put, C& putRef, const DISPPARAMS& params) {
    if (put && putRef) return assignsObject(params) ? putRef : put;
    return put ? put : putRef;
}

// C: a candidate handle that tests false when empty (a FuncDesc, a pointer).
template <class C>
class NearestFunction {
public:
    explicit NearestFunction(WORD flags) : flags_(flags) {}

    // Offers the next function of the member, of kind `kind`.
    void offer(INVOKEKIND kind, C&& candidate) {
        if (kind == INVOKE_PROPERTYPUT && (flags_ & DISPATCH_PROPERTYPUT) && !put_) put_ = std::move(candidate);
        else if (kind == INVOKE_PROPERTYPUTREF && (flags_ & DISPATCH_PROPERTYPUTREF) && !putRef_) putRef_ = std::move(candidate);
        else if (!(flags_ & PutFlags) && (kind & flags_ & (INVOKE_FUNC | INVOKE_PROPERTYGET)) && !other_)
            other_ = std::move(candidate);
    }
    // Every kind asked for has been found: nothing further can change the choice.
    bool complete() const {
        if (!(flags_ & PutFlags)) return bool(other_);
        return (!(flags_ & DISPATCH_PROPERTYPUT) || put_) && (!(flags_ & DISPATCH_PROPERTYPUTREF) || putRef_);
    }
    // Asked for either assignment, an object takes the by-reference one.
    C take(const DISPPARAMS& params) {
        if (!(flags_ & PutFlags)) return std::move(other_);
        return std::move(chooseAssignment(put_, putRef_, params));
    }

private:
    WORD flags_;
    C put_{}, putRef_{}, other_{};
};

}  // namespace rt::dispatch
