// DATE values as text, in a locale's short date and time forms, and the text forms of dates and
// times that VarDateFromStr reads.
#pragma once

#include <optional>

#include "autort/string.hpp"
#include "values/calendar.hpp"
#include "values/locale_data.hpp"

namespace rt::detail {

// The locale's short date (en-US "1/2/1970", de-DE "02.01.1970", ja-JP "1970/01/02") and time
// ("1:02:03 PM", "13:02:03"); the time is left out at midnight, the date on day 0 (12/30/1899).
// nullopt outside the calendar range.
std::optional<String> dateText(double date, const LocaleData& locale);

// The parts of dateText: the short date, the time (with or without seconds), and the long date
// ("Friday, January 2, 1970"; "vendredi 2 janvier 1970"; "1970 January 2" where the year comes
// first).
String shortDateText(const CivilTime& t, const LocaleData& locale);
String timeText(const CivilTime& t, const LocaleData& locale, bool seconds);
String longDateText(const CivilTime& t, const LocaleData& locale);

// A date, a time, or both, in either order:
// - a time: h:mm[:ss] with an optional AM/PM (the locale's words, or AM, PM, A, P), or "3 PM";
//   12 AM is midnight, an hour past 12 keeps its value whatever the AM/PM says;
// - a date of numbers separated by /, -, . or blanks, read in the locale's order (day and month
//   swap when the month would be past 12), a first number of three or more digits starting
//   year-month-day; two numbers are a day and month of the current year (or a month and a year
//   when the second cannot be a day);
// - a date with a month name (the locale's or English, full or abbreviated) and one or two
//   numbers, in any order: "Jan 5, 2020", "5 January 2020", "2/Jan/1970", "Jan 2" (the current
//   year), "Jan 35" (a number past 31 is the year: January 1935);
// - a day name, and commas, anywhere: ignored.
// Two-digit years 00-29 are 2000-2029, 30-99 are 1930-1999.
std::optional<double> parseDate(StringView text, const LocaleData& locale);

// A non-negative number with at least `width` digits (zeros in front).
void appendPadded(String& out, long value, int width);

// The year of today's date in local time.
int currentYear() noexcept;

}  // namespace rt::detail
