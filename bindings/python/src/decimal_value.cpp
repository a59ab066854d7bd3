#include "decimal_value.hpp"

#include <cstdio>
#include <cstring>

namespace pyauto {

namespace {


using U128 = unsigned __int128;
constexpr U128 kMax96 = (U128(1) << 96) - 1;

// "-123E-4" → Decimal('-0.0123'): the digits and the exponent exactly as they are.
PyObject* fromDigits(const ModuleState& state, bool negative, U128 mantissa, int exponent) {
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
    return s ? PyObject_CallOneArg(state.decimal, s.get()) : nullptr;
}

}  // namespace

bool initDecimal(ModuleState& state) {
    PyRef module = PyRef::steal(PyImport_ImportModule("decimal"));
    if (!module) return false;
    state.decimal = PyObject_GetAttrString(module.get(), "Decimal");
    state.asTuple = state.decimal ? PyObject_GetAttrString(state.decimal, "as_tuple") : nullptr;
    if (state.decimal && !PyType_Check(state.decimal)) {
        PyErr_SetString(PyExc_TypeError, "decimal.Decimal is not a type");
        return false;
    }
    return state.asTuple != nullptr;
}

bool isDecimal(const ModuleState& state, PyObject* v) {
    return PyObject_TypeCheck(v, reinterpret_cast<PyTypeObject*>(state.decimal));
}

// Decimal's own as_tuple, whatever a subclass makes of it: the value is the Decimal's, and no
// code of the caller's runs in the middle of a conversion. Its parts are checked all the same.
bool decimalFromPython(const ModuleState& state, PyObject* v, DECIMAL& out, std::string& why) {
    PyRef t = PyRef::steal(PyObject_CallOneArg(state.asTuple, v));
    if (!t) return false;
    if (!PyTuple_Check(t.get()) || PyTuple_GET_SIZE(t.get()) != 3) {
        why = "has no (sign, digits, exponent) form";
        return false;
    }
    PyObject* sign = PyTuple_GET_ITEM(t.get(), 0);
    PyObject* digits = PyTuple_GET_ITEM(t.get(), 1);
    PyObject* exponent = PyTuple_GET_ITEM(t.get(), 2);
    if (!PyLong_Check(exponent)) {
        why = "is not a finite number";
        return false;
    }
    if (!PyLong_Check(sign) || !PyTuple_Check(digits)) {
        why = "has no (sign, digits, exponent) form";
        return false;
    }
    // The digits, checked; leading zeros and trailing zeros apart.
    const Py_ssize_t n = PyTuple_GET_SIZE(digits);
    Py_ssize_t first = 0, end = n;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* d = PyTuple_GET_ITEM(digits, i);
        const long digit = PyLong_Check(d) ? PyLong_AsLong(d) : -1;
        if (digit < 0 || digit > 9) {
            PyErr_Clear();
            why = "has a digit that is not 0 to 9";
            return false;
        }
        if (digit == 0 && first == i) ++first;
    }
    while (end > first && PyLong_AsLong(PyTuple_GET_ITEM(digits, end - 1)) == 0) --end;
    int overflow = 0;
    const long long exp = PyLong_AsLongLongAndOverflow(exponent, &overflow);
    if (exp == -1 && PyErr_Occurred()) return false;
    std::memset(&out, 0, sizeof out);
    const bool negative = PyObject_IsTrue(sign) == 1;
    if (first == n) {
        // Zero, whatever its exponent: with as many places as it shows, up to 28.
        out.scale = static_cast<BYTE>(overflow < 0 ? 28 : exp < 0 ? (exp < -28 ? 28 : -exp) : 0);
        out.sign = negative ? DECIMAL_NEG : 0;
        return true;
    }
    // value = S x 10^e, S the significant digits (first..end), e the exponent past the trailing
    // zeros. A DECIMAL holds up to 29 digits in 96 bits, times 10^0 down to 10^-28.
    const long long k = end - first, zeros = n - end;
    if (overflow > 0 || (overflow == 0 && exp > 29)) {
        why = "is too large for a DECIMAL";
        return false;
    }
    if (overflow < 0 || exp < -28 - zeros) {
        why = "has more than the 28 decimal places a DECIMAL holds";
        return false;
    }
    if (k > 29) {
        why = "has more digits than a DECIMAL's 96 bits hold";
        return false;
    }
    const long long e = exp + zeros;
    U128 mantissa = 0;
    for (Py_ssize_t i = first; i < end; ++i)
        mantissa = mantissa * 10 + static_cast<unsigned>(PyLong_AsLong(PyTuple_GET_ITEM(digits, i)));
    if (mantissa > kMax96) {
        why = "has more digits than a DECIMAL's 96 bits hold";
        return false;
    }
    for (long long i = 0; i < e; ++i) {  // a whole number's zeros
        if (mantissa > kMax96 / 10) {
            why = "is too large for a DECIMAL";
            return false;
        }
        mantissa *= 10;
    }
    // A fraction keeps the places it shows (up to 28), as far as 96 bits hold them.
    long long scale = e < 0 ? -e : 0;
    const long long shown = exp < 0 ? (exp < -28 ? 28 : -exp) : 0;
    while (scale < shown && mantissa <= kMax96 / 10) {
        mantissa *= 10;
        ++scale;
    }
    out.scale = static_cast<BYTE>(scale);
    out.sign = negative ? DECIMAL_NEG : 0;
    out.Hi32 = static_cast<ULONG>(mantissa >> 64);
    out.Lo64 = static_cast<ULONGLONG>(mantissa);
    return true;
}

PyObject* decimalToPython(const ModuleState& state, const DECIMAL& d) {
    U128 mantissa = (U128(d.Hi32) << 64) | d.Lo64;
    return fromDigits(state, (d.sign & DECIMAL_NEG) != 0, mantissa, -static_cast<int>(d.scale));
}

PyObject* currencyToPython(const ModuleState& state, CY c) {
    const bool negative = c.int64 < 0;
    U128 magnitude = negative ? U128(-(c.int64 + 1)) + 1 : U128(c.int64);
    return fromDigits(state, negative, magnitude, -4);
}

}  // namespace pyauto
