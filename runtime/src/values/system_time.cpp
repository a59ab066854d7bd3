// DATEs and their parts: SYSTEMTIME, UDATE and MS-DOS dates.
#include <cmath>

#include "autort/vardate.h"
#include "values/calendar.hpp"

using namespace rt::detail;

namespace {

// The reference's rule for the day: 0 is the last day of the month before, a day past the month's
// length (up to 31) goes on into the next; the other parts must be in range.
bool dateOfParts(const SYSTEMTIME& st, bool withMilliseconds, double& out) {
    // wDay 0 passes on purpose, while month 0 does not. The milliseconds must be in range even
    // when withMilliseconds is false and they go unused.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay > 31 || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999 || st.wYear > 9999)
        return false;
    // Counting on from the 1st makes the odd days work: 31 February of a 28-day month is the 1st
    // plus 30 days, 3 March.
    const long day = rt::dayNumber(st.wYear, st.wMonth, 1) + long(st.wDay) - 1;
    const double time = (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond +
                         (withMilliseconds ? st.wMilliseconds / 1000.0 : 0.0)) / 86400.0;
    // Before day zero the time still runs forward within its day, so its fraction is subtracted:
    // day -1 at 06:00 is -1.25, not -0.75.
    const double date = day >= 0 ? day + time : day - time;
    if (!isDateInRange(day)) return false;
    out = date;
    return true;
}

// On false, st and dayOfYear are left untouched, so a caller must not read them.
bool partsOfDate(double date, bool toMilliseconds, SYSTEMTIME& st, USHORT* dayOfYear) {
    const auto t = civilTimeOf(date, toMilliseconds);
    if (!t) return false;
    st.wYear = WORD(t->year);
    st.wMonth = WORD(t->month);
    st.wDayOfWeek = WORD(t->dayOfWeek);
    st.wDay = WORD(t->day);
    st.wHour = WORD(t->hour);
    st.wMinute = WORD(t->minute);
    st.wSecond = WORD(t->second);
    st.wMilliseconds = WORD(t->millisecond);
    if (dayOfYear) *dayOfYear = USHORT(t->dayOfYear);
    return true;
}

}  // namespace

extern "C" {

INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
    return lpSystemTime && pvtime && dateOfParts(*lpSystemTime, false, *pvtime);
}

// To the second, as a variant time resolves.
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
    return lpSystemTime && partsOfDate(vtime, false, *lpSystemTime, nullptr);
}

HRESULT VarDateFromUdateEx(UDATE* pudateIn, LCID, ULONG, DATE* pdateOut) {
    if (!pudateIn || !pdateOut) return E_INVALIDARG;
    return dateOfParts(pudateIn->st, true, *pdateOut) ? S_OK : E_INVALIDARG;
}

HRESULT VarDateFromUdate(UDATE* pudateIn, ULONG dwFlags, DATE* pdateOut) {
    return VarDateFromUdateEx(pudateIn, 0x0409, dwFlags, pdateOut);
}

HRESULT VarUdateFromDate(DATE dateIn, ULONG, UDATE* pudateOut) {
    if (!pudateOut) return E_INVALIDARG;
    return partsOfDate(dateIn, true, pudateOut->st, &pudateOut->wDayOfYear) ? S_OK : E_INVALIDARG;
}

INT DosDateTimeToVariantTime(USHORT wDosDate, USHORT wDosTime, DOUBLE* pvtime) {
    if (!pvtime) return 0;
    SYSTEMTIME st{};
    // The date packs seven bits of year, four of month and five of day: 0x5A21 gives 45, 1 and 1,
    // which is 1 January 2025.
    st.wYear = WORD(1980 + (wDosDate >> 9));
    st.wMonth = WORD((wDosDate >> 5) & 0xF);
    st.wDay = WORD(wDosDate & 0x1F);
    st.wHour = WORD(wDosTime >> 11);
    st.wMinute = WORD((wDosTime >> 5) & 0x3F);
    // Seconds are stored halved, so a field of 30 or 31 becomes 60 or 62 and dateOfParts refuses
    // it.
    st.wSecond = WORD((wDosTime & 0x1F) * 2);
    // Stricter than dateOfParts, which would roll these days into a neighbouring month. Month 0
    // borrows January's length here and is refused by dateOfParts.
    if (st.wDay == 0 || st.wDay > daysInMonth(st.wYear, st.wMonth ? st.wMonth : 1)) return 0;
    return dateOfParts(st, false, *pvtime);
}

INT VariantTimeToDosDateTime(DOUBLE vtime, USHORT* pwDosDate, USHORT* pwDosTime) {
    SYSTEMTIME st;
    if (!pwDosDate || !pwDosTime || !partsOfDate(vtime, false, st, nullptr)) return 0;
    // Seven bits of year end at 1980 + 127. Both outputs are written only past this check, and an
    // odd second is rounded down: 59 is stored as 29 and reads back as 58.
    if (st.wYear < 1980 || st.wYear > 2107) return 0;
    *pwDosDate = USHORT(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *pwDosTime = USHORT((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return 1;
}
}
