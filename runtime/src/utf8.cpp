/*
 * Converts text between UTF-8 and UTF-16, one code point at a time and with no shared state.
 * fromUtf8 picks a sequence length and bounds from the lead byte, checks the continuation bytes
 * and passes the result to appendCodePoint; toUtf8 joins surrogate pairs and passes the result to
 * appendUtf8. The two append helpers check nothing, so both loops must replace surrogates and
 * out-of-range values before calling them.
 */
#include <new>

#include "autort/string.hpp"

// UTF-8 <-> UTF-16. Malformed input never fails: each ill-formed sequence (stray or truncated
// bytes, overlong forms, encoded surrogates, values above U+10FFFF) becomes one U+FFFD, and so
// does an unpaired surrogate on the way out.
namespace rt {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendCodePoint(String& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
    } else {
        // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give D83D and the low ten, 0x200,
        // give DE00.
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
}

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

}  // namespace

String fromUtf8(std::string_view text) {
    String out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        auto b = uint8_t(text[i]);
        if (b < 0x80) {
            out.push_back(char16_t(b));
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        // Bounds of the first continuation byte keep out overlongs, surrogates and > U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would exceed
        // U+10FFFF, so they join stray continuation bytes in the last branch.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        // For E2 82 41 the loop accepts 82 and stops at 41 with j on it, so the output is U+FFFD
        // followed by 'A'.
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            auto c = uint8_t(text[j]);
            uint8_t min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
            if (c < min || c > max) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok)
            appendCodePoint(out, cp);
        else
            out.push_back(kReplacement);
        i = j;  // a bad byte that ended the sequence starts the next one
    }
    return out;
}

std::string toUtf8(StringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate at the very end, or one without a low surrogate after it, falls through
        // to the replacement branch.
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
