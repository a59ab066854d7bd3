/*
 * Converts GUIDs to and from their braced text form, in char and char16_t. One format and one
 * parse template do the work for both widths, and the rt functions and the two C entry points are
 * thin wrappers around them. Output has upper-case digits; input may use either case but must
 * otherwise have exactly the same layout.
 */
#include <cstring>

#include "autort/guid.hpp"

namespace {
constexpr size_t kGuidChars = 38;  // braces, 32 digits, 4 dashes

size_t olestrlen(const OLECHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace

namespace rt {
namespace {

template <class Char>
std::basic_string<Char> format(const GUID& g) {
    static const char digits[] = "0123456789ABCDEF";
    std::basic_string<Char> out;
    out.reserve(kGuidChars);
    // Highest digit first, padded with zeros: 0x1F in 4 nibbles gives 001F.
    auto hex = [&](uint64_t value, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i) out.push_back(Char(digits[(value >> (4 * i)) & 0xF]));
    };
    out.push_back(Char('{'));
    hex(g.Data1, 8);
    out.push_back(Char('-'));
    hex(g.Data2, 4);
    out.push_back(Char('-'));
    hex(g.Data3, 4);
    out.push_back(Char('-'));
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    out.push_back(Char('-'));
    for (int i = 2; i < 8; ++i) hex(g.Data4[i], 2);
    out.push_back(Char('}'));
    return out;
}

// The digit's value, or -1 for any other character.
int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

template <class Char>
std::optional<GUID> parse(std::basic_string_view<Char> s) {
    // With the length fixed here, the reads below need no bounds checks: they start at 1 and end
    // before the closing brace at 37.
    if (s.size() != kGuidChars || s.front() != Char('{') || s.back() != Char('}')) return std::nullopt;
    size_t pos = 1;
    auto field = [&](int nibbles, uint64_t& value) {
        value = 0;
        for (int i = 0; i < nibbles; ++i) {
            int v = hexValue(char32_t(s[pos++]));
            if (v < 0) return false;
            // Shifts in one digit at a time: "1F" gives 1, then 0x1F.
            value = (value << 4) | uint64_t(v);
        }
        return true;
    };
    auto dash = [&] { return s[pos++] == Char('-'); };
    GUID g{};
    uint64_t v = 0;
    if (!field(8, v)) return std::nullopt;
    g.Data1 = uint32_t(v);
    if (!dash() || !field(4, v)) return std::nullopt;
    g.Data2 = uint16_t(v);
    if (!dash() || !field(4, v)) return std::nullopt;
    g.Data3 = uint16_t(v);
    if (!dash()) return std::nullopt;
    for (int i = 0; i < 8; ++i) {
        // The last dash stands between the second and third bytes of Data4.
        if (i == 2 && !dash()) return std::nullopt;
        if (!field(2, v)) return std::nullopt;
        g.Data4[i] = uint8_t(v);
    }
    return g;
}

}  // namespace

std::string guidToString(const GUID& guid) { return format<char>(guid); }
std::u16string guidToU16String(const GUID& guid) { return format<char16_t>(guid); }
std::optional<GUID> guidFromString(std::string_view text) { return parse(text); }
std::optional<GUID> guidFromString(std::u16string_view text) { return parse(text); }

}  // namespace rt

extern "C" {

// Returns the characters written including the terminator, so 39, or 0 when the buffer is null or
// has room for fewer.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (!lpsz || cchMax < int(kGuidChars + 1)) return 0;
    std::u16string text = rt::guidToU16String(rguid);
    std::memcpy(lpsz, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    return int(text.size() + 1);
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
    if (!lpiid) return E_INVALIDARG;
    // A null string is not an error: it yields IID_NULL.
    if (!lpsz) {
        *lpiid = IID_NULL;
        return S_OK;
    }
    std::optional<GUID> g = rt::guidFromString(std::u16string_view(lpsz, olestrlen(lpsz)));
    // Malformed text leaves *lpiid as it was.
    if (!g) return E_INVALIDARG;
    *lpiid = *g;
    return S_OK;
}

}  // extern "C"
