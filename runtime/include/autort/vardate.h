/* Dates as their parts: SYSTEMTIME and UDATE, MS-DOS dates and times, and names and text forms of
 * dates and numbers (VarFormatNumber and its kin). */
#ifndef AUTORT_VARDATE_H
#define AUTORT_VARDATE_H

#include "autort/variant.h"

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;  /* 1 January .. 12 December */
    WORD wDayOfWeek;  /* 0 Sunday .. 6 Saturday */
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct {
    SYSTEMTIME st;
    USHORT wDayOfYear;  /* 1 .. 366 */
} UDATE;

/* VarFormatDateTime's named formats. */
#define VAR_FORMAT_GENERAL_DATE 0
#define VAR_FORMAT_LONG_DATE 1
#define VAR_FORMAT_SHORT_DATE 2
#define VAR_FORMAT_LONG_TIME 3
#define VAR_FORMAT_SHORT_TIME 4

AUTORT_BEGIN_C

/* The runtime's calendar, the proleptic Gregorian one of DATEs, for a client that converts DATEs
 * to date types of its own: the days from 1899-12-30 (a DATE's day 0) to a civil date of any year,
 * and back. The parts are not checked: a month 1..12 and a day of that month give the date. */
AUTORT_API LONG RtDaysFromCivil(LONG year, INT month, INT day);
AUTORT_API void RtCivilFromDays(LONG days, LONG* pYear, INT* pMonth, INT* pDay);

/* Parts to a DATE: the day may be 0 (the last day of the month before) or past the month's
 * length up to 31 (the days go on into the next month); any other part out of range fails.
 * SystemTimeToVariantTime ignores the milliseconds, VarDateFromUdate keeps them. */
AUTORT_API INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
AUTORT_API INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
AUTORT_API HRESULT VarDateFromUdate(UDATE* pudateIn, ULONG dwFlags, DATE* pdateOut);
AUTORT_API HRESULT VarDateFromUdateEx(UDATE* pudateIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);
AUTORT_API HRESULT VarUdateFromDate(DATE dateIn, ULONG dwFlags, UDATE* pudateOut);
/* MS-DOS dates (1980 to 2107) and times (to two seconds). */
AUTORT_API INT DosDateTimeToVariantTime(USHORT wDosDate, USHORT wDosTime, DOUBLE* pvtime);
AUTORT_API INT VariantTimeToDosDateTime(DOUBLE vtime, USHORT* pwDosDate, USHORT* pwDosTime);

/* Names in the user's locale: iMonth 1..12; iWeekday 1..7 counted from iFirstDay (1 Sunday ..
 * 7 Saturday; 0 the locale's first day of the week). */
AUTORT_API HRESULT VarMonthName(int iMonth, int fAbbrev, ULONG dwFlags, BSTR* pbstrOut);
AUTORT_API HRESULT VarWeekdayName(int iWeekday, int fAbbrev, int iFirstDay, ULONG dwFlags, BSTR* pbstrOut);

/* A number in the user's locale: iNumDig places (-1 the locale's default, 2), and the tristates
 * (-1 yes, 0 no, -2 the locale's default) iIncLead (a zero before the decimal separator),
 * iUseParens (negative values in parentheses), iGroup (digit grouping). Halves round away from
 * zero. Currency adds the locale's symbol; percent multiplies by 100 and adds "%". */
AUTORT_API HRESULT VarFormatNumber(LPVARIANT pvarIn, int iNumDig, int iIncLead, int iUseParens, int iGroup,
                                   ULONG dwFlags, BSTR* pbstrOut);
AUTORT_API HRESULT VarFormatCurrency(LPVARIANT pvarIn, int iNumDig, int iIncLead, int iUseParens, int iGroup,
                                     ULONG dwFlags, BSTR* pbstrOut);
AUTORT_API HRESULT VarFormatPercent(LPVARIANT pvarIn, int iNumDig, int iIncLead, int iUseParens, int iGroup,
                                    ULONG dwFlags, BSTR* pbstrOut);
/* A date in one of the named formats (VAR_FORMAT_...), in the user's locale. */
AUTORT_API HRESULT VarFormatDateTime(LPVARIANT pvarIn, int iNamedFormat, ULONG dwFlags, BSTR* pbstrOut);
/* A value by a format string of the platform's Format syntax: a named format ("Currency",
 * "Short Date", "Yes/No"...); a number's sections (positive;negative;zero;Null) of 0 # . , %
 * E+ E- and literals ("text", \c); a date's and time's parts (d dd ddd dddd ddddd dddddd w ww m
 * mm mmm mmmm q y yy yyyy h hh n nn s ss ttttt c AM/PM am/pm A/P a/p AMPM, / the locale's date
 * separator); text's placeholders (@ & < > !). iFirstDay 0..7 (0 and 1 Sunday), iFirstWeek 0..3
 * (0 and 1: the week of January 1; 2: the first week of four days; 3: the first full week). */
AUTORT_API HRESULT VarFormat(LPVARIANT pvarIn, LPOLESTR pstrFormat, int iFirstDay, int iFirstWeek, ULONG dwFlags,
                             BSTR* pbstrOut);

AUTORT_END_C

#endif
