// FLTK counts text positions in bytes of UTF-8; the toolkit interface counts UTF-16 units.
#pragma once

#include <string_view>

namespace nuva::ui::fltk {

// The byte offset of a UTF-16 index, clamped to the text.
int byteOffsetOf(std::string_view utf8, int utf16Index);
// The UTF-16 index of a byte offset, clamped to the text.
int utf16IndexOf(std::string_view utf8, int byteOffset);
// The number of characters (code points) before a byte offset.
int charactersBefore(std::string_view utf8, int byteOffset);
// The byte offset after the first n characters, clamped to the text.
int byteOffsetOfCharacter(std::string_view utf8, int characters);

}  // namespace nuva::ui::fltk
