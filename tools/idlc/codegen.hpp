// The C and C++ text writers: the ABI header with its definitions file, and the shim templates.
#pragma once

#include <string>

#include "compile.hpp"

namespace idlc {

struct HeaderNames {
    std::string header;  // how the definitions file and the shims include the header
};

std::string writeHeader(const Compiled& c);
std::string writeDefinitions(const Compiled& c, const HeaderNames& names);
// Throws std::runtime_error for a member whose types have no natural C++ form.
std::string writeShims(const Compiled& c, const HeaderNames& names);

// Shared by the writers.
std::string cType(const rt::tlb::Library& lib, uint32_t typeDesc);
std::string abiMemberName(const rt::tlb::Func& f);
std::string cIdentifier(const std::string& name);  // a name that is a C/C++ keyword gets "_"
std::string guidInitializer(const GUID& g);
std::string guidConstantName(const rt::tlb::TypeEntry& t);  // IID_x, DIID_x, CLSID_x; empty for enums
// The parameter list of an interface member as C or C++ declares it, without the This pointer.
std::string paramList(const rt::tlb::Library& lib, const rt::tlb::Func& f);
std::string includeForImport(const std::string& importFile);
std::string paramName(const rt::tlb::Param& p, size_t index);  // "p<n>" for an unnamed one

}  // namespace idlc
