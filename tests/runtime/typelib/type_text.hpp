// Type descriptions as IDL-like text, for comparing what a type library says with a table.
#pragma once

#include <string>

#include "autort/oleauto.h"

std::string typeText(ITypeInfo* owner, const TYPEDESC& t);
std::string nameOf(ITypeInfo* info);
std::string u8(BSTR b);
