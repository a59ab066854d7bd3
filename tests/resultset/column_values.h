// Column values in the tests' own terms: made from a decimal's text or a byte string, compared
// kind and value alike (a Double to the last bit, NaN equal to NaN), shown for a failure message.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "autort/safearray.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"

namespace nuva::test {

// A DECIMAL from the text of a number without an exponent ("-12.50").
inline rt::Variant decimalValue(const std::string& text) {
    rt::Variant v;
    unsigned __int128 mantissa = 0;
    int scale = -1;
    for (char c : text) {
        if (c == '.') scale = 0;
        else if (c >= '0' && c <= '9') mantissa = mantissa * 10 + unsigned(c - '0'), scale += scale >= 0;
    }
    v.decVal.scale = static_cast<BYTE>(scale < 0 ? 0 : scale);
    v.decVal.sign = text[0] == '-' ? DECIMAL_NEG : 0;
    v.decVal.Hi32 = static_cast<ULONG>(mantissa >> 64);
    v.decVal.Lo64 = static_cast<ULONGLONG>(mantissa);
    v.vt = VT_DECIMAL;
    return v;
}

// A DECIMAL as text, without trailing zeros after the point.
inline std::string decimalText(const DECIMAL& d) {
    unsigned __int128 mantissa = (static_cast<unsigned __int128>(d.Hi32) << 64) | d.Lo64;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(mantissa % 10)));
        mantissa /= 10;
    } while (mantissa != 0);
    if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
    if (d.scale) digits.insert(digits.size() - d.scale, ".");
    if (d.scale) {
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return (d.sign & DECIMAL_NEG ? "-" : "") + digits;
}

inline rt::Variant byteArrayValue(const std::string& bytes) {
    rt::SafeArray array(VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(array.get()->pvData, bytes.data(), bytes.size());
    rt::Variant v;
    v.parray = array.detach();
    v.vt = VT_ARRAY | VT_UI1;
    return v;
}

// The bytes of a one-dimensional array of bytes.
inline std::string bytesOf(const VARIANT& v) {
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray || v.parray->cDims != 1) return {};
    return std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
}

inline bool sameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_EMPTY: return true;
    case VT_BSTR: return rt::fromBstr(a.bstrVal) == rt::fromBstr(b.bstrVal);
    case VT_R8: return a.dblVal == b.dblVal ? std::signbit(a.dblVal) == std::signbit(b.dblVal)
                                             : std::isnan(a.dblVal) && std::isnan(b.dblVal);
    case VT_DECIMAL: return decimalText(a.decVal) == decimalText(b.decVal);
    case VT_ARRAY | VT_UI1: return bytesOf(a) == bytesOf(b);
    default: return false;
    }
}

inline std::string hexOf(const std::string& bytes) {
    std::string out;
    char pair[3];
    for (unsigned char c : bytes) std::snprintf(pair, sizeof pair, "%02x", c), out += pair;
    return out;
}

inline std::string showValue(const VARIANT& v) {
    switch (v.vt) {
    case VT_EMPTY: return "Empty";
    case VT_BSTR: return "text [" + rt::toUtf8(rt::fromBstr(v.bstrVal)).substr(0, 60) + "]";
    case VT_R8: {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", v.dblVal);
        return std::string("number ") + number;
    }
    case VT_DECIMAL: return "decimal " + decimalText(v.decVal);
    case VT_ARRAY | VT_UI1: return "bytes " + hexOf(bytesOf(v).substr(0, 40)) + " (" + std::to_string(bytesOf(v).size()) + ")";
    default: return "kind " + std::to_string(v.vt);
    }
}

}  // namespace nuva::test
