#include "values/locale_data.hpp"

#include <langinfo.h>
#include <locale.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace rt::detail {

void booleanWordsOf(const char* localeName, String& trueWord, String& falseWord);

namespace {

constexpr nl_item kMonths[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6, MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
constexpr nl_item kMonthsShort[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
constexpr nl_item kMonthsAlone[12] = {ALTMON_1, ALTMON_2, ALTMON_3, ALTMON_4, ALTMON_5, ALTMON_6,
                                      ALTMON_7, ALTMON_8, ALTMON_9, ALTMON_10, ALTMON_11, ALTMON_12};
constexpr nl_item kMonthsAloneShort[12] = {_NL_ABALTMON_1, _NL_ABALTMON_2,  _NL_ABALTMON_3,  _NL_ABALTMON_4,
                                           _NL_ABALTMON_5, _NL_ABALTMON_6,  _NL_ABALTMON_7,  _NL_ABALTMON_8,
                                           _NL_ABALTMON_9, _NL_ABALTMON_10, _NL_ABALTMON_11, _NL_ABALTMON_12};
constexpr nl_item kDays[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
constexpr nl_item kDaysShort[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};

const char16_t* const kEnglishMonths[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                            u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kEnglishDays[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

LocaleData makeInvariant() {
    LocaleData d;
    for (int m = 0; m < 12; ++m) {
        d.months[m] = d.monthsAlone[m] = kEnglishMonths[m];
        d.monthsShort[m] = d.monthsAloneShort[m] = d.months[m].substr(0, 3);
    }
    for (int k = 0; k < 7; ++k) {
        d.days[k] = kEnglishDays[k];
        d.daysShort[k] = d.days[k].substr(0, 3);
    }
    return d;
}

// A locale opened by name for reading its data; its strings are UTF-8.
class OpenLocale {
public:
    explicit OpenLocale(const std::string& name) : loc_(newlocale(LC_ALL_MASK, name.c_str(), locale_t(0))) {}
    ~OpenLocale() {
        if (loc_) freelocale(loc_);
    }
    OpenLocale(const OpenLocale&) = delete;
    OpenLocale& operator=(const OpenLocale&) = delete;

    explicit operator bool() const noexcept { return loc_ != locale_t(0); }
    const char* item(nl_item i) const noexcept { return nl_langinfo_l(i, loc_); }
    String text(nl_item i) const { return fromUtf8(item(i)); }

private:
    locale_t loc_;
};

// "de_DE.ISO-8859-1@euro" -> "de_DE": the data is always read from the UTF-8 form.
std::string baseName(const std::string& name) {
    const size_t cut = name.find_first_of(".@");
    return cut == std::string::npos ? name : name.substr(0, cut);
}

bool isPlainLocale(const std::string& base) { return base.empty() || base == "C" || base == "POSIX"; }

// Reads the order of day, month and year, the separator and the padding from a strftime date
// format ("%d.%m.%Y", "%m/%d/%y", "%Y年%m月%d日").
void readDateFormat(const std::string& format, LocaleData& d) {
    std::string fields;  // 'd', 'm', 'y' in order of appearance
    std::string separator;
    bool pad = false, between = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            if (fields.size() == 1 && !between) separator += format[i];
            continue;
        }
        char c = format[++i];
        while ((c == '-' || c == '_' || c == '0' || c == 'E' || c == 'O') && i + 1 < format.size()) c = format[++i];
        char field = 0;
        switch (c) {
        case 'd': field = 'd'; pad = true; break;
        case 'e': field = 'd'; break;
        case 'm': field = 'm'; pad = true; break;
        case 'b': case 'B': case 'h': field = 'm'; break;
        case 'y': case 'Y': case 'C': case 'G': field = 'y'; break;
        case 'D': fields = "mdy"; separator = "/"; pad = true; continue;
        case 'F': fields = "ymd"; separator = "-"; pad = true; continue;
        default: continue;
        }
        if (fields.find(field) == std::string::npos) fields += field;
        if (fields.size() == 2) between = true;
    }
    if (fields.rfind("d", 0) == 0) d.order = DateOrder::DayMonthYear;
    else if (fields.rfind("y", 0) == 0) d.order = DateOrder::YearMonthDay;
    else d.order = DateOrder::MonthDayYear;
    // A separator of letters (年) or none is written as a slash.
    bool plain = !separator.empty();
    for (char c : separator)
        if (static_cast<unsigned char>(c) >= 0x80 || c == ' ') plain = false;
    d.dateSeparator = plain ? fromUtf8(separator) : String(u"/");
    d.padDayMonth = pad;
}

// glibc's grouping: one byte per group from the right, the last repeating; CHAR_MAX ends it.
std::vector<int> groupSizes(const char* grouping) {
    std::vector<int> sizes;
    for (const char* g = grouping; *g; ++g) sizes.push_back(*g == 127 ? -1 : *g);
    return sizes;
}

void readNumbers(const OpenLocale& loc, LocaleData& d) {
    d.decimal = loc.text(RADIXCHAR);
    if (d.decimal.empty()) d.decimal = u".";
    d.thousands = loc.text(THOUSEP);
    d.grouping = groupSizes(loc.item(GROUPING));
}

void readTimes(const OpenLocale& loc, const std::string& base, LocaleData& d) {
    readDateFormat(loc.item(D_FMT), d);
    // The short date of en-US is M/d/yyyy, unpadded.
    if (base == "en_US") d.padDayMonth = false;
    const std::string t = loc.item(T_FMT);
    d.hour12 = t.find("%I") != std::string::npos || t.find("%l") != std::string::npos ||
               t.find("%r") != std::string::npos || t.find("%p") != std::string::npos;
    String am = loc.text(AM_STR), pm = loc.text(PM_STR);
    if (!am.empty() && !pm.empty()) {
        d.am = am;
        d.pm = pm;
    }
    for (int m = 0; m < 12; ++m) {
        d.months[m] = loc.text(kMonths[m]);
        d.monthsShort[m] = loc.text(kMonthsShort[m]);
        d.monthsAlone[m] = loc.text(kMonthsAlone[m]);
        d.monthsAloneShort[m] = loc.text(kMonthsAloneShort[m]);
    }
    for (int k = 0; k < 7; ++k) {
        d.days[k] = loc.text(kDays[k]);
        d.daysShort[k] = loc.text(kDaysShort[k]);
    }
    // The locale counts its first weekday from the day its weeks are based on: 1997-11-30, a
    // Sunday, or 1997-12-01, a Monday (the word is handed out in the place of a pointer).
    union {
        const char* string;
        unsigned int word;
    } weekBase{loc.item(_NL_TIME_WEEK_1STDAY)};
    const int first = *loc.item(_NL_TIME_FIRST_WEEKDAY);
    const int baseDay = weekBase.word == 19971201 ? 2 : 1;
    if (first >= 1 && first <= 7) d.firstWeekday = (baseDay - 1 + first - 1) % 7 + 1;
}

void readMoney(const OpenLocale& loc, LocaleData& d) {
    d.currency = loc.text(CURRENCY_SYMBOL);
    const char precedes = *loc.item(P_CS_PRECEDES), spaced = *loc.item(P_SEP_BY_SPACE);
    d.currencyFirst = precedes != 0;
    d.currencySpaced = spaced == 1 || spaced == 2;
    d.moneyDecimal = loc.text(MON_DECIMAL_POINT);
    if (d.moneyDecimal.empty()) d.moneyDecimal = d.decimal;
    d.moneyThousands = loc.text(MON_THOUSANDS_SEP);
    d.moneyGrouping = groupSizes(loc.item(MON_GROUPING));
    const char digits = *loc.item(FRAC_DIGITS);
    if (digits >= 0 && digits <= 9) d.moneyDigits = digits;
    d.negativeMoneyInParentheses = *loc.item(N_SIGN_POSN) == 0;
}

// The data of up to three locales (numbers, dates and times, money), each by its base name; a
// name the system has no UTF-8 form of keeps the invariant data for its part.
LocaleData build(const std::string& numeric, const std::string& time, const std::string& money) {
    LocaleData d = makeInvariant();
    if (!isPlainLocale(numeric)) {
        OpenLocale loc(numeric + ".UTF-8");
        if (loc) {
            readNumbers(loc, d);
            booleanWordsOf(numeric.c_str(), d.trueWord, d.falseWord);
        }
    }
    if (!isPlainLocale(time)) {
        OpenLocale loc(time + ".UTF-8");
        if (loc) readTimes(loc, time, d);
    }
    if (!isPlainLocale(money)) {
        OpenLocale loc(money + ".UTF-8");
        if (loc) readMoney(loc, d);
    }
    return d;
}

class Cache {
public:
    const LocaleData& get(const std::string& key, const std::string& numeric, const std::string& time,
                          const std::string& money) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = byKey_.find(key);
        if (it == byKey_.end())
            it = byKey_.emplace(key, std::make_unique<LocaleData>(build(numeric, time, money))).first;
        return *it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<LocaleData>> byKey_;  // kept for the life of the process
};

Cache& cache() {
    static Cache* c = new Cache;  // never destroyed: conversions may run while the process exits
    return *c;
}

// The calling thread's locale, category by category. The names are compared with those of the
// thread's last call first, so that a thread whose locale stays as it was allocates nothing.
const LocaleData& threadLocale() {
    struct Last {
        std::string numeric, time, money;
        const LocaleData* data = nullptr;
    };
    thread_local Last last;
    const char* numeric = nl_langinfo(NL_LOCALE_NAME(LC_NUMERIC));
    const char* time = nl_langinfo(NL_LOCALE_NAME(LC_TIME));
    const char* money = nl_langinfo(NL_LOCALE_NAME(LC_MONETARY));
    if (last.data && last.numeric == numeric && last.time == time && last.money == money) return *last.data;
    const std::string n = baseName(numeric), t = baseName(time), m = baseName(money);
    const LocaleData& data = isPlainLocale(n) && isPlainLocale(t) && isPlainLocale(m)
                                 ? invariantLocale()
                                 : cache().get(n + "|" + t + "|" + m, n, t, m);
    last = Last{numeric, time, money, &data};
    return data;
}

}  // namespace

const LocaleData& invariantLocale() {
    static const LocaleData* d = new LocaleData(makeInvariant());
    return *d;
}

const LocaleData& localeData(LCID lcid) {
    const uint16_t langId = uint16_t(lcid & 0xFFFF);
    // The user's and the system's default, and the neutral language, are the thread's locale;
    // the invariant locale reads and writes as en-US.
    if (langId == LOCALE_USER_DEFAULT || langId == LOCALE_SYSTEM_DEFAULT || langId == LOCALE_NEUTRAL ||
        langId == 0x0C00 /* LOCALE_CUSTOM_DEFAULT */)
        return threadLocale();
    if (langId == 0x007F) return invariantLocale();
    const char* name = localeNameOf(lcid);
    if (!name) return invariantLocale();
    const std::string base = name;
    return cache().get(base, base, base, base);
}

String foldCase(StringView text) { return toUpper(text); }

}  // namespace rt::detail
