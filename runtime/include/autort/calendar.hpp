// The runtime's one calendar: the proleptic Gregorian calendar of Automation dates, whose day 0
// is 1899-12-30. Inline for C++ code; C code, and a binding that keeps to the C ABI, has the same
// as RtDaysFromCivil and RtCivilFromDays (autort/vardate.h).
#pragma once

namespace rt {

namespace calendar_detail {

// Days from 1970-01-01 of a civil date, and back (the well-known era arithmetic, any year).
constexpr long daysFromCivil(long y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

constexpr void civilFromDays(long z, int& year, int& month, int& day) noexcept {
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

constexpr long kEpoch = daysFromCivil(1899, 12, 30);

}  // namespace calendar_detail

// Days from 1899-12-30 of a civil date (a month 1..12 and a day of that month), and back.
constexpr long dayNumber(long year, int month, int day) noexcept {
    return calendar_detail::daysFromCivil(year, unsigned(month), unsigned(day)) - calendar_detail::kEpoch;
}
constexpr void civilDate(long dayNumber, int& year, int& month, int& day) noexcept {
    calendar_detail::civilFromDays(dayNumber + calendar_detail::kEpoch, year, month, day);
}

}  // namespace rt
