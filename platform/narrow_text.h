// Text handed to the driver manager and the host: the narrow code page is UTF-8 unless the host set
// an LC_CTYPE locale with another codeset. Conversion never transliterates: a character that the
// code page cannot hold becomes "?". Bytes that are no text of the code page read back as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "autort/string.hpp"

namespace nuva::platform {

// The codeset of the calling thread's LC_CTYPE locale, or "UTF-8" where the process never chose one
// (the C and POSIX locales).
std::string narrowCodeset();

std::string toNarrow(rt::StringView text);
rt::String fromNarrow(std::string_view bytes);

// The same for a named codeset (an iconv name such as "ISO-8859-1").
std::string toNarrow(rt::StringView text, std::string_view codeset);
rt::String fromNarrow(std::string_view bytes, std::string_view codeset);

// The text of a fixed buffer up to its first NUL (the whole buffer when it has none).
std::string_view untilNul(const char* buffer, size_t size) noexcept;

}  // namespace nuva::platform
