#include "ole_date.hpp"

#include <datetime.h>

#include <cmath>
#include <cstdint>

#include "autort/vardate.h"

#if PY_VERSION_HEX < 0x030A0000  // CPython 3.10 added the accessor
#define PyDateTime_DATE_GET_TZINFO(o) \
    (reinterpret_cast<PyDateTime_DateTime*>(o)->hastzinfo ? reinterpret_cast<PyDateTime_DateTime*>(o)->tzinfo : Py_None)
#endif

namespace pyauto {

namespace {

constexpr int64_t kMicrosPerDay = 86400LL * 1000000LL;

}  // namespace

bool initDates() {
    PyDateTime_IMPORT;
    return PyDateTimeAPI != nullptr;
}

bool isDateTime(PyObject* v) { return PyDateTime_Check(v); }
// datetime is a subclass of date, so it has to be excluded explicitly.
bool isDate(PyObject* v) { return PyDate_Check(v) && !PyDateTime_Check(v); }

bool dateFromPython(PyObject* v, DATE& out, std::string& why) {
    int64_t micros = 0;
    if (PyDateTime_Check(v)) {
        if (PyDateTime_DATE_GET_TZINFO(v) != Py_None) {
            why = "is aware of its time zone, which a DATE cannot hold (pass a naive datetime)";
            return false;
        }
        micros = ((PyDateTime_DATE_GET_HOUR(v) * 60LL + PyDateTime_DATE_GET_MINUTE(v)) * 60LL +
                  PyDateTime_DATE_GET_SECOND(v)) * 1000000LL + PyDateTime_DATE_GET_MICROSECOND(v);
    }
    // The runtime's calendar counts the days from the DATE's own day 0.
    const int64_t day = RtDaysFromCivil(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v));
    const double time = static_cast<double>(micros) / static_cast<double>(kMicrosPerDay);
    // Before 1899-12-30 the day counts down while the time of day still counts up.
    out = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
    return true;
}

PyObject* dateToPython(DATE d) {
    if (!std::isfinite(d) || std::fabs(d) > 3.0e6) {
        PyErr_Format(PyExc_ValueError, "the DATE %g is outside the years 1 to 9999", d);
        return nullptr;
    }
    const double whole = std::trunc(d);
    int64_t day = static_cast<int64_t>(whole);
    // A double holds the time of day to about 40 microseconds in year 9999: milliseconds are what
    // every DATE in the range keeps exactly.
    int64_t micros = std::llround(std::fabs(d - whole) * 86400000.0) * 1000;
    day += micros / kMicrosPerDay;
    micros %= kMicrosPerDay;
    LONG y = 0;
    INT m = 0, dd = 0;
    RtCivilFromDays(LONG(day), &y, &m, &dd);
    if (y < 1 || y > 9999) {
        PyErr_Format(PyExc_ValueError, "the DATE %g is outside the years 1 to 9999", d);
        return nullptr;
    }
    const int64_t seconds = micros / 1000000;
    return PyDateTime_FromDateAndTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(dd),
                                      static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                                      static_cast<int>(seconds % 60), static_cast<int>(micros % 1000000));
}

}  // namespace pyauto
