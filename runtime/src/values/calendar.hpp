// The proleptic Gregorian calendar of Automation dates: a DATE counts days from 1899-12-30, its
// fraction's magnitude is the time of day (before the epoch the time still counts forward from
// midnight: -1.25 is 1899-12-29 06:00).
#pragma once

#include <optional>

#include "autort/calendar.hpp"

namespace rt::detail {

// The range of dates that have a calendar form: 1/1/100 to 12/31/9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDateExclusive = 2958466.0;

inline bool isDateInRange(double d) noexcept { return d >= kMinDate && d < kMaxDateExclusive; }

bool isLeapYear(long year) noexcept;
int daysInMonth(long year, int month) noexcept;
// Days from the epoch 1899-12-30 of a civil date, and back: rt::dayNumber and rt::civilDate
// (autort/calendar.hpp).

struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek = 6;  // 0 Sunday .. 6 Saturday
    int dayOfYear = 364;  // 1 .. 366
};

// A DATE's civil date and time, the time rounded to the second (or to the millisecond); a time
// that rounds up to midnight moves to the next day. nullopt outside the calendar's range.
std::optional<CivilTime> civilTimeOf(double date, bool toMilliseconds = false) noexcept;

// The DATE of a civil date and time of day (the parts already valid).
double dateFromParts(int year, int month, int day, int hour, int minute, int second, int millisecond = 0) noexcept;

}  // namespace rt::detail
