#include "resultset/leading_number.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace nuva {

namespace {

bool skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text while stepping over the skipped characters.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    char peek() {
        while (pos_ < text_.size() && skipped(text_[pos_])) ++pos_;
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    void next() { ++pos_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

int digitValue(char c, int base) {
    int v = -1;
    if (isDigit(c)) v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

// Hexadecimal and octal digits are gathered exactly and rounded once: the top 64 bits are kept,
// with every bit shifted out below them folded into the lowest one, which lies below a double's
// rounding position and so decides ties the way the exact value would.
double radixInteger(Reader& in, int base) {
    const int bits = base == 16 ? 4 : 3;
    uint64_t top = 0;
    int shifted = 0;  // bits dropped below `top`; past a double's range the value is infinite anyway
    bool sticky = false;
    for (int d; (d = digitValue(in.peek(), base)) >= 0; in.next()) {
        unsigned __int128 wide = (static_cast<unsigned __int128>(top) << bits) | unsigned(d);
        while (wide >> 64) {
            sticky |= (wide & 1) != 0;
            wide >>= 1;
            if (shifted < 2048) ++shifted;
        }
        top = static_cast<uint64_t>(wide);
    }
    if (sticky) top |= 1;
    return std::ldexp(static_cast<double>(top), shifted);
}

// strtod in the C locale, so that the host's LC_NUMERIC never changes the decimal separator.
double parseDecimal(const std::string& canonical) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(canonical.c_str(), nullptr, cLocale);
}

}  // namespace

double leadingNumber(std::string_view text) noexcept {
    try {
        Reader in(text);
        if (in.peek() == '&') {
            in.next();
            const char kind = in.peek();
            if (kind == 'H' || kind == 'h') return in.next(), radixInteger(in, 16);
            if (kind == 'O' || kind == 'o') return in.next(), radixInteger(in, 8);
            return 0;
        }

        std::string canonical;
        if (in.peek() == '+' || in.peek() == '-') {
            canonical += in.peek();
            in.next();
        }
        bool digits = false;
        bool period = false;
        for (char c; (c = in.peek()) != '\0'; in.next()) {
            if (isDigit(c)) digits = true;
            else if (c == '.' && !period) period = true;
            else break;
            canonical += c;
        }
        if (!digits) return 0;

        const char e = in.peek();
        if (e == 'E' || e == 'e' || e == 'D' || e == 'd') {
            in.next();
            std::string exponent = "e";
            if (in.peek() == '+' || in.peek() == '-') {
                exponent += in.peek();
                in.next();
            }
            bool exponentDigits = false;
            for (; isDigit(in.peek()); in.next()) {
                exponent += in.peek();
                exponentDigits = true;
            }
            if (exponentDigits) canonical += exponent;
        }
        return parseDecimal(canonical);
    } catch (...) {
        // Only an allocation can fail here; a value that cannot be read reads as 0.
        return 0;
    }
}

}  // namespace nuva
