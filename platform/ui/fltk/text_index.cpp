/*
 * Converts between byte offsets in UTF-8 text and counts of UTF-16 units or characters by walking
 * the text from its start, one sequence at a time. The conversions share one step function, so
 * they agree on where each character begins. Sequences are sized by their lead byte alone.
 */
#include "platform/ui/fltk/text_index.h"

namespace nuva::ui::fltk {

namespace {

// The length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Needs at < utf8.size(). A sequence cut off by the end counts only the bytes left, so a walk
// never passes the end.
int clampedLength(std::string_view utf8, size_t at) {
    const size_t n = static_cast<size_t>(sequenceLength(static_cast<unsigned char>(utf8[at])));
    return static_cast<int>(n <= utf8.size() - at ? n : utf8.size() - at);
}

}  // namespace

// An index inside a surrogate pair moves past the whole character: with a 4-byte character after
// "a", index 2 gives offset 5.
int byteOffsetOf(std::string_view utf8, int utf16Index) {
    size_t at = 0;
    int units = 0;
    while (at < utf8.size() && units < utf16Index) {
        const int n = clampedLength(utf8, at);
        units += n == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
        at += static_cast<size_t>(n);
    }
    return static_cast<int>(at);
}

int utf16IndexOf(std::string_view utf8, int byteOffset) {
    size_t at = 0;
    int units = 0;
    while (at < utf8.size() && static_cast<int>(at) < byteOffset) {
        const int n = clampedLength(utf8, at);
        units += n == 4 ? 2 : 1;
        at += static_cast<size_t>(n);
    }
    return units;
}

int charactersBefore(std::string_view utf8, int byteOffset) {
    size_t at = 0;
    int characters = 0;
    while (at < utf8.size() && static_cast<int>(at) < byteOffset) {
        at += static_cast<size_t>(clampedLength(utf8, at));
        ++characters;
    }
    return characters;
}

int byteOffsetOfCharacter(std::string_view utf8, int characters) {
    size_t at = 0;
    for (int i = 0; i < characters && at < utf8.size(); ++i) at += static_cast<size_t>(clampedLength(utf8, at));
    return static_cast<int>(at);
}

}  // namespace nuva::ui::fltk
