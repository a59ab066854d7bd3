// Consistency rules of a decoded library, shared by the writer (which refuses to write a broken
// library) and the reader (which refuses to hand one out).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "autort/typelib_image.hpp"

namespace rt::tlb {

inline constexpr uint32_t kMaxTypeDepth = 16;

// The first broken rule, or nothing when the library is consistent.
std::optional<std::string> checkLibrary(const Library& library);

// The first type whose chain of base types comes back to itself, through this library's own
// types or through an import that names this library itself; nothing when every chain ends.
// Asks for a library that checkLibrary accepts.
std::optional<std::string> baseLoop(const Library& library);

bool isValidUtf8(std::string_view text);

}  // namespace rt::tlb
