// VariantChangeType on any variant a client can pass, to any type code, in the locales that read
// and write text differently. It answers one of its documented codes; on success the result has
// the asked-for type, on failure the destination is as it was; the source is never changed; a
// conversion in place gives what a conversion into another variant gives; integers and currency
// survive the way to text and back, and bytes the way to a string and back.
#include <cstring>
#include <string>

#include "autort/oleauto.h"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/fuzz_variant.hpp"

using fuzz::check;

namespace {

constexpr VARTYPE kTargets[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,  VT_R8,      VT_CY,      VT_DATE,
                                VT_BSTR,  VT_ERROR, VT_BOOL, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                                VT_I8,    VT_UI8,  VT_INT, VT_UINT, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT,
                                VT_RECORD, VT_ARRAY | VT_UI1, VT_ARRAY | VT_VARIANT, VT_ARRAY | VT_BSTR};
// en-US, en-GB, de-DE, fr-FR, es-ES, it-IT, ja-JP, ru-RU, the invariant locale, the user's.
constexpr LCID kLocales[] = {0x0409, 0x0809, 0x0407, 0x040C, 0x0C0A, 0x0410, 0x0411, 0x0419, 0x007F, LOCALE_USER_DEFAULT};
constexpr USHORT kFlags[] = {0, VARIANT_NOVALUEPROP, VARIANT_ALPHABOOL, VARIANT_LOCALBOOL, VARIANT_NOUSEROVERRIDE};

bool knownCode(HRESULT hr) {
    return hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_BADVARTYPE ||
           hr == E_INVALIDARG || hr == E_OUTOFMEMORY;
}

bool isInteger(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_CY:
        return true;
    default:
        return false;
    }
}

size_t valueSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    default: return 0;
    }
}

// The value, for comparing two results: the bytes that hold it for plain kinds, the characters
// of text, whether there is an object.
std::string fingerprint(const VARIANT& v) {
    std::string out = std::to_string(v.vt) + ":";
    if (v.vt == VT_BSTR) {
        out += v.bstrVal ? fuzz::hex(v.bstrVal, SysStringByteLen(v.bstrVal)) : "";
    } else if (v.vt == VT_DECIMAL) {
        out += fuzz::hex(reinterpret_cast<const uint8_t*>(&v.decVal) + 2, sizeof(DECIMAL) - 2);
    } else if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
        out += v.punkVal ? "object" : "nothing";
    } else if (v.vt == (VT_ARRAY | VT_UI1) && v.parray && v.parray->cDims == 1) {
        out += fuzz::hex(static_cast<const uint8_t*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
    } else if (v.vt == VT_RECORD) {
        out += v.brecVal.pvRecord ? "record" : "no record";
    } else {
        out += fuzz::hex(reinterpret_cast<const uint8_t*>(&v) + 8, valueSize(v.vt));
    }
    return out;
}

std::string bytesOf(const VARIANT& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::VariantStore store;
    VARIANT src = store.read(in);
    VARTYPE to = in.ConsumeBool() ? in.PickValueInArray(kTargets) : in.ConsumeIntegral<VARTYPE>();
    USHORT flags = in.PickValueInArray(kFlags);
    LCID lcid = in.ConsumeBool() ? in.PickValueInArray(kLocales) : in.ConsumeIntegral<LCID>();

    // Into another variant that already holds a value: kept on failure, released on success.
    VARIANT dst;
    VariantInit(&dst);
    dst.vt = VT_BSTR;
    dst.bstrVal = SysAllocString(u"before");
    const std::string srcBefore = bytesOf(src), srcValue = fingerprint(src), dstBefore = bytesOf(dst);
    HRESULT hr = VariantChangeTypeEx(&dst, &src, lcid, flags, to);
    check(knownCode(hr), "an unexpected code " + std::to_string(hr));
    check(bytesOf(src) == srcBefore && fingerprint(src) == srcValue, "the source changed");
    if (SUCCEEDED(hr)) check(dst.vt == to, "the result has another type than asked for");
    else check(bytesOf(dst) == dstBefore, "a failed conversion changed the destination");

    // In place, on a copy of the source.
    VARIANT copy;
    VariantInit(&copy);
    if (SUCCEEDED(VariantCopy(&copy, &src))) {
        HRESULT inPlace = VariantChangeTypeEx(&copy, &copy, lcid, flags, to);
        check(inPlace == hr, "in place answered differently: " + std::to_string(inPlace) + " / " + std::to_string(hr) + " from vt " + std::to_string(src.vt) + " to " + std::to_string(to));
        if (SUCCEEDED(hr) && to != VT_DISPATCH && to != VT_UNKNOWN)
            check(fingerprint(copy) == fingerprint(dst),
                  "in place gave another value: " + fingerprint(copy) + " / " + fingerprint(dst) + " from vt " +
                      std::to_string(src.vt) + " to " + std::to_string(to));
    }

    // Integers and currency to text and back.
    if (SUCCEEDED(hr) && isInteger(to) && flags == 0) {
        VARIANT text, back;
        VariantInit(&text);
        VariantInit(&back);
        check(VariantChangeTypeEx(&text, &dst, lcid, 0, VT_BSTR) == S_OK, "an integer has no text");
        check(VariantChangeTypeEx(&back, &text, lcid, 0, to) == S_OK, "an integer's text does not read back");
        check(fingerprint(back) == fingerprint(dst), "an integer's text reads back as another value");
        VariantClear(&text);
        VariantClear(&back);
    }
    // Bytes to text and back are the same bytes.
    if (SUCCEEDED(hr) && to == VT_BSTR && src.vt == (VT_ARRAY | VT_UI1)) {
        VARIANT back;
        VariantInit(&back);
        check(VariantChangeTypeEx(&back, &dst, lcid, 0, VT_ARRAY | VT_UI1) == S_OK, "text of bytes has no bytes");
        check(fingerprint(back) == fingerprint(src), "bytes through text came back changed");
        VariantClear(&back);
    }
    VariantClear(&copy);
    VariantClear(&dst);
    VariantClear(&src);
    return 0;
}
