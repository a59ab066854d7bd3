/*
 * Compares two VARIANTs by content and prints one for a failure message. The comparison settles
 * the type first, then recurses through arrays, wrapping each raw element in a temporary VARIANT
 * so that one switch decides both single values and elements. Objects are equal when their
 * IUnknown is the same pointer, strings when their bytes are.
 */
#include "tests/runtime/com/values.hpp"

#include <cstring>
#include <sstream>

namespace marshal_test {

namespace {

// The reference is given back before returning, so the result is only for comparing, not for
// calling through.
IUnknown* identity(IUnknown* p) {
    if (!p) return nullptr;
    IUnknown* id = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    if (id) id->Release();
    return id;
}

size_t scalarBytes(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    // Eight bytes covers the 64-bit integers, doubles, dates and currency, and also the pointer of
    // a by-reference value, which is thus compared by address.
    default: return 8;
    }
}

}  // namespace

bool sameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt & VT_ARRAY) {
        if (!a.parray || !b.parray) return a.parray == b.parray;
        const SAFEARRAY &x = *a.parray, &y = *b.parray;
        VARTYPE element = VT_EMPTY, other = VT_EMPTY;
        SafeArrayGetVartype(a.parray, &element);
        SafeArrayGetVartype(b.parray, &other);
        if (x.cDims != y.cDims || x.cbElements != y.cbElements || element != other) return false;
        // The elements are walked as one flat run whatever the number of dimensions: bounds of 2
        // and 3 give 6 steps, and a dimension of 0 gives none.
        size_t count = 1;
        for (USHORT d = 0; d < x.cDims; ++d) {
            if (x.rgsabound[d].cElements != y.rgsabound[d].cElements || x.rgsabound[d].lLbound != y.rgsabound[d].lLbound)
                return false;
            count *= x.rgsabound[d].cElements;
        }
        for (size_t i = 0; i < count; ++i) {
            const char* pa = static_cast<const char*>(x.pvData) + i * x.cbElements;
            const char* pb = static_cast<const char*>(y.pvData) + i * y.cbElements;
            if (element == VT_VARIANT) {
                if (!sameValue(*reinterpret_cast<const VARIANT*>(pa), *reinterpret_cast<const VARIANT*>(pb))) return false;
                continue;
            }
            VARIANT ea, eb;
            VariantInit(&ea);
            VariantInit(&eb);
            ea.vt = eb.vt = element;
            // A DECIMAL fills the VARIANT from its first byte and overlaps vt, so it is copied
            // over the whole structure and vt is set again afterwards.
            std::memcpy(element == VT_DECIMAL ? static_cast<void*>(&ea) : &ea.llVal, pa, x.cbElements);
            std::memcpy(element == VT_DECIMAL ? static_cast<void*>(&eb) : &eb.llVal, pb, y.cbElements);
            ea.vt = eb.vt = element;
            if (!sameValue(ea, eb)) return false;  // views: nothing of their own to clear
        }
        return true;
    }
    switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR:
        // Lengths are in bytes, so embedded nulls count; a null BSTR has length 0 and equals an
        // empty one.
        return SysStringByteLen(a.bstrVal) == SysStringByteLen(b.bstrVal) &&
               std::memcmp(a.bstrVal ? a.bstrVal : u"", b.bstrVal ? b.bstrVal : u"", SysStringByteLen(a.bstrVal)) == 0;
    case VT_DISPATCH: case VT_UNKNOWN: return identity(a.punkVal) == identity(b.punkVal);
    case VT_DECIMAL:
        return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign && a.decVal.Hi32 == b.decVal.Hi32 &&
               a.decVal.Lo64 == b.decVal.Lo64;
    default: return std::memcmp(&a.llVal, &b.llVal, scalarBytes(a.vt)) == 0;
    }
}

std::string describe(const VARIANT& v) {
    std::ostringstream o;
    o << "vt " << v.vt;
    if (v.vt == VT_BSTR) o << " \"" << rt::toUtf8(rt::fromBstr(v.bstrVal)) << "\" (" << SysStringByteLen(v.bstrVal) << " bytes)";
    else if (v.vt & VT_ARRAY) o << " array of " << (v.parray ? v.parray->cDims : 0) << " dimensions";
    else if (v.vt != VT_EMPTY && v.vt != VT_NULL) o << " 0x" << std::hex << v.llVal;
    return o.str();
}

rt::Variant arrayOf(std::initializer_list<rt::Variant> items) {
    rt::SafeArray array = rt::SafeArray::ofVariants(std::vector<rt::Variant>(items));
    rt::Variant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    // The variant takes over the array that detach gives up.
    v.parray = array.detach();
    return v;
}

}  // namespace marshal_test
