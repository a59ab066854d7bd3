// Type descriptions and values as IDL spells them.
#pragma once

#include <string>

#include "autort/oleauto.h"

namespace tlbdump {

// The IDL spelling of a type; a user-defined type by its name (resolved through owner).
std::string typeName(ITypeInfo* owner, const TYPEDESC& t);
// A default or constant value as an IDL literal.
std::string literal(const VARIANT& v);
std::string quoted(const std::string& text);
std::string utf8(BSTR b);

}  // namespace tlbdump
