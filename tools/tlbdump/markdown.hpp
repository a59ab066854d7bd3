// A type library as a Markdown member reference: its classes, interfaces with one table row per
// member (kind, member id, parameters, result, help string) and enumerations, in library order.
#pragma once

#include <string>

#include "autort/oleauto.h"

namespace tlbdump {

std::string markdownReference(ITypeLib* lib);

}  // namespace tlbdump
