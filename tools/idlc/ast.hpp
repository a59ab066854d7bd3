// The parsed IDL, before names are resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.hpp"

namespace idlc {

// The argument of an attribute: uuid(...) text, a string, a number or a version.
struct AttrArg {
    enum Kind { Uuid, String, Integer, Real } kind = Integer;
    std::string text;  // the uuid or string contents, or the number as written
    int64_t integer = 0;
    double real = 0;
    Loc loc;
};

struct Attr {
    std::string name;
    std::vector<AttrArg> args;
    Loc loc;
};

struct Attrs {
    std::vector<Attr> list;

    const Attr* find(const std::string& name) const {
        for (const Attr& a : list)
            if (a.name == name) return &a;
        return nullptr;
    }
    bool has(const std::string& name) const { return find(name) != nullptr; }
};

// A type as written: a base name (or SAFEARRAY of an element type) and pointer levels.
struct TypeExpr {
    std::string base;  // "long", "unsigned long", "BSTR", an interface or enum name...
    std::vector<TypeExpr> element;  // SAFEARRAY(element): one entry
    int pointers = 0;
    Loc loc;
};

struct ParamDecl {
    Attrs attrs;
    TypeExpr type;
    std::string name;  // may be empty
    Loc loc;
};

struct MethodDecl {
    Attrs attrs;
    TypeExpr result;
    std::string name;
    std::vector<ParamDecl> params;
    Loc loc;
};

struct PropertyDecl {
    Attrs attrs;
    TypeExpr type;
    std::string name;
    Loc loc;
};

struct InterfaceDecl {
    bool dispinterface = false;
    Attrs attrs;
    std::string name;
    std::string base;  // empty: none
    Loc baseLoc;
    std::vector<PropertyDecl> properties;  // dispinterface only
    std::vector<MethodDecl> methods;
    Loc loc;
};

struct CoclassMember {
    Attrs attrs;
    std::string name;
    Loc loc;
};

struct CoclassDecl {
    Attrs attrs;
    std::string name;
    std::vector<CoclassMember> members;
    Loc loc;
};

struct Enumerator {
    Attrs attrs;
    std::string name;
    int64_t value = 0;
    Loc loc;
};

struct EnumDecl {
    Attrs attrs;
    std::string name;
    std::vector<Enumerator> values;
    Loc loc;
};

struct Definition {
    enum Kind { Interface, Coclass, Enum } kind = Interface;
    InterfaceDecl iface;
    CoclassDecl coclass;
    EnumDecl enumeration;

    const std::string& name() const {
        return kind == Interface ? iface.name : kind == Coclass ? coclass.name : enumeration.name;
    }
    const Loc& loc() const {
        return kind == Interface ? iface.loc : kind == Coclass ? coclass.loc : enumeration.loc;
    }
};

struct ImportLib {
    std::string file;
    Loc loc;
};

struct LibraryDecl {
    Attrs attrs;
    std::string name;
    std::vector<ImportLib> imports;
    std::vector<Definition> definitions;  // in source order, top-level ones first
    Loc loc;
};

struct IdlFile {
    std::optional<LibraryDecl> library;
    std::vector<Definition> topLevel;  // definitions outside the library block
    std::vector<std::string> cppQuotes;  // copied into the header
    Loc loc;
};

}  // namespace idlc
