/*
 * Converts text between UTF-16 and a narrow codeset. The free functions and CodePage share the
 * same routes: a codeset that isUtf8 accepts goes to the UTF-8 code, another one to the calling
 * thread's cached pair of iconv descriptors, and one that iconv cannot open falls back to UTF-8.
 * CodePage fixes its codeset when it is built, whereas the functions without a codeset argument
 * ask the locale on each call. Since iconv descriptors carry state from call to call, each
 * conversion resets its descriptor first.
 */
#include "platform/narrow_text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <iconv.h>
#include <utility>

namespace nuva::platform {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// The match is exact, so another spelling, such as Utf-8, goes through iconv instead. ASCII can
// share the UTF-8 path because its bytes mean the same there.
bool isUtf8(std::string_view codeset) {
    // The C and POSIX locales report ASCII: the state of a process that never set a locale.
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8" ||
           codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

// One code point in UTF-8; a lone surrogate (0xFFFFFFFF) is written as "?".
char* putUtf8(char* o, char32_t c) {
    // This test comes first because the marker would otherwise fall through to the four-byte form.
    // The caller provides the room: one to four bytes.
    if (c == 0xFFFFFFFF) {
        *o++ = '?';
    } else if (c < 0x80) {
        *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return o;
}

void appendUtf16(rt::String& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Splits the 20 bits left after the subtraction into two surrogates: U+1F600 leaves
        // 0xF600, giving 0xD800 + 0x3D = 0xD83D from the top bits and 0xDC00 + 0x200 = 0xDE00 from
        // the low ten.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Walks UTF-16 by code points; a lone surrogate comes out as 0xFFFFFFFF.
template <class F>
void forEachCodePoint(rt::StringView text, F&& f) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The bound on i + 1 keeps a high surrogate at the end of the text from reading past it.
        // An unpaired one consumes a single unit, so the unit after it is still seen by itself.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            f(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            f(char32_t(0xFFFFFFFF));
        } else {
            f(char32_t(u));
        }
    }
}

// Measured first, then written into a result of exactly that size. `exact` tells whether the
// result reads back as the text (it does unless a lone surrogate became "?").
std::string utf8FromUtf16(rt::StringView text, bool* exact = nullptr) {
    // Both passes must class each unit alike, because the second writes through a bare pointer
    // into a string that the first has sized. For example, 0x41, 0xE9 and the pair 0xD83D 0xDE00
    // measure 1 + 2 + 4 = 7 bytes.
    const size_t n = text.size();
    const auto pairAt = [&](size_t i) {
        return text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 &&
               text[i + 1] < 0xE000;
    };
    size_t length = 0;
    size_t lone = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            length += 1;
        } else if (u < 0x800) {
            length += 2;
        } else if (pairAt(i)) {
            length += 4;
            ++i;
        } else {
            length += u >= 0xD800 && u < 0xE000 ? 1 : 3;  // a lone surrogate becomes "?"
            lone += u >= 0xD800 && u < 0xE000;
        }
    }
    if (exact) *exact = lone == 0;
    std::string out(length, '\0');
    char* o = out.data();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
        } else if (pairAt(i)) {
            o = putUtf8(o, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else {
            o = putUtf8(o, u >= 0xD800 && u < 0xE000 ? char32_t(0xFFFFFFFF) : char32_t(u));
        }
    }
    return out;
}

// Naming the byte order matches char16_t as it lies in memory and keeps iconv from putting a byte
// order mark before the output.
const char* utf16Name() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

// One pair of converters per thread, kept for the last codeset used.
class Converters {
public:
    ~Converters() { close(); }

    bool open(std::string_view codeset) {
        if (codeset_ == codeset && toNarrow_ != invalid()) return true;
        close();
        codeset_ = std::string(codeset);
        toNarrow_ = iconv_open(codeset_.c_str(), utf16Name());
        fromNarrow_ = iconv_open(utf16Name(), codeset_.c_str());
        if (toNarrow_ == invalid() || fromNarrow_ == invalid()) {
            // Both directions are needed, so if one fails the other is closed too; the cleared
            // state makes the next call try again.
            close();
            return false;
        }
        return true;
    }
    iconv_t toNarrow() const { return toNarrow_; }
    iconv_t fromNarrow() const { return fromNarrow_; }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    void close() {
        if (toNarrow_ != invalid()) iconv_close(toNarrow_);
        if (fromNarrow_ != invalid()) iconv_close(fromNarrow_);
        toNarrow_ = fromNarrow_ = invalid();
        codeset_.clear();
    }

    std::string codeset_;
    iconv_t toNarrow_ = invalid();
    iconv_t fromNarrow_ = invalid();
};

// The reference is to the thread's single cache, so a later call with another codeset closes the
// descriptors behind it. The result of open is not passed on: callers test the descriptor for
// iconv_t(-1).
Converters& converters(std::string_view codeset) {
    thread_local Converters c;
    c.open(codeset);
    return c;
}

}  // namespace

std::string narrowCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset || isUtf8(codeset)) return "UTF-8";
    return codeset;
}

std::string toNarrow(rt::StringView text) { return toNarrow(text, narrowCodeset()); }

rt::String fromNarrow(std::string_view bytes) { return fromNarrow(bytes, narrowCodeset()); }

std::string toNarrow(rt::StringView text, std::string_view codeset) {
    if (isUtf8(codeset)) return utf8FromUtf16(text);
    Converters& c = converters(codeset);
    if (c.toNarrow() == reinterpret_cast<iconv_t>(-1)) return utf8FromUtf16(text);
    iconv(c.toNarrow(), nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(text.size());
    // One character at a time, so that each one either converts whole or becomes "?", and no
    // character can turn into a quote or a backslash (as some code pages' trail bytes would).
    forEachCodePoint(text, [&](char32_t cp) {
        if (cp == 0xFFFFFFFF) {
            out += '?';
            return;
        }
        rt::String unit;
        appendUtf16(unit, cp);
        char* in = reinterpret_cast<char*>(unit.data());
        size_t inLeft = unit.size() * sizeof(char16_t);
        char buffer[32];
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(c.toNarrow(), &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            out += '?';
            return;
        }
        const std::string_view bytes(buffer, o - buffer);
        // In Shift_JIS, for instance, U+8868 is 0x95 0x5C, whose second byte equals a backslash,
        // so that character becomes "?"; a real quote or backslash passes.
        if (cp != U'\'' && cp != U'\\' &&
            bytes.find_first_of(std::string_view("'\\", 2)) != std::string_view::npos) {
            out += '?';
            return;
        }
        out += bytes;
    });
    // A codeset with shift states may need closing bytes to return to its initial state; a call
    // without input writes them.
    char buffer[32];
    char* o = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(c.toNarrow(), nullptr, nullptr, &o, &outLeft) != size_t(-1)) out.append(buffer, o - buffer);
    return out;
}

rt::String fromNarrow(std::string_view bytes, std::string_view codeset) {
    if (isUtf8(codeset)) return rt::fromUtf8(bytes);
    Converters& c = converters(codeset);
    if (c.fromNarrow() == reinterpret_cast<iconv_t>(-1)) return rt::fromUtf8(bytes);
    iconv(c.fromNarrow(), nullptr, nullptr, nullptr, nullptr);
    rt::String out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t buffer[256];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(c.fromNarrow(), &in, &inLeft, &o, &outLeft);
        out.append(buffer, (reinterpret_cast<char16_t*>(o) - buffer));
        if (r != size_t(-1)) break;
        if (errno == E2BIG) continue;
        out += kReplacement;  // EILSEQ, or EINVAL for a sequence cut at the end
        if (errno == EINVAL) break;
        // Stepping over one byte moves the loop past the bad spot; without it iconv would stop at
        // the same byte forever.
        ++in;
        --inLeft;
    }
    return out;
}

CodePage CodePage::current() { return CodePage(narrowCodeset()); }

// utf8_ is computed from codeset_, not from the moved-from parameter, so codeset_ must stay
// declared before it.
CodePage::CodePage(std::string codeset) : codeset_(std::move(codeset)), utf8_(isUtf8(codeset_)) {}

std::string CodePage::toNarrow(rt::StringView text) const {
    return utf8_ ? utf8FromUtf16(text) : platform::toNarrow(text, codeset_);
}

std::string CodePage::toNarrow(rt::StringView text, bool& readsBack) const {
    readsBack = false;
    return utf8_ ? utf8FromUtf16(text, &readsBack) : platform::toNarrow(text, codeset_);
}

rt::String CodePage::fromNarrow(std::string_view bytes) const {
    return utf8_ ? rt::fromUtf8(bytes) : platform::fromNarrow(bytes, codeset_);
}

// Since units is never cut down to the text, whatever lies past the returned count is not part of
// it; the count alone marks the end.
size_t CodePage::fromNarrow(std::string_view bytes, rt::String& units) const {
    if (utf8_) {
        // UTF-8 never takes more code units than bytes.
        if (units.size() < bytes.size()) units.resize(bytes.size());
        return rt::fromUtf8(bytes, units.data());
    }
    const rt::String text = platform::fromNarrow(bytes, codeset_);
    if (units.size() < text.size()) units.resize(text.size());
    std::copy(text.begin(), text.end(), units.begin());
    return text.size();
}

// The view points into buffer, so it lasts no longer than buffer does.
std::string_view untilNul(const char* buffer, size_t size) noexcept {
    const void* nul = std::memchr(buffer, 0, size);
    return std::string_view(buffer, nul ? static_cast<const char*>(nul) - buffer : size);
}

}  // namespace nuva::platform
