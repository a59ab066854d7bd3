// A piece of text repeated, for long names and values in tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuva::test {

inline std::string repeated(std::string_view piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace nuva::test
