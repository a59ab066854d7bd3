// IEnumVARIANT over a copy of a list of values: what _NewEnum hands out.
#pragma once

#include <vector>

#include "autort/enumvariant.h"
#include "autort/variant.hpp"

namespace rt::detail {

ComPtr<IEnumVARIANT> makeVariantEnum(std::vector<Variant> items);

}  // namespace rt::detail
