/*
 * Converts GUIDs to and from their braced text form. Both parsing entry points share parseBraced,
 * which checks length and punctuation before it reads a digit and fills a local GUID, so the
 * caller's output is written only on success. StringFromGUID2 produces the same layout in upper
 * case, while parsing accepts either case.
 */
#include "autort/types.h"

// The braced registry form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
namespace {

constexpr int kBracedChars = 38;
constexpr char kHex[] = "0123456789ABCDEF";

int hexValue(OLECHAR c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at s[pos]; false on any non-hex character.
bool readHex(LPCOLESTR s, int pos, int digits, uint64_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hexValue(s[pos + i]);
        if (v < 0) return false;
        out = (out << 4) | uint64_t(v);
    }
    return true;
}

HRESULT parseBraced(LPCOLESTR s, GUID* out) {
    if (!out) return E_INVALIDARG;
    if (!s) return CO_E_CLASSSTRING;
    // Looks for an early terminator first, so that the fixed indexes below, up to s[38], stay
    // inside the string.
    for (int i = 0; i < kBracedChars; ++i)
        if (!s[i]) return CO_E_CLASSSTRING;
    if (s[kBracedChars] != 0 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        return CO_E_CLASSSTRING;
    GUID g{};
    uint64_t v;
    if (!readHex(s, 1, 8, v)) return CO_E_CLASSSTRING;
    g.Data1 = uint32_t(v);
    if (!readHex(s, 10, 4, v)) return CO_E_CLASSSTRING;
    g.Data2 = uint16_t(v);
    if (!readHex(s, 15, 4, v)) return CO_E_CLASSSTRING;
    g.Data3 = uint16_t(v);
    // Offsets of the digit pairs of Data4; the dash at 24 is why 22 is followed by 25.
    static constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(s, kBytePos[i], 2, v)) return CO_E_CLASSSTRING;
        g.Data4[i] = uint8_t(v);
    }
    *out = g;
    return S_OK;
}

}  // namespace

extern "C" {

int StringFromGUID2(REFGUID g, LPOLESTR lpsz, int cchMax) {
    // Needs room for 39 characters, terminator included, and returns that count; 0 means nothing
    // was written.
    if (!lpsz || cchMax < kBracedChars + 1) return 0;
    int n = 0;
    auto put = [&](uint64_t value, int digits) {
        // Highest digit first, with leading zeros: 0x1F in 4 digits gives 001F.
        for (int i = digits - 1; i >= 0; --i) lpsz[n++] = OLECHAR(kHex[(value >> (4 * i)) & 0xF]);
    };
    lpsz[n++] = '{';
    put(g.Data1, 8);
    lpsz[n++] = '-';
    put(g.Data2, 4);
    lpsz[n++] = '-';
    put(g.Data3, 4);
    lpsz[n++] = '-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    lpsz[n++] = '-';
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    lpsz[n++] = '}';
    lpsz[n++] = 0;
    return n;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) { return parseBraced(lpsz, pclsid); }

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) { return parseBraced(lpsz, lpiid); }
}
