// The members of an interface: a method or property accessor with its parameters and their
// defaults, a dispinterface's properties, member ids, and the Automation rules they follow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "attributes.hpp"
#include "type_resolution.hpp"

namespace idlc {

class MemberBuilder {
public:
    MemberBuilder(TypeResolver& types, AttributeReader& attrs, Diagnostics& diag)
        : types_(types), attrs_(attrs), diag_(diag) {}

    // A member of `owner` (e.g. "interface IFoo"): its kind, flags, result and parameters. The
    // slot and, for an interface, the id are given later.
    rt::tlb::Func member(const MethodDecl& m, const std::string& owner, bool dispatchOnly);
    // A dispinterface's property; it must carry an id.
    rt::tlb::Var property(const PropertyDecl& p, const std::string& owner);
    // Member ids of an interface's functions: explicit, or 0x60000000 | depth << 16 | n, shared by
    // a property's accessors.
    void assignIds(rt::tlb::TypeEntry& t, const std::vector<MethodDecl>& methods, int depth,
                   const std::string& owner);
    // What an Automation interface asks of a member: an HRESULT result, Automation types.
    void checkAutomation(const rt::tlb::Func& f, const MethodDecl& m, const std::string& owner);

private:
    std::optional<rt::tlb::Value> defaultValue(const AttrArg& arg, uint32_t paramType, const Loc& loc);

    TypeResolver& types_;
    AttributeReader& attrs_;
    Diagnostics& diag_;
};

}  // namespace idlc
