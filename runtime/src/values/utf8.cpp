#include <cstdint>
#include <cstring>
#include <new>

#include "autort/string.hpp"

// UTF-8 <-> UTF-16. Malformed input never fails: each ill-formed sequence (stray or truncated
// bytes, overlong forms, encoded surrogates, values above U+10FFFF) becomes one U+FFFD, and so
// does an unpaired surrogate on the way out.
namespace rt {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Units16 = uint16_t __attribute__((vector_size(32)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Units8 = uint16_t __attribute__((vector_size(16)));

// As many bytes as a Bytes vector holds, all ASCII, widened into as many code units as one vector
// (the compiler's generic vectors: SSE2 here, NEON on ARM); false, writing nothing, when one of
// them is not ASCII.
template <class Bytes, class Units>
bool widenAscii(const unsigned char* p, char16_t* o) noexcept {
    uint64_t any = 0;
    for (size_t k = 0; k < sizeof(Bytes); k += 8) {
        uint64_t word;
        std::memcpy(&word, p + k, 8);
        any |= word;
    }
    if ((any & 0x8080808080808080u) != 0) return false;
    Bytes bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    const Units units = __builtin_convertvector(bytes, Units);
    std::memcpy(o, &units, sizeof units);
    return true;
}

}  // namespace

// Never more code units than bytes: the result is sized once and cut to what was written.
String fromUtf8(std::string_view text) {
    String out(text.size(), u'\0');
    out.resize(fromUtf8(text, out.data()));
    return out;
}

size_t fromUtf8(std::string_view text, char16_t* out) noexcept {
    char16_t* o = out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            // ASCII, the common case, goes sixteen bytes at a time while it lasts, then eight.
            while (i + 16 <= n && widenAscii<Bytes16, Units16>(p + i, o)) {
                o += 16;
                i += 16;
            }
            if (i + 8 <= n && widenAscii<Bytes8, Units8>(p + i, o)) {
                o += 8;
                i += 8;
            }
            while (i < n && p[i] < 0x80) *o++ = char16_t(p[i++]);
            continue;
        }
        size_t need;
        char32_t cp;
        // Bounds of the first continuation byte keep out overlongs, surrogates and > U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            *o++ = kReplacement;
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= need && i + k < n; ++k) {
            const unsigned char c = p[i + k];
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k <= need) {  // a bad byte that ended the sequence starts the next one
            *o++ = kReplacement;
            i += k;
            continue;
        }
        if (cp < 0x10000) {
            *o++ = char16_t(cp);
        } else {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        }
        i += need + 1;
    }
    return size_t(o - out);
}

std::string toUtf8(StringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace rt
