// The leading-number rule of numeric columns. Blanks, tabs and line feeds anywhere never change
// the value; a character that cannot continue a number ends it; a text that is a whole decimal
// number reads as the standard library's exact conversion of it; "&H" and "&O" integers of up to
// 64 bits read as the nearest double. A column's number is that Double, or a DECIMAL of the same
// value (which rounds to that Double) where the number has more than 15 digits.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "resultset/column_number.h"
#include "resultset/leading_number.h"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/resultset/column_values.h"

using fuzz::check;

namespace {

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') out += c;
    return out;
}

// The nearest double to a whole "&H..." or "&O..." text, when its integer fits in 64 bits.
std::optional<double> radixValue(const std::string& text) {
    if (text.size() < 3 || text[0] != '&') return std::nullopt;
    int base = (text[1] == 'H' || text[1] == 'h') ? 16 : (text[1] == 'O' || text[1] == 'o') ? 8 : 0;
    if (!base) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<double>(value);
}

// The value of a text that is one whole decimal number ("D" marks an exponent too).
std::optional<double> decimalValue(std::string text) {
    if (text.empty() || text[0] == '&') return std::nullopt;
    if (text[0] == '+') {
        if (text.size() > 1 && text[1] == '-') return std::nullopt;  // "+-1" is no number
        text.erase(0, 1);
    }
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'e';
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const double value = nuva::leadingNumber(text);
    check(!std::isnan(value), "a text read as NaN");

    const std::string bare = withoutBlanks(text);
    check(same(nuva::leadingNumber(bare), value), "blanks changed the value");
    check(same(nuva::leadingNumber(bare + '\x01'), value), "a character that ends the number changed it");

    if (auto exact = radixValue(bare)) check(same(value, *exact), "a hexadecimal or octal integer read as another double");
    if (auto exact = decimalValue(bare)) check(same(value, *exact), "a decimal number read differently");

    const nuva::ColumnNumber n = nuva::numberOfText(text);
    if (n.decimal) {
        const std::string digits = nuva::test::decimalText(n.exact);
        size_t count = 0;
        for (char c : bare) count += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
        check(count > 15, "a DECIMAL from a text of 15 digits or fewer: " + digits);
        check(same(std::strtod(digits.c_str(), nullptr), value), "a DECIMAL of another value: " + digits);
    } else if (!std::isnan(n.number) && !std::isinf(n.number)) {
        check(same(n.number, value), "a column's Double is not the leading number");
    }
    return 0;
}
