// Every function that Invoke can reach through one type (its interface view and that view's
// bases, nearest first), prepared once: member id and flags lead straight to a prepared call.
// Immutable once built, so any thread may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "prepared_call.hpp"

namespace rt::dispatch {

class DispatchTable {
public:
    // The table for what info describes (its interface view when info is the dispatch view of a
    // dual interface); null when part of it cannot be kept (a type that resolves only through a
    // library that could not be loaded now), so that each call resolves it anew. A table with no
    // view answers every member DISP_E_MEMBERNOTFOUND, as a pure dispinterface does.
    static std::unique_ptr<DispatchTable> build(ITypeInfo& info);

    bool hasView() const noexcept { return hasView_; }
    // The interface of the view, which error information is asked for.
    const IID& iid() const noexcept { return iid_; }
    // The function for memid that flags ask for (the nearest of each kind; for an assignment that
    // may take either form, the by-reference one for an object), or null. Constant time: the
    // choice for each member and kind is made when the table is built.
    const PreparedFunction* find(MEMBERID memid, WORD flags, const DISPPARAMS& params) const noexcept;

private:
    // What each kind of call finds for one member id.
    struct Member {
        MEMBERID memid = 0;
        const PreparedFunction* reads[4] = {};  // by the flags' method and read bits (0 unused)
        const PreparedFunction* put = nullptr;
        const PreparedFunction* putRef = nullptr;
        bool used() const noexcept { return reads[1] || reads[2] || put || putRef; }
    };
    void index();
    const Member* member(MEMBERID memid) const noexcept;

    bool hasView_ = false;
    IID iid_ = IID_NULL;
    std::vector<std::unique_ptr<PreparedFunction>> functions_;  // nearest type first, in description order
    std::vector<Member> members_;  // open addressing by member id; a power of two, at most half full
    unsigned shift_ = 32;          // 32 less the bits of a slot number
};

}  // namespace rt::dispatch
