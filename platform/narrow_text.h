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

// One code page as it was looked up, for text that must convert the same way from call to call
// without asking the locale each time (a connection takes the one of the moment it connects).
class CodePage {
public:
    // The calling thread's code page now (narrowCodeset()).
    static CodePage current();
    explicit CodePage(std::string codeset);

    const std::string& codeset() const noexcept { return codeset_; }
    bool utf8() const noexcept { return utf8_; }
    std::string toNarrow(rt::StringView text) const;
    // The same, telling whether fromNarrow of the result is sure to give the text again, so that
    // a caller who must hand back the text as converted can keep its own (UTF-8: unless a lone
    // surrogate became "?"; another code page is never sure).
    std::string toNarrow(rt::StringView text, bool& readsBack) const;
    rt::String fromNarrow(std::string_view bytes) const;
    // The same into the start of `units`, which grows as needed and never shrinks, so that a
    // buffer kept from one text to the next is allocated (and zeroed) only while it grows; the
    // number of code units written.
    size_t fromNarrow(std::string_view bytes, rt::String& units) const;

private:
    std::string codeset_;
    bool utf8_;
};

// The text of a fixed buffer up to its first NUL (the whole buffer when it has none).
std::string_view untilNul(const char* buffer, size_t size) noexcept;

}  // namespace nuva::platform
