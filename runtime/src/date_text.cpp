/*
 * Converts between DATE numbers and en-US text by way of whole day counts. For reading, the text
 * is split into tokens, and DateParser consumes them from pos_, trying a time and then a date at
 * each place, before dateFromParts joins the results into one number. For writing, dateText splits
 * the number into days and whole seconds and turns the days back into a calendar date. Both
 * directions use a matching pair of day formulas, shifted by kEpoch.
 */
#include <cmath>
#include <cstdio>
#include <vector>

#include "date_text.hpp"
#include "number_text.hpp"

namespace rt::detail {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (the well-known era arithmetic).
long daysFromCivil(long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last in its year.
    y -= m <= 2;
    // The adjustment makes the division round down for negative years, which keeps yoe within 0 to
    // 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day within the year that starts in March. For December 30 the month index is 9: (153 * 9 +
    // 2) / 5 = 275, plus 29 gives 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 and doe 135080; that gives
// yoe 369, doy 306 and mp 10, hence January 1, and the January correction turns 1969 into 1970.
void civilFromDays(long z, int& year, int& month, int& day) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Removes the leap days counted so far before dividing by 365; otherwise days late in an era
    // would land in the wrong year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2));
}

// Works out to -25569, so subtracting it makes 1970-01-01 the DATE 25569.
const long kEpoch = daysFromCivil(1899, 12, 30);

// The month must be 1 to 12, as it indexes the table; setDate checks that first.
int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
    return kDays[month - 1];
}

const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};

// 1..12 for a month name or its first three letters ("Sept" too), 0 otherwise.
int monthOf(const std::string& word) {
    for (int m = 0; m < 12; ++m) {
        std::string full = kMonths[m];
        // Any prefix of three or more letters matches, and three are enough to tell the months
        // apart. A word longer than the name does not match.
        if (word == full || (word.size() >= 3 && full.compare(0, word.size(), word) == 0)) return m + 1;
    }
    return 0;
}

struct Token {
    enum Kind { Number, Word, Sep } kind = Number;
    long value = 0;  // Number
    int width = 0;   // digits of a Number
    std::string text;  // Word (lower case) or Sep
};

std::optional<std::vector<Token>> tokenize(StringView s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        char16_t c = s[i];
        if (isBlank(c)) {
            ++i;
        } else if (c >= '0' && c <= '9') {
            Token t; t.kind = Token::Number;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                // Stops adding after nine digits so that value cannot overflow; width goes on
                // counting, and a longer number is refused below. Leading zeros count towards
                // width.
                if (t.width < 9) t.value = t.value * 10 + (s[i] - '0');
                ++t.width;
                ++i;
            }
            if (t.width > 9) return std::nullopt;
            out.push_back(t);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            Token t; t.kind = Token::Word;
            while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) {
                t.text.push_back(char(s[i] | 0x20));
                ++i;
            }
            out.push_back(t);
        } else if (c == '/' || c == '-' || c == ':' || c == ',' || c == '.') {
            Token t; t.kind = Token::Sep;
            t.text = char(c);
            out.push_back(t);
            ++i;
        } else {
            // A character outside the accepted set fails the whole text instead of being skipped.
            return std::nullopt;
        }
    }
    return out;
}

class DateParser {
public:
    explicit DateParser(std::vector<Token> t) : t_(std::move(t)) {}

    std::optional<double> run() {
        bool haveDate = false, haveTime = false;
        while (pos_ < t_.size()) {
            // Time goes first because it needs a colon or an AM/PM word, so it leaves a number
            // that begins a date alone. Each part is accepted once; a second one ends in nullopt.
            if (!haveTime && tryTime()) {
                haveTime = true;
            } else if (!haveDate && tryDate()) {
                haveDate = true;
            } else {
                return std::nullopt;
            }
            skipSep(",");
        }
        if (!haveDate && !haveTime) return std::nullopt;
        // Day 0, so a time alone gives only the fraction: "6:00 AM" is 0.25.
        if (!haveDate) {
            year_ = 1899;
            month_ = 12;
            day_ = 30;
        }
        return dateFromParts(year_, month_, day_, hour_, minute_, second_);
    }

private:
    bool isNum(size_t k) const { return k < t_.size() && t_[k].kind == Token::Number; }
    bool isSep(size_t k, const char* s) const { return k < t_.size() && t_[k].kind == Token::Sep && t_[k].text == s; }
    bool isWord(size_t k) const { return k < t_.size() && t_[k].kind == Token::Word; }
    void skipSep(const char* s) {
        if (isSep(pos_, s)) ++pos_;
    }

    // Reads "AM"/"PM"/"A"/"P" at pos_ and applies it to hour; false on a bad hour.
    bool meridiem(long& hour, bool& applied) {
        applied = false;
        // Another word is no error and stays unread: in "10:30 Jan 5 2020" the month is left for
        // tryDate.
        if (!isWord(pos_)) return true;
        const std::string& w = t_[pos_].text;
        bool pm;
        if (w == "am" || w == "a") pm = false;
        else if (w == "pm" || w == "p") pm = true;
        else return true;
        if (hour < 1 || hour > 12) return false;
        // The remainder sends 12 to 0 first: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
        hour = (hour % 12) + (pm ? 12 : 0);
        applied = true;
        ++pos_;
        return true;
    }

    bool tryTime() {
        const size_t start = pos_;
        if (!isNum(pos_)) return false;
        long h = t_[pos_].value, m = 0, s = 0;
        if (isSep(pos_ + 1, ":") && isNum(pos_ + 2)) {
            m = t_[pos_ + 2].value;
            pos_ += 3;
            if (isSep(pos_, ":") && isNum(pos_ + 1)) {
                s = t_[pos_ + 1].value;
                pos_ += 2;
            }
            bool applied;
            if (!meridiem(h, applied)) return reset(start);
        } else if (isWord(pos_ + 1)) {
            ++pos_;
            bool applied;
            // Without minutes the AM/PM word is required. In "5 Jan 2020" it is missing, so pos_
            // goes back to the 5 and tryDate can read it.
            if (!meridiem(h, applied) || !applied) return reset(start);
        } else {
            return false;
        }
        if (h > 23 || m > 59 || s > 59) return reset(start);
        hour_ = int(h);
        minute_ = int(m);
        second_ = int(s);
        return true;
    }

    bool reset(size_t start) {
        pos_ = start;
        return false;
    }

    static long fullYear(const Token& t) {
        // Digits as written decide, not the value: "29" is 2029 and "30" is 1930, but "0029" stays
        // 29, which setDate refuses.
        if (t.width <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
        return t.value;
    }

    bool setDate(long y, long m, long d) {
        // The month is tested before daysInMonth uses it. The fields change only when the whole
        // date is valid.
        if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(int(y), int(m))) return false;
        year_ = int(y);
        month_ = int(m);
        day_ = int(d);
        return true;
    }

    bool tryDate() {
        const size_t p = pos_;
        // Numeric: a/b/c with / or - (or .), either M/D/Y or Y-M-D when the first has 3+ digits.
        if (isNum(p) && (isSep(p + 1, "/") || isSep(p + 1, "-") || isSep(p + 1, ".")) && isNum(p + 2) &&
            p + 3 < t_.size() && t_[p + 3].kind == Token::Sep && t_[p + 3].text == t_[p + 1].text &&
            isNum(p + 4)) {
            const Token &a = t_[p], &b = t_[p + 2], &c = t_[p + 4];
            // The width of the first number picks the order: "2020-1-5" is read as year, month,
            // day and "1-5-20" as month, day, year. Both separators must be the same.
            bool ok = a.width >= 3 ? setDate(a.value, b.value, c.value)
                                   : setDate(fullYear(c), a.value, b.value);
            if (!ok) return false;
            pos_ = p + 5;
            return true;
        }
        // "Jan 5, 2020", "January 5 2020"
        if (isWord(p) && monthOf(t_[p].text) && isNum(p + 1)) {
            size_t k = p + 2;
            if (isSep(k, ",")) ++k;
            // pos_ moves only after the date was accepted, so a failed attempt consumes nothing.
            if (isNum(k) && setDate(fullYear(t_[k]), monthOf(t_[p].text), t_[p + 1].value)) {
                pos_ = k + 1;
                return true;
            }
            return false;
        }
        // "5 Jan 2020", "5-Jan-2020"
        if (isNum(p)) {
            size_t k = p + 1;
            if (isSep(k, "-")) ++k;
            if (isWord(k) && monthOf(t_[k].text)) {
                size_t y = k + 1;
                if (isSep(y, "-") || isSep(y, ",")) ++y;
                if (isNum(y) && setDate(fullYear(t_[y]), monthOf(t_[k].text), t_[p].value)) {
                    pos_ = y + 1;
                    return true;
                }
            }
        }
        return false;
    }

    std::vector<Token> t_;
    size_t pos_ = 0;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
};

}  // namespace

// Expects parts already checked. 1899-12-29 at 6:00 is day -1 with a time of 0.25 and gives -1.25,
// not -0.75.
double dateFromParts(int year, int month, int day, int hour, int minute, int second) {
    const double days = double(daysFromCivil(year, unsigned(month), unsigned(day)) - kEpoch);
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the time still counts forward from midnight, away from zero.
    return days >= 0 ? days + time : days - time;
}

std::optional<std::string> dateText(double date) {
    if (!std::isfinite(date) || !isDateInRange(date)) return std::nullopt;
    double whole = std::trunc(date);
    long days = long(whole);
    // The sign is dropped because the fraction counts forward from midnight on negative dates too:
    // -1.25 is 6:00 AM on 12/29/1899.
    long seconds = std::lround(std::fabs(date - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += date < 0 ? -1 : 1;
    }
    int y, m, d;
    civilFromDays(days + kEpoch, y, m, d);
    char buf[64];
    std::string out;
    if (days != 0) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", m, d, y);
        out = buf;
    }
    // Day 0 shows its time even at midnight, or 0.0 would give empty text; it gives "12:00:00 AM".
    if (seconds != 0 || days == 0) {
        long h = seconds / 3600, mi = seconds / 60 % 60, s = seconds % 60;
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld %s", h % 12 == 0 ? 12 : h % 12, mi, s, h < 12 ? "AM" : "PM");
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

std::optional<double> parseDate(StringView text) {
    auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    return DateParser(std::move(*tokens)).run();
}

}  // namespace rt::detail
