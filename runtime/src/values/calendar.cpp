/*
 * Converts between date doubles, whose whole part counts days from 1899-12-30 and whose fraction
 * is the time of day, and calendar fields. The calendar arithmetic itself is left to dayNumber and
 * civilDate; the code here splits off and rejoins the time, whose fraction counts forward from
 * midnight even when the day is negative.
 */
#include "values/calendar.hpp"

#include "autort/vardate.h"

#include <cmath>

namespace rt::detail {

bool isLeapYear(long year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// month must be 1 to 12, as it indexes the table unchecked.
int daysInMonth(long year, int month) noexcept {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return kDays[month - 1];
}

std::optional<CivilTime> civilTimeOf(double date, bool toMilliseconds) noexcept {
    if (!std::isfinite(date) || !isDateInRange(date)) return std::nullopt;
    const double whole = std::trunc(date);
    long days = long(whole);
    const double unitsPerDay = toMilliseconds ? 86400000.0 : 86400.0;
    // The sign belongs to the day alone: -1.25 gives day -1 and 21600 seconds, 06:00 on
    // 1899-12-29.
    long units = std::lround(std::fabs(date - whole) * unitsPerDay);
    if (units >= long(unitsPerDay)) {
        units -= long(unitsPerDay);
        days += date < 0 ? -1 : 1;
    }
    CivilTime t;
    civilDate(days, t.year, t.month, t.day);
    // Without toMilliseconds the value is a multiple of 1000, so millisecond comes out 0.
    const long ms = toMilliseconds ? units : units * 1000;
    t.hour = int(ms / 3600000);
    t.minute = int(ms / 60000 % 60);
    t.second = int(ms / 1000 % 60);
    t.millisecond = int(ms % 1000);
    // 1899-12-30 was a Saturday.
    t.dayOfWeek = int(((days % 7) + 7 + 6) % 7);
    t.dayOfYear = int(dayNumber(t.year, t.month, t.day) - dayNumber(t.year, 1, 1) + 1);
    return t;
}

// Day -1 at 06:00 gives -1 - 0.25 = -1.25, the form civilTimeOf takes apart.
double dateFromParts(int year, int month, int day, int hour, int minute, int second, int millisecond) noexcept {
    const double days = double(dayNumber(year, month, day));
    const double time = (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / 86400.0;
    // Before the epoch the time still counts forward from midnight, away from zero.
    return days >= 0 ? days + time : days - time;
}

}  // namespace rt::detail

LONG RtDaysFromCivil(LONG year, INT month, INT day) { return LONG(rt::dayNumber(year, month, day)); }

void RtCivilFromDays(LONG days, LONG* pYear, INT* pMonth, INT* pDay) {
    int year = 0, month = 0, day = 0;
    rt::civilDate(days, year, month, day);
    if (pYear) *pYear = year;
    if (pMonth) *pMonth = month;
    if (pDay) *pDay = day;
}
