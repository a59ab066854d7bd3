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

TEST(LeadingNumber, NumbersBeyondTheRangeOfADoubleGiveInfinities) {
    EXPECT_EQ(leadingNumber("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(leadingNumber("-1e400"), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace nuva
