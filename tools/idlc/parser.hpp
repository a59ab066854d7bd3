// IDL text to the parsed form (ast.hpp). Constant expressions (id(...), enum values, default
// values) are evaluated here.
#pragma once

#include <string>

#include "ast.hpp"

namespace idlc {

// Throws SyntaxError at the first error.
IdlFile parse(const std::string& source, const std::string& fileName);

}  // namespace idlc
