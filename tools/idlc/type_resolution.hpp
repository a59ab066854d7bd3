// Names and types: what a name of the IDL stands for (a definition of this file, or a type of an
// imported library), and the type description the library interns for each type expression.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ast.hpp"
#include "compile.hpp"

namespace idlc {

inline constexpr GUID kIUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID kIDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class TypeResolver {
public:
    // Types are interned into out.lib; imports are looked up in searchDirs.
    TypeResolver(Compiled& out, std::vector<std::string> searchDirs, Diagnostics& diag)
        : out_(out), searchDirs_(std::move(searchDirs)), diag_(diag) {}

    // Reads an importlib'd library and adds it to the compiled one's imports.
    void loadImport(const ImportLib& imp);
    // The definitions of the file, in the order of the library's types; a name defined twice is
    // reported.
    void define(std::vector<const Definition*> definitions);
    const Definition& definition(uint32_t index) const { return *defs_[index]; }
    size_t definitions() const { return defs_.size(); }

    struct Found {
        uint32_t ref;
        TypeHandle handle;  // lib == &out.lib for local types (entry valid once built)
    };
    // A local name first, then the imports in order; an imported type gets its external reference.
    std::optional<Found> lookup(const std::string& name);
    // The kind of a found type; for a local type not yet built, from its definition.
    uint32_t kindOf(const Found& f) const;
    GUID guidOf(const Found& f) const;

    // The interned description of a type expression; nullopt after reporting why there is none.
    std::optional<uint32_t> typeDesc(const TypeExpr& t, const std::string& where);
    // A type that could not be resolved (and was reported) has no node: it reads as VT_EMPTY.
    const rt::tlb::TypeDesc& desc(uint32_t index) const;
    // The type a pointer parameter points at (itself when not a pointer).
    uint32_t pointee(uint32_t t) const { return desc(t).vt == VT_PTR ? desc(t).operand : t; }
    bool isVariant(uint32_t t) const { return desc(t).vt == VT_VARIANT; }
    bool isVariantArray(uint32_t t) const {
        return desc(t).vt == VT_SAFEARRAY && desc(desc(t).operand).vt == VT_VARIANT;
    }
    bool isEnum(uint32_t t) const;
    // Why a type cannot appear in an Automation interface; empty when it can.
    std::string automationProblem(uint32_t t) const;

    // The interface chain of a base (the base itself first), for slots and inheritance checks.
    struct BaseInfo {
        uint32_t ref = 0;
        uint16_t slots = 0;
        int depth = 0;  // 0: IUnknown
        bool fromDispatch = false;
        bool dual = false;
    };
    std::optional<BaseInfo> baseInfo(const InterfaceDecl& i, uint32_t self);

private:
    std::optional<TypeHandle> userType(uint32_t t) const;

    Compiled& out_;
    std::vector<std::string> searchDirs_;
    Diagnostics& diag_;
    std::vector<const Definition*> defs_;
    std::map<std::string, uint32_t> local_;
};

}  // namespace idlc
