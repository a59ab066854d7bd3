// The layout of the library: its own attributes and imports, then one type entry per definition
// in the file's order (top-level definitions first): an interface with its base and vtable slots,
// a dispinterface, a coclass with the interfaces it lists, an enum with its constants.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "attributes.hpp"
#include "compile.hpp"
#include "member_building.hpp"
#include "type_resolution.hpp"

namespace idlc {

class LibraryLayout {
public:
    LibraryLayout(const IdlFile& file, const std::string& idlPath, const std::vector<std::string>& searchDirs,
                  Diagnostics& diag);

    // Once; nullopt after reporting every error.
    std::optional<Compiled> run();

private:
    void build(uint32_t index);
    void buildInterface(uint32_t index, const InterfaceDecl& i);
    void buildDispinterface(uint32_t index, const InterfaceDecl& i);
    void buildCoclass(uint32_t index, const CoclassDecl& c);
    void buildEnum(uint32_t index, const EnumDecl& e);
    // A type entry of `kind` with what every kind takes from its attributes; errors name it as
    // "<keyword> <name>".
    rt::tlb::TypeEntry startEntry(uint32_t kind, const char* keyword, const std::string& name, const Attrs& attrs,
                                  std::span<const AttrRule> rules, const Loc& loc);

    const IdlFile& file_;
    Diagnostics& diag_;
    Compiled out_;
    AttributeReader attrs_;
    TypeResolver types_;
    MemberBuilder members_;
    std::vector<bool> built_;
};

}  // namespace idlc
