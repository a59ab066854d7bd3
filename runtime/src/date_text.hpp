// DATE (days since 1899-12-30, the fraction the time of day) and its en-US text.
#pragma once

#include <optional>
#include <string>

#include "autort/string.hpp"

namespace rt::detail {

// The range of dates that have a calendar form: 1/1/100 to 12/31/9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDateExclusive = 2958466.0;

inline bool isDateInRange(double d) noexcept { return d >= kMinDate && d < kMaxDateExclusive; }

// "M/D/YYYY h:mm:ss AM"; the time is left out at midnight, the date on day 0 (12/30/1899).
// nullopt outside the calendar range.
std::optional<std::string> dateText(double date);

// Reads en-US date and time text: M/D/Y (or M-D-Y), Y-M-D, month names ("Jan 5, 2020",
// "5 January 2020"), a time h:mm[:ss] with optional AM/PM, or "3 PM"; date, time, or both.
// Two-digit years 00-29 are 2000-2029, 30-99 are 1930-1999.
std::optional<double> parseDate(StringView text);

// Civil date and time of day <-> DATE.
double dateFromParts(int year, int month, int day, int hour, int minute, int second);

}  // namespace rt::detail
