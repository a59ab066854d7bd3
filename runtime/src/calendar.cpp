/*
 * Converts between DATEs and calendar parts. Both directions go through a day count from
 * 1970-01-01, which kEpoch shifts to a DATE's day 0. civilTimeOf splits a DATE into date, time,
 * weekday and day of the year, and dateFromParts joins parts again. Parts are not checked here, so
 * callers must pass a real month.
 */
#include "calendar.hpp"

#include <cmath>

namespace rt::detail {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (the well-known era arithmetic).
long daysFromCivil(long y, unsigned m, unsigned d) noexcept {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since March 1. The 153/5 pattern yields the uneven month lengths: April gives (153 + 2)
    // / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

void civilFromDays(long z, int& year, int& month, int& day) noexcept {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2));
}

// Comes to -25569, so 1970-01-01 is day 25569 of a DATE.
const long kEpoch = daysFromCivil(1899, 12, 30);

}  // namespace

// 1900 is not a leap year, 2000 is.
bool isLeapYear(long year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(long year, int month) noexcept {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    // A month outside 1..12 would read beyond the table.
    return kDays[month - 1];
}

long dayNumber(long year, int month, int day) noexcept { return daysFromCivil(year, unsigned(month), unsigned(day)) - kEpoch; }

void civilDate(long dayNumber, int& year, int& month, int& day) noexcept { civilFromDays(dayNumber + kEpoch, year, month, day); }

std::optional<CivilTime> civilTimeOf(double date, bool toMilliseconds) noexcept {
    if (!std::isfinite(date) || !isDateInRange(date)) return std::nullopt;
    const double whole = std::trunc(date);
    long days = long(whole);
    const double unitsPerDay = toMilliseconds ? 86400000.0 : 86400.0;
    // The fraction's size counts, not its sign: -1.25 gives 0.25, or 21600 seconds, 06:00.
    // Rounding absorbs the inexact binary fraction.
    long units = std::lround(std::fabs(date - whole) * unitsPerDay);
    if (units >= long(unitsPerDay)) {
        units -= long(unitsPerDay);
        days += date < 0 ? -1 : 1;
    }
    CivilTime t;
    civilDate(days, t.year, t.month, t.day);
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

double dateFromParts(int year, int month, int day, int hour, int minute, int second, int millisecond) noexcept {
    const double days = double(dayNumber(year, month, day));
    const double time = (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / 86400.0;
    // Before the epoch the time still counts forward from midnight, away from zero.
    return days >= 0 ? days + time : days - time;
}

}  // namespace rt::detail
