// The IDL compiler's entry: a parsed IDL file resolved against its imported libraries into a type
// library, checking every rule of the subset; also the lookups the header and shim writers need.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ast.hpp"
#include "autort/typelib_image.hpp"

namespace idlc {

struct ImportedLibrary {
    std::string file;  // as named by importlib
    std::string path;  // where it was found
    rt::tlb::Library lib;
};

// A type in one of the libraries involved: the compiled one or an imported one.
struct TypeHandle {
    const rt::tlb::Library* lib = nullptr;
    uint32_t index = 0;

    const rt::tlb::TypeEntry& entry() const { return lib->types[index]; }
};

struct Compiled {
    rt::tlb::Library lib;
    std::vector<ImportedLibrary> imports;  // parallel to lib.imports
    std::vector<std::string> cppQuotes;
    std::string sourceName;  // the IDL file's name without folders

    // The type a reference of `from` names; nullopt when it lives in a library that is not here.
    std::optional<TypeHandle> resolve(const rt::tlb::Library& from, uint32_t ref) const;
    // The base interface of an interface type, if any.
    std::optional<TypeHandle> base(TypeHandle t) const;
    // The ProgID-style source of errors raised through an interface: "<Library>.<Coclass>" for
    // the coclass that has it as its default interface, else "<Library>.<Interface>".
    std::string errorSource(uint32_t typeIndex) const;
};

// Returns nullopt after reporting every error to `diag`.
std::optional<Compiled> compile(const IdlFile& file, const std::string& idlPath,
                                const std::vector<std::string>& searchDirs, Diagnostics& diag);

bool isStandardInterface(const GUID& iid);  // IUnknown or IDispatch
bool sameGuid(const GUID& a, const GUID& b);
std::optional<GUID> parseGuid(const std::string& text);

}  // namespace idlc
