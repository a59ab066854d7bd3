#include "resultset/leading_number.h"

#include <cmath>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace nuva
