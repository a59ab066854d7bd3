#include "resultset/leading_number.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nuva {
namespace {

struct Case {
    std::string text;
    double value;
};

TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
    const Case cases[] = {
        {"123", 123},
        {"-45.5", -45.5},
        {"1.5E+10", 1.5e10},
        {"12abc", 12},
        {"3,75", 3},
        {"abc", 0},
        {"", 0},
        // Blanks, tabs and line feeds are skipped anywhere, also inside the number.
        {"  42", 42},
        {"1 2 3", 123},
        {"\t-\n7", -7},
        {"1 . 5", 1.5},
        {"1.5 e 3", 1500},
        // A carriage return is no blank.
        {"\r5", 0},
        {"+8", 8},
        {"--5", 0},
        {"+-5", 0},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"-", 0},
        {"1.2.3", 1.2},
        // E or D, either case, optional sign; an exponent without digits is not read.
        {"2e3", 2000},
        {"2D3", 2000},
        {"2d-2", 0.02},
        {"2E+", 2},
        {"2e", 2},
        {"2ex", 2},
        {"2e3.5", 2000},
        // The period is the only decimal separator; a comma ends the number.
        {"1,000", 1},
        // Reading stops at a NUL.
        {std::string("7\0" "8", 3), 7},
        {"&HFF", 255},
        {"&hff", 255},
        {"&H 1 0", 16},
        {"&O17", 15},
        {"&o18", 1},
        {"&HG", 0},
        {"&H", 0},
        {"&X12", 0},
        {" &H10", 16},
        {"-&H10", 0},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1e-400", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leadingNumber(c.text), c.value) << "text: [" << c.text << "]";
    }
}

TEST(LeadingNumber, HexadecimalAndOctalIntegersAreRoundedOnce) {
    const Case cases[] = {
        {"&H1FFFFFFFFFFFFF", 9007199254740991.0},  // 53 bits: exact
        {"&H20000000000001", 9007199254740992.0},  // halfway: to even, down
        {"&H20000000000003", 9007199254740996.0},  // halfway: to even, up
        {"&HEEC318923464A47", 1.0752888761067956e+18},
        {"&HF5DD208CD17A544E", 1.7716352298327366e+19},
        {"&HFFFFFFFFFFFFFFFF", 1.8446744073709552e+19},
        // Beyond 64 bits: the digits past the top ones still decide the rounding.
        {"&H400000000000020000", 1.1805916207174113e+21},  // 2^70 + half an ulp: to even
        {"&H400000000000020001", 1.1805916207174116e+21},  // a little more than half: up
        {"&H26A8387D71E1518E9E", 7.130978511260957e+20},
        {"&H37C01F872F53A57A4DBA5AA", 1.0783711365388536e+27},
        {"&H 26A8 387D 71E1 518E 9E", 7.130978511260957e+20},
        {"&O71055077732565535137", 1.0284084048286665e+18},
        {"&O1122510352364417502370", 1.0712109301855324e+19},
        {"&O116462247077040020231532", 7.249413049423392e+20},
        {"&O512551047675530275616271447431", 7.995961829860045e+26},
        {"&H" + std::string(255, 'F'), 1.1235582092889474e+307},
        {"&H1" + std::string(256, '0'), std::numeric_limits<double>::infinity()},
        {"&O7" + std::string(100000, '7'), std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leadingNumber(c.text), c.value) << "text: [" << c.text.substr(0, 40) << "]";
    }
}

TEST(LeadingNumber, NumbersBeyondTheRangeOfADoubleGiveInfinities) {
    EXPECT_EQ(leadingNumber("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(leadingNumber("-1e400"), -std::numeric_limits<double>::infinity());
}

// The rule as its description reads, written without any of the shortcuts of the component:
// the skipped characters taken out first, the number gathered into a string, strtod in the C
// locale. Decimal numbers only.
double byTheRule(std::string_view text) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') t += c;
    std::string number;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) number += t[i++];
    bool digits = false, period = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digits = true;
        else if (t[i] == '.' && !period) period = true;
        else break;
        number += t[i];
    }
    if (!digits) return 0;
    if (i < t.size() && std::string_view("EeDd").find(t[i]) != std::string_view::npos) {
        std::string exponent = "e";
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) exponent += t[j++];
        const size_t first = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') exponent += t[j++];
        if (j > first) number += exponent;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(number.c_str(), nullptr, c);
}

// Bit for bit, so that -0 and 0 differ.
bool sameDouble(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

TEST(LeadingNumber, EveryTextReadsAsTheRuleReadsIt) {
    std::vector<std::string> texts = {
        "9007199254740992", "9007199254740993", "9007199254740995", "0.9007199254740993", "1234567890123456789",
        "12345678901234567890", "18446744073709551621", "1844674407370955162.1", "-18446744073709551616",
        "0.0000000000000000000001", "0.00000000000000000000001", "-0.0", "+0", "0e5", "-0e-5", "00000000000000000000001", "1" + std::string(400, '0'),
        "0." + std::string(400, '0') + "1", "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "9007199254740993", "9007199254740993.0000000001",
        "-9223372036854775808", "18446744073709551615", "0.1", "0.30000000000000004", "123456789.123456789e-5",
        "1e308", "1e309", "-1e309", "1e-324", "-1e-400", "1e99999999999999999999", "1e-99999999999999999999",
        "3.14159265358979323846264338327950288419716939937510", "1D5", "1d-5 ", " 1 5 ", "12 abc", "5 .5",
    };
    // Random texts over the characters that matter, the skipped ones among them.
    const std::string alphabet = "0123456789012345678901234567890123456789..++--eEdD \t\nx,";
    std::mt19937 random(20261224);
    for (int n = 0; n < 20000; ++n) {
        std::string t;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i) t += alphabet[random() % alphabet.size()];
        texts.push_back(t);
    }
    // Random numbers written the way drivers write them.
    for (int n = 0; n < 20000; ++n) {
        const double value = std::bit_cast<double>(uint64_t(random()) << 32 | random());
        if (!std::isfinite(value)) continue;
        char text[40];
        std::snprintf(text, sizeof text, n % 2 ? "%.17g" : "%.6g", value);
        texts.push_back(text);
    }
    // Integers and fixed-point numbers around the limits of exact arithmetic: 53 bits, 19 digits,
    // 22 digits after the period.
    for (int n = 0; n < 20000; ++n) {
        const uint64_t integer = (uint64_t(random()) << 32 | random()) >> (random() % 64);
        std::string digits = std::to_string(integer);
        const size_t fraction = random() % 25;
        if (fraction > 0) {
            if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
            digits.insert(digits.size() - fraction, ".");
        }
        texts.push_back((n % 3 == 0 ? "-" : "") + digits);
    }
    for (const std::string& t : texts) {
        ASSERT_TRUE(sameDouble(leadingNumber(t), byTheRule(t)))
            << "text: [" << t.substr(0, 60) << "] read " << leadingNumber(t) << ", the rule gives " << byTheRule(t);
    }
}

}  // namespace
}  // namespace nuva
