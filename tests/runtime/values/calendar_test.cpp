// The runtime's calendar as its clients reach it (RtDaysFromCivil, RtCivilFromDays): the days of
// a DATE's calendar, from year 1 to 9999 and a little beyond.
#include <gtest/gtest.h>

#include "autort/vardate.h"

namespace {

// Day 0 is 1899-12-30, and earlier dates count downwards. The pairs around the end of February
// show the leap rule: 1900 goes from 60 on the 28th straight to 61 on 1 March, while 2000 has a
// 29th at 36585. The outer rows step just past years 1 and 9999.
TEST(Calendar, KnownDaysAndBack) {
    const struct {
        LONG year;
        INT month, day;
        LONG days;
    } cases[] = {
        {1899, 12, 30, 0},        {1899, 12, 29, -1},      {1900, 1, 1, 2},         {1900, 2, 28, 60},
        {1900, 3, 1, 61},         {2000, 2, 29, 36585},    {2000, 3, 1, 36586},     {1970, 1, 1, 25569},
        {100, 1, 1, -657434},     {9999, 12, 31, 2958465}, {1, 1, 1, -693593},      {1600, 2, 29, -109512},
        {10000, 1, 1, 2958466},   {0, 12, 31, -693594},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(RtDaysFromCivil(c.year, c.month, c.day), c.days);
        LONG year = 0;
        INT month = 0, day = 0;
        RtCivilFromDays(c.days, &year, &month, &day);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
}

// Every day of the years 1 to 9999 follows the one before it.
TEST(Calendar, EveryDayFollowsTheOneBefore) {
    LONG year = 0;
    INT month = 0, day = 0;
    // Seeds the comparison with the day before the first one, 31 December of year 0, so the loop
    // needs no special first step.
    RtCivilFromDays(RtDaysFromCivil(1, 1, 1) - 1, &year, &month, &day);
    EXPECT_EQ(year, 0);
    const LONG last = RtDaysFromCivil(9999, 12, 31);
    for (LONG days = RtDaysFromCivil(1, 1, 1); days <= last; ++days) {
        LONG y = 0;
        INT m = 0, d = 0;
        RtCivilFromDays(days, &y, &m, &d);
        // A valid successor is the next day of the same month, the first of the next month, or 1
        // January after 31 December.
        const bool next = (y == year && m == month && d == day + 1) || (y == year && m == month + 1 && d == 1) ||
                          (y == year + 1 && m == 1 && d == 1 && month == 12 && day == 31);
        // ASSERT rather than EXPECT: the loop covers 3,652,059 days, and one error could otherwise
        // repeat for each day after it.
        ASSERT_TRUE(next) << days << ": " << y << "-" << m << "-" << d << " after " << year << "-" << month << "-" << day;
        ASSERT_EQ(RtDaysFromCivil(y, m, d), days);
        year = y, month = m, day = d;
    }
}

}  // namespace
