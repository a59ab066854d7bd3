// Consistency rules of a decoded library, shared by the writer (which refuses to write a broken
// library) and the reader (which refuses to hand one out).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "autort/typelib_image.hpp"

namespace rt::tlb {

// The first broken rule, or nothing when the library is consistent.
std::optional<std::string> checkLibrary(const Library& library);

bool isValidUtf8(std::string_view text);

}  // namespace rt::tlb
