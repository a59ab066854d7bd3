// GUIDs as text, in the braced form that registry keys and StringFromGUID2 use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "autort/types.h"

namespace rt {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in upper case.
AUTORT_API std::string guidToString(const GUID& guid);
AUTORT_API std::u16string guidToU16String(const GUID& guid);

// The braced form, hex digits in either case; nullopt for anything else.
AUTORT_API std::optional<GUID> guidFromString(std::string_view text);
AUTORT_API std::optional<GUID> guidFromString(std::u16string_view text);

}  // namespace rt
