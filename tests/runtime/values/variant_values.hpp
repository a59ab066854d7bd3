// Variants of every kind for conversion tables, and a readable form of a result to compare.
#pragma once

#include <cstdio>
#include <string>

#include "autort/variant.hpp"

namespace rt::test {

// Tags a variant with vt and converts value to the union member that vt selects. The value must
// fit that member, because converting an out-of-range floating value to an integer is undefined.
// For a vt without a case only the tag is set, so such a variant has no meaningful payload.
inline Variant ofKind(VARTYPE vt, long double value) {
    Variant v;
    v.vt = vt;
    switch (vt) {
    case VT_I1: v.cVal = (signed char)value; break;
    case VT_UI1: v.bVal = BYTE(value); break;
    case VT_I2: v.iVal = SHORT(value); break;
    case VT_UI2: v.uiVal = USHORT(value); break;
    case VT_I4: v.lVal = LONG(value); break;
    case VT_UI4: v.ulVal = ULONG(value); break;
    case VT_INT: v.intVal = INT(value); break;
    case VT_UINT: v.uintVal = UINT(value); break;
    case VT_I8: v.llVal = LONGLONG(value); break;
    case VT_UI8: v.ullVal = ULONGLONG(value); break;
    case VT_R4: v.fltVal = float(value); break;
    case VT_R8: v.dblVal = double(value); break;
    case VT_DATE: v.date = double(value); break;
    case VT_CY: v.cyVal.int64 = LONGLONG(value); break;  // raw, in ten-thousandths
    case VT_BOOL: v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_ERROR: v.scode = SCODE(value); break;
    default: break;
    }
    return v;
}

inline Variant i1(long double x) { return ofKind(VT_I1, x); }
inline Variant ui1(long double x) { return ofKind(VT_UI1, x); }
inline Variant i2(long double x) { return ofKind(VT_I2, x); }
inline Variant ui2(long double x) { return ofKind(VT_UI2, x); }
inline Variant i4(long double x) { return ofKind(VT_I4, x); }
inline Variant ui4(long double x) { return ofKind(VT_UI4, x); }
// The 64-bit kinds bypass ofKind: where long double is no wider than double it holds 53 bits, and
// values such as UINT64_MAX would be rounded.
inline Variant i8(long long x) { Variant v; v.vt = VT_I8; v.llVal = x; return v; }
inline Variant ui8(unsigned long long x) { Variant v; v.vt = VT_UI8; v.ullVal = x; return v; }
inline Variant r4(float x) { return ofKind(VT_R4, x); }
inline Variant r8(double x) { return ofKind(VT_R8, x); }
inline Variant date(double x) { return ofKind(VT_DATE, x); }
// Takes the stored integer unscaled: cy(15000) is the amount 1.5.
inline Variant cy(long long raw) { Variant v; v.vt = VT_CY; v.cyVal.int64 = raw; return v; }
inline Variant boolean(bool b) { return Variant(b); }
// A VT_BOOL holding any 16-bit value, as careless clients make them (1 for True).
inline Variant rawBool(SHORT value) { Variant v; v.vt = VT_BOOL; v.boolVal = value; return v; }
inline Variant str(const char16_t* s) { return Variant(s); }
// The value is (hi * 2^64 + lo) / 10^scale, with the sign kept apart: dec(true, 2, 0, 250) is
// -2.50.
inline Variant dec(bool negative, unsigned scale, uint32_t hi, uint64_t lo) {
    Variant v;
    v.decVal.scale = BYTE(scale);
    v.decVal.sign = negative ? DECIMAL_NEG : 0;
    v.decVal.Hi32 = hi;
    v.decVal.Lo64 = lo;
    // vt lies on the DECIMAL's first word, which none of the field writes above touch, so the tag
    // is set on its own.
    v.vt = VT_DECIMAL;
    return v;
}

// "I4 5", "R8 2.5", "BSTR 'x'", "DEC -2.50 (scale 2)"...
inline std::string describe(const VARIANT& v) {
    char buf[160];
    switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: std::snprintf(buf, sizeof buf, "I1 %d", v.cVal); break;
    case VT_UI1: std::snprintf(buf, sizeof buf, "UI1 %u", v.bVal); break;
    case VT_I2: std::snprintf(buf, sizeof buf, "I2 %d", v.iVal); break;
    case VT_UI2: std::snprintf(buf, sizeof buf, "UI2 %u", v.uiVal); break;
    case VT_I4: std::snprintf(buf, sizeof buf, "I4 %d", v.lVal); break;
    case VT_UI4: std::snprintf(buf, sizeof buf, "UI4 %u", v.ulVal); break;
    case VT_INT: std::snprintf(buf, sizeof buf, "INT %d", v.intVal); break;
    case VT_UINT: std::snprintf(buf, sizeof buf, "UINT %u", v.uintVal); break;
    case VT_I8: std::snprintf(buf, sizeof buf, "I8 %lld", (long long)v.llVal); break;
    case VT_UI8: std::snprintf(buf, sizeof buf, "UI8 %llu", (unsigned long long)v.ullVal); break;
    // Nine digits for R4 and seventeen for R8 are enough to tell any two different finite values
    // apart, so a rounding error in the last bit shows up in the text: 0.1f reads 0.100000001.
    case VT_R4: std::snprintf(buf, sizeof buf, "R4 %.9g", double(v.fltVal)); break;
    case VT_R8: std::snprintf(buf, sizeof buf, "R8 %.17g", v.dblVal); break;
    case VT_DATE: std::snprintf(buf, sizeof buf, "DATE %.17g", v.date); break;
    case VT_CY: std::snprintf(buf, sizeof buf, "CY %lld", (long long)v.cyVal.int64); break;
    case VT_BOOL: std::snprintf(buf, sizeof buf, "BOOL %d", v.boolVal); break;
    case VT_ERROR: std::snprintf(buf, sizeof buf, "ERROR %#x", unsigned(v.scode)); break;
    // A string may be of any length, so it is returned directly instead of going through the fixed
    // buffer.
    case VT_BSTR: return "BSTR '" + toUtf8(fromBstr(v.bstrVal)) + "'";
    case VT_DECIMAL: {
        // Joins the 96-bit integer. printf has no format for 128 bits, so the digits are peeled
        // off from the low end and put in front of each other.
        unsigned __int128 m = (unsigned __int128)(v.decVal.Hi32) << 64 | v.decVal.Lo64;
        std::string digits;
        // The body runs before the test so that zero still yields one digit.
        do {
            digits.insert(digits.begin(), char('0' + int(m % 10)));
            m /= 10;
        } while (m);
        // The digits are printed as the unscaled integer: -2.50 reads "DEC -250 (scale 2)". This
        // keeps 2.5 and 2.50 distinct.
        std::snprintf(buf, sizeof buf, "DEC %s%s (scale %u)", v.decVal.sign ? "-" : "", digits.c_str(),
                      v.decVal.scale);
        break;
    }
    // Other kinds show only their tag, so two arrays or objects of the same type read alike
    // whatever they hold.
    default: std::snprintf(buf, sizeof buf, "vt %#x", v.vt); break;
    }
    return buf;
}

}  // namespace rt::test
