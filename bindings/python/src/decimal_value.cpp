/*
 * Converts between Automation's scaled integers and decimal.Decimal without passing through
 * floating point, so no digit is rounded. Toward Python, the integer and its exponent are written
 * as text such as "12345E-4", which Decimal parses exactly. From Python, the digit tuple is
 * rebuilt as a 96-bit integer with a scale of 0 to 28, or refused with a reason. initDecimal()
 * must succeed before the other functions run, since they share the Decimal class it stores.
 */
#include "decimal_value.hpp"

#include <cstdio>
#include <cstring>

namespace pyauto {

namespace {

PyObject* gDecimal = nullptr;  // decimal.Decimal, for the life of the process

using U128 = unsigned __int128;
constexpr U128 kMax96 = (U128(1) << 96) - 1;

// "-123E-4" → Decimal('-0.0123'): the digits and the exponent exactly as they are.
PyObject* fromDigits(bool negative, U128 mantissa, int exponent) {
    // Digits come out lowest first and are reversed below; 96 bits need at most 29 of them. The do
    // loop makes zero yield "0" rather than nothing.
    char digits[48];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(mantissa % 10));
        mantissa /= 10;
    } while (mantissa);
    char text[64];
    int at = 0;
    if (negative) text[at++] = '-';
    while (n) text[at++] = digits[--n];
    std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "E%d", exponent);
    PyRef s = PyRef::steal(PyUnicode_FromString(text));
    return s ? PyObject_CallOneArg(gDecimal, s.get()) : nullptr;
}

}  // namespace

bool initDecimal() {
    if (gDecimal) return true;
    PyRef module = PyRef::steal(PyImport_ImportModule("decimal"));
    if (!module) return false;
    gDecimal = PyObject_GetAttrString(module.get(), "Decimal");
    return gDecimal != nullptr;
}

bool isDecimal(PyObject* v) { return PyObject_TypeCheck(v, reinterpret_cast<PyTypeObject*>(gDecimal)); }

// A false return has two forms: why is filled when the value does not fit, or a Python exception
// is set when reading it failed.
bool decimalFromPython(PyObject* v, DECIMAL& out, std::string& why) {
    PyRef t = PyRef::steal(PyObject_CallMethod(v, "as_tuple", nullptr));
    if (!t) return false;
    PyObject* sign = PyTuple_GetItem(t.get(), 0);
    PyObject* digits = PyTuple_GetItem(t.get(), 1);
    PyObject* exponent = PyTuple_GetItem(t.get(), 2);
    if (!sign || !digits || !exponent) return false;
    // as_tuple() gives a letter instead of an int as the exponent of NaN and infinity.
    if (!PyLong_Check(exponent)) {
        why = "is not a finite number";
        return false;
    }
    long exp = PyLong_AsLong(exponent);
    U128 mantissa = 0;
    const Py_ssize_t n = PyTuple_GET_SIZE(digits);
    for (Py_ssize_t i = 0; i < n; ++i) {
        long digit = PyLong_AsLong(PyTuple_GET_ITEM(digits, i));
        // Testing after each digit keeps the 128-bit product from overflowing, as the value before
        // it is below 2^96.
        mantissa = mantissa * 10 + static_cast<unsigned>(digit);
        if (mantissa > kMax96) {
            why = "has more digits than a DECIMAL's 96 bits hold";
            return false;
        }
    }
    // A DECIMAL's scale cannot express a positive exponent, so 12E+3 is stored as 12000.
    for (; exp > 0; --exp) {
        mantissa *= 10;
        if (mantissa > kMax96) {
            why = "is too large for a DECIMAL";
            return false;
        }
    }
    // Trailing zeros beyond 28 places carry nothing and may go.
    for (; exp < -28 && mantissa % 10 == 0 && mantissa; ++exp) mantissa /= 10;
    // Zero has no digits to strip, so 0E-40 simply becomes 0E-28.
    if (mantissa == 0 && exp < -28) exp = -28;
    // 100E-30 has become 1E-28 by now and passes; 1E-30 would lose its digit and is refused.
    if (exp < -28) {
        why = "has more than the 28 decimal places a DECIMAL holds";
        return false;
    }
    std::memset(&out, 0, sizeof out);
    out.scale = static_cast<BYTE>(-exp);
    out.sign = PyLong_AsLong(sign) ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<ULONG>(mantissa >> 64);
    out.Lo64 = static_cast<ULONGLONG>(mantissa);
    return true;
}

PyObject* decimalToPython(const DECIMAL& d) {
    U128 mantissa = (U128(d.Hi32) << 64) | d.Lo64;
    return fromDigits((d.sign & DECIMAL_NEG) != 0, mantissa, -static_cast<int>(d.scale));
}

PyObject* currencyToPython(CY c) {
    const bool negative = c.int64 < 0;
    // Adding 1 before negating avoids overflow for the lowest int64, whose magnitude 2^63 has no
    // positive int64.
    U128 magnitude = negative ? U128(-(c.int64 + 1)) + 1 : U128(c.int64);
    return fromDigits(negative, magnitude, -4);
}

}  // namespace pyauto
