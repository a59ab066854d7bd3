// Text at the client boundary is UTF-16; the component's classes hold it as rt::String.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "autort/bstr.h"

namespace rt {

using String = std::u16string;
using StringView = std::u16string_view;

// Ill-formed input never fails: each bad sequence, and each unpaired surrogate, becomes U+FFFD.
AUTORT_API String fromUtf8(std::string_view text);
// The same into a buffer of at least text.size() code units (never more are written); the
// number written.
AUTORT_API size_t fromUtf8(std::string_view text, char16_t* out) noexcept;
AUTORT_API std::string toUtf8(StringView text);

// Upper case as the platform's case-insensitive comparisons see it (simple, locale-independent
// case mapping of the Basic Multilingual Plane).
AUTORT_API String toUpper(StringView text);
AUTORT_API char16_t toUpper(char16_t c) noexcept;
AUTORT_API bool equalsNoCase(StringView a, StringView b);

// The text without the characters before and after it for which isBlank holds: each reader of
// text says what its blanks are.
template <class IsBlank>
constexpr StringView trimBlanks(StringView text, IsBlank isBlank) noexcept {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A real number as the platform writes it in the invariant form (period, no digit grouping): at
// most significantDigits significant digits (15 for a Double, 7 for a Single), no trailing zeros,
// positional unless the exponent is below -4 or reaches significantDigits, then d.dddE+XX with
// at least two exponent digits; "0" for a zero of either sign, "NaN", "Infinity", "-Infinity".
AUTORT_API std::string realText(double value, int significantDigits);

// Owns one BSTR; null is the empty string.
class AUTORT_API Bstr {
public:
    Bstr() = default;
    explicit Bstr(StringView text);
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : b_(other.detach()) {}
    Bstr& operator=(Bstr&& other) noexcept;
    ~Bstr() { SysFreeString(b_); }

    static Bstr attach(BSTR b) noexcept;
    BSTR get() const noexcept { return b_; }
    BSTR* put() noexcept;  // frees the current string first
    BSTR detach() noexcept;
    String str() const;

private:
    BSTR b_ = nullptr;
};

// A new BSTR copy of the text (throws on allocation failure); the caller owns it.
AUTORT_API BSTR allocBstr(StringView text);
// A new BSTR of UTF-8 text, decoded as fromUtf8 decodes it, straight into the string.
AUTORT_API BSTR allocBstrFromUtf8(std::string_view text);
AUTORT_API String fromBstr(BSTR b);

}  // namespace rt
