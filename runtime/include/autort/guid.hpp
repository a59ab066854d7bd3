// GUIDs as text, in the braced form that registry keys and StringFromGUID2 use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "autort/types.h"

namespace rt {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in upper case.
std::string guidToString(const GUID& guid);
std::u16string guidToU16String(const GUID& guid);

// The braced form, hex digits in either case; nullopt for anything else.
std::optional<GUID> guidFromString(std::string_view text);
std::optional<GUID> guidFromString(std::u16string_view text);

}  // namespace rt
