/*
 * Turns text into DATE values and DATE values into text by a locale's conventions. For reading,
 * the text is cut into tokens, which a single pass sorts into one time of day, up to three numbers
 * and a month name; which number is the day, month or year is decided after the whole text has
 * been seen, from the locale's order, the digit counts and which candidate is a real date.
 * Unrecognised input gives nullopt rather than a partial result. For writing, the serial date is
 * first split into a CivilTime, from which the date and time forms are built separately and then
 * joined.
 */
#include "values/date_text.hpp"

#include <ctime>
#include <vector>

#include "values/number_text.hpp"

namespace rt::detail {

namespace {

// Tried next to the locale's own names, so English dates are read in any locale.
const char16_t* const kEnglishMonths[12] = {u"JANUARY", u"FEBRUARY", u"MARCH",     u"APRIL",   u"MAY",      u"JUNE",
                                            u"JULY",    u"AUGUST",   u"SEPTEMBER", u"OCTOBER", u"NOVEMBER", u"DECEMBER"};
const char16_t* const kEnglishDays[7] = {u"SUNDAY",   u"MONDAY", u"TUESDAY", u"WEDNESDAY",
                                         u"THURSDAY", u"FRIDAY", u"SATURDAY"};

// ---- reading -------------------------------------------------------------------------------

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isSpace(char16_t c) { return isBlank(c) || c == 0x202F || c == 0x3000; }
// The separators of dates: the usual ones, and those that CJK dates write after the year, month
// and day (年月日, 년월일).
bool isDateSeparator(char16_t c) {
    return c == u'/' || c == u'-' || c == u'.' || c == 0x5E74 || c == 0x6708 || c == 0x65E5 || c == 0xB144 ||
           c == 0xC6D4 || c == 0xC77C;
}
// Non-ASCII characters count as letters unless they are blanks or date separators, so accented and
// CJK names stay whole while a sign such as 年 still ends a word.
bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0x80 && !isSpace(c) && !isDateSeparator(c));
}

// The unit the reader works on. Blanks and commas leave no token, and a number keeps its digit
// count because "05" and "0005" are read differently as years.
struct Token {
    enum Kind { Number, Word, DateSep, TimeSep };
    explicit Token(Kind k) : kind(k) {}
    Kind kind;
    long value = 0;  // Number
    int width = 0;   // digits of a Number
    String word;     // Word: folded, without a trailing period
};

// One character of no known class refuses the whole text. Text of blanks and commas gives an empty
// list, which parseDate refuses.
std::optional<std::vector<Token>> tokenize(StringView s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (isSpace(c) || c == u',') {
            ++i;
        } else if (isDigit(c)) {
            Token t(Token::Number);
            for (; i < s.size() && isDigit(s[i]); ++i) {
                // Accumulation stops at nine digits, so the value fits even a 32-bit long; the
                // width goes on counting and longer numbers are refused below. Leading zeros count
                // too.
                if (t.width < 9) t.value = t.value * 10 + (s[i] - u'0');
                ++t.width;
            }
            if (t.width > 9) return std::nullopt;
            out.push_back(t);
        } else if (isWordChar(c)) {
            const size_t from = i;
            while (i < s.size() && isWordChar(s[i])) ++i;
            Token t(Token::Word);
            t.word = foldCase(s.substr(from, i - from));
            // Taken here, the period does not become a DateSep token.
            if (i < s.size() && s[i] == u'.') ++i;  // an abbreviation's period ("janv.", "Jan.")
            out.push_back(std::move(t));
        } else if (c == u':') {
            out.emplace_back(Token::TimeSep);
            ++i;
        } else if (isDateSeparator(c)) {
            out.emplace_back(Token::DateSep);
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Brings a locale's name to the form of a Word token, which has lost its trailing period, so that
// "janv." in the locale data equals the token of "janv".
String folded(const String& name) {
    String f = foldCase(name);
    while (!f.empty() && (f.back() == u'.' || isSpace(f.back()))) f.pop_back();
    return f;
}

// A full name, its abbreviation, or three or more of its first letters.
bool namesIt(const String& word, const String& full, const String& abbreviated) {
    if (word.empty()) return false;
    const String f = folded(full), a = folded(abbreviated);
    if (word == f || word == a) return true;
    // A prefix needs three letters, so "Sept" is September but "Ma" matches neither March nor May.
    return word.size() >= 3 && f.size() > word.size() && f.compare(0, word.size(), word) == 0;
}

// 1..12, or 0.
int monthNamed(const String& word, const LocaleData& locale) {
    // The first match wins, so a prefix shared by two months means the earlier one: with French
    // names "jui" fits both juin and juillet and gives 6.
    for (int m = 0; m < 12; ++m) {
        if (namesIt(word, locale.months[m], locale.monthsShort[m]) ||
            namesIt(word, locale.monthsAlone[m], locale.monthsAloneShort[m]) ||
            namesIt(word, kEnglishMonths[m], String(kEnglishMonths[m]).substr(0, 3)))
            return m + 1;
    }
    return 0;
}

bool isDayName(const String& word, const LocaleData& locale) {
    for (int k = 0; k < 7; ++k)
        if (namesIt(word, locale.days[k], locale.daysShort[k]) ||
            namesIt(word, kEnglishDays[k], String(kEnglishDays[k]).substr(0, 3)))
            return true;
    return false;
}

// 1 for AM, 2 for PM, 0 for another word.
int meridiemNamed(const String& word, const LocaleData& locale) {
    if (word == u"AM" || word == u"A" || word == folded(locale.am)) return 1;
    if (word == u"PM" || word == u"P" || word == folded(locale.pm)) return 2;
    return 0;
}

struct Number {
    long value;
    int width;
};

// True when the number cannot be a day, by its size or by its digit count: 32 and 005 qualify, 31
// does not.
bool yearLike(const Number& n) { return n.width >= 3 || n.value > 31; }

long fullYear(const Number& n) {
    // The digit count decides, not the value: "29" becomes 2029, while "0029" stays 29 and is then
    // refused by valid.
    if (n.width <= 2) return n.value < 30 ? 2000 + n.value : 1900 + n.value;
    return n.value;
}

struct Ymd {
    long year;
    long month;
    long day;
};

// The month is checked before daysInMonth is called with it, and the year limits match the range
// of dates that have a calendar form.
bool valid(const Ymd& d) {
    return d.year >= 100 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.year, int(d.month));
}

// The order of the candidates is the order of preference; a later one counts only when the earlier
// ones are not real dates.
std::optional<Ymd> firstValid(std::initializer_list<Ymd> tries) {
    for (const Ymd& d : tries)
        if (valid(d)) return d;
    return std::nullopt;
}

// Assigns roles to two or three bare numbers; one number alone is not a date.
std::optional<Ymd> dateOfNumbers(const std::vector<Number>& n, DateOrder order) {
    const long thisYear = currentYear();
    if (n.size() == 3) {
        const Number &a = n[0], &b = n[1], &c = n[2];
        if (a.width >= 3) return firstValid({{a.value, b.value, c.value}});
        const long y = fullYear(c);
        // In a year-first locale "20/1/2" is 2020-01-02. If that is no real date the last number
        // is tried as the year, and a last number that must be a year, as in "1/2/1970", skips
        // this branch.
        if (order == DateOrder::YearMonthDay && !yearLike(c))
            return firstValid({{fullYear(a), b.value, c.value}, {y, a.value, b.value}});
        // "2/13/2020" first gives month 13, which is invalid, so the swapped reading, 13 February,
        // is used.
        if (order == DateOrder::DayMonthYear) return firstValid({{y, b.value, a.value}, {y, a.value, b.value}});
        return firstValid({{y, a.value, b.value}, {y, b.value, a.value}});
    }
    if (n.size() == 2) {
        const Number &a = n[0], &b = n[1];
        // A month and a year without a day mean the first of the month: "1970/5" is 1 May 1970.
        if (order == DateOrder::YearMonthDay && yearLike(a)) return firstValid({{fullYear(a), b.value, 1}});
        if (yearLike(b)) return firstValid({{fullYear(b), a.value, 1}});
        if (order == DateOrder::DayMonthYear) return firstValid({{thisYear, b.value, a.value}, {thisYear, a.value, b.value}});
        // The current year takes part in the check, so "2/29" is refused in a year that is not a
        // leap year.
        return firstValid({{thisYear, a.value, b.value}, {thisYear, b.value, a.value}});
    }
    return std::nullopt;
}

// The month is already known, so the numbers can only be day and year. Their position relative to
// the name is not kept, just their own order.
std::optional<Ymd> dateWithMonthName(const std::vector<Number>& n, long month) {
    if (n.size() == 1) {
        const Number& a = n[0];
        if (!yearLike(a)) return firstValid({{currentYear(), month, a.value}});
        return firstValid({{fullYear(a), month, 1}});
    }
    if (n.size() == 2) {
        const Number &a = n[0], &b = n[1];
        // "1970 Jan 2" has its year first. Otherwise the second number is the year, even when both
        // are small: "Jan 5 20" is 5 January 2020.
        if (yearLike(a) && !yearLike(b)) return firstValid({{fullYear(a), month, b.value}});
        return firstValid({{fullYear(b), month, a.value}});
    }
    // A month name without a number is not a date, nor is one with three numbers.
    return std::nullopt;
}

// Walks the tokens once and collects their parts in its fields; run then combines them. The reader
// holds a reference to the locale, which must outlive it, and its fields are not reset, so one
// object serves one text.
class DateReader {
public:
    DateReader(std::vector<Token> t, const LocaleData& locale) : t_(std::move(t)), locale_(locale) {}

    std::optional<double> run() {
        while (pos_ < t_.size()) {
            // The time is tried first, because a number that starts a time would otherwise be
            // stored as a day, month or year. A failed readTime leaves the position alone, and
            // each success moves it forward, so the loop ends.
            if (!readTime() && !readDatePart()) return std::nullopt;
        }
        // Day names and separators alone carry no date.
        if (numbers_.empty() && !month_ && !haveTime_) return std::nullopt;
        // A time without a date falls on day 0, so "6:00" gives 0.25.
        Ymd day{1899, 12, 30};
        if (!numbers_.empty() || month_) {
            auto d = month_ ? dateWithMonthName(numbers_, month_) : dateOfNumbers(numbers_, locale_.order);
            if (!d) return std::nullopt;
            day = *d;
        }
        return dateFromParts(int(day.year), int(day.month), int(day.day), hour_, minute_, second_);
    }

private:
    bool isKind(size_t k, Token::Kind kind) const { return k < t_.size() && t_[k].kind == kind; }
    int meridiemAt(size_t k) const { return isKind(k, Token::Word) ? meridiemNamed(t_[k].word, locale_) : 0; }

    // Reads a time at the current position, working on a local index. Fields and position change
    // only once the whole time has been accepted, so after a failure readDatePart sees the same
    // token.
    bool readTime() {
        if (haveTime_) return false;
        // Some locales write AM/PM before the time (ja-JP: 午後1:02:03).
        int leading = 0;
        size_t k = pos_;
        if ((leading = meridiemAt(k)) && isKind(k + 1, Token::Number)) ++k;
        if (!isKind(k, Token::Number)) return false;
        long h = t_[k].value, m = 0, s = 0;
        ++k;
        // A colon is consumed only with a number behind it; a colon left over is refused by
        // readDatePart.
        if (isKind(k, Token::TimeSep) && isKind(k + 1, Token::Number)) {
            m = t_[k + 1].value;
            k += 2;
            if (isKind(k, Token::TimeSep) && isKind(k + 1, Token::Number)) {
                s = t_[k + 1].value;
                k += 2;
            }
        } else if (leading) {
        } else if (!meridiemAt(k) || (isKind(k + 1, Token::Number) && isKind(k + 2, Token::TimeSep))) {
            return false;  // no time, or a number before a time that its AM/PM leads ("2 午後1:02")
        }
        int meridiem = leading;
        // A leading marker was already stepped over, so only a trailing one moves the index.
        if (!meridiem && (meridiem = meridiemAt(k))) ++k;
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13. Hours from 13 up are left alone, so
        // "13:00 PM" is still 13.
        if (meridiem == 1 && h == 12) h = 0;
        else if (meridiem == 2 && h < 12) h = h == 0 ? 12 : h + 12;
        if (h > 23 || m > 59 || s > 59) return false;
        hour_ = int(h);
        minute_ = int(m);
        second_ = int(s);
        haveTime_ = true;
        pos_ = k;
        return true;
    }

    // Takes one token. Separators are skipped without a check on their place, so "1-2-1970" and "1
    // 2 1970" read alike; a fourth number, a second month name, an unknown word or a stray colon
    // refuses the text.
    bool readDatePart() {
        const Token& t = t_[pos_];
        switch (t.kind) {
        case Token::Number:
            if (numbers_.size() == 3) return false;
            numbers_.push_back(Number{t.value, t.width});
            break;
        case Token::Word:
            if (int m = monthNamed(t.word, locale_)) {
                if (month_) return false;
                month_ = m;
            } else if (!isDayName(t.word, locale_)) {
                return false;
            }
            break;
        case Token::DateSep:
            break;
        case Token::TimeSep:
            return false;
        }
        ++pos_;
        return true;
    }

    std::vector<Token> t_;
    const LocaleData& locale_;
    size_t pos_ = 0;
    std::vector<Number> numbers_;
    // 0 while no month name has been read, which is how run chooses between the two date rules.
    long month_ = 0;
    bool haveTime_ = false;
    int hour_ = 0, minute_ = 0, second_ = 0;
};

}  // namespace

void appendPadded(String& out, long value, int width) {
    String digits;
    // The loop runs at least once, so 0 gives the digit "0".
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    if (int(digits.size()) < width) out.append(size_t(width) - digits.size(), u'0');
    out += digits;
}

int currentYear() noexcept {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The variant that fills the caller's buffer, so no static storage is shared between threads.
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

String shortDateText(const CivilTime& t, const LocaleData& locale) {
    String out;
    // Padding applies to day and month; the year is written with as many digits as it has.
    const int pad = locale.padDayMonth ? 2 : 1;
    const char* order = locale.order == DateOrder::DayMonthYear  ? "dmy"
                        : locale.order == DateOrder::YearMonthDay ? "ymd"
                                                                   : "mdy";
    for (int k = 0; k < 3; ++k) {
        if (k) out += locale.dateSeparator;
        if (order[k] == 'y') appendPadded(out, t.year, 1);
        else appendPadded(out, order[k] == 'm' ? t.month : t.day, pad);
    }
    return out;
}

String timeText(const CivilTime& t, const LocaleData& locale, bool seconds) {
    String out;
    // On a 12-hour clock hours 0 and 12 both show as 12, and 13 shows as 1.
    if (locale.hour12) appendPadded(out, t.hour % 12 == 0 ? 12 : t.hour % 12, 1);
    else appendPadded(out, t.hour, 2);
    out += u':';
    appendPadded(out, t.minute, 2);
    if (seconds) {
        out += u':';
        appendPadded(out, t.second, 2);
    }
    if (locale.hour12) {
        out += u' ';
        out += t.hour < 12 ? locale.am : locale.pm;
    }
    return out;
}

String longDateText(const CivilTime& t, const LocaleData& locale) {
    String out;
    // The name arrays start at 0 and t.month at 1. The year-first form below uses the standalone
    // month names instead.
    const String& month = locale.months[t.month - 1];
    switch (locale.order) {
    case DateOrder::MonthDayYear:
        out = locale.days[t.dayOfWeek] + u", " + month + u" ";
        appendPadded(out, t.day, 1);
        out += u", ";
        appendPadded(out, t.year, 1);
        break;
    case DateOrder::DayMonthYear:
        out = locale.days[t.dayOfWeek] + u" ";
        appendPadded(out, t.day, 1);
        out += u" " + month + u" ";
        appendPadded(out, t.year, 1);
        break;
    case DateOrder::YearMonthDay:
        appendPadded(out, t.year, 1);
        out += u" " + locale.monthsAlone[t.month - 1] + u" ";
        appendPadded(out, t.day, 1);
        break;
    }
    return out;
}

std::optional<String> dateText(double date, const LocaleData& locale) {
    const auto t = civilTimeOf(date);
    if (!t) return std::nullopt;
    // Tested on the rounded parts, so a time that rounds up to midnight already counts as the next
    // day.
    const bool dayZero = t->year == 1899 && t->month == 12 && t->day == 30;
    const bool midnight = t->hour == 0 && t->minute == 0 && t->second == 0;
    String out;
    if (!dayZero) out = shortDateText(*t, locale);
    // Day 0 at midnight still prints its time, so a date in range never gives empty text.
    if (!midnight || dayZero) {
        if (!out.empty()) out += u' ';
        out += timeText(*t, locale, true);
    }
    return out;
}

std::optional<double> parseDate(StringView text, const LocaleData& locale) {
    auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    return DateReader(std::move(*tokens), locale).run();
}

}  // namespace rt::detail
