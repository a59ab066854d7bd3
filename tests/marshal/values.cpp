/*
 * Compares, prints and builds VARIANTs. A comparison first needs equal type tags, then either
 * walks two arrays, calling itself on each pair of elements, or picks a test that suits the type:
 * bytes for strings and scalars, fields for decimals, identity for objects. Nothing is converted,
 * so a 2-byte 5 and a 4-byte 5 are different values.
 */
#include "tests/marshal/values.hpp"

#include <cstring>
#include <sstream>

namespace marshal_test {

namespace {

// COM promises one IUnknown pointer per object, whichever interface is asked, so two different
// interface pointers can be matched. The reference is released at once: the result is good for
// comparing, not for calling. Null gives null, so two empty object values are equal.
IUnknown* identity(IUnknown* p) {
    if (!p) return nullptr;
    IUnknown* id = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    if (id) id->Release();
    return id;
}

// Only the bytes that the type uses may be compared, since the rest of the union can hold
// leftovers: VT_I2 looks at 2 bytes and ignores the other 6. The default covers 8-byte types such
// as VT_R8, VT_CY and VT_DATE.
size_t scalarBytes(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    default: return 8;
    }
}

}  // namespace

bool sameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt & VT_ARRAY) {
        if (!a.parray || !b.parray) return a.parray == b.parray;
        rt::SafeArrayRef x(a.parray), y(b.parray);
        if (x.lbound() != y.lbound() || x.count() != y.count() || x.elementType() != y.elementType()) return false;
        VARTYPE element = x.elementType();
        // Both bounds are inclusive: a lower bound of 1 and a count of 3 visit 1, 2 and 3.
        for (int32_t i = x.lbound(); i <= x.ubound(); ++i) {
            LONG index = i;
            rt::Variant ea, eb;
            if (element == VT_VARIANT) {
                SafeArrayGetElement(a.parray, &index, ea.put());
                SafeArrayGetElement(b.parray, &index, eb.put());
            } else {
                // For a typed array SafeArrayGetElement writes the bare element and no tag, so the
                // tag is set here for the recursive call to go by.
                ea.vt = eb.vt = element;
                SafeArrayGetElement(a.parray, &index, &ea.llVal);
                SafeArrayGetElement(b.parray, &index, &eb.llVal);
            }
            if (!sameValue(ea, eb)) return false;
        }
        return true;
    }
    switch (a.vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR:
        // Lengths are in bytes and the comparison does not stop at a NUL. A null BSTR has length 0
        // and so equals an empty one; the substitute literal just keeps a null pointer out of
        // memcmp.
        return SysStringByteLen(a.bstrVal) == SysStringByteLen(b.bstrVal) &&
               std::memcmp(a.bstrVal ? a.bstrVal : u"", b.bstrVal ? b.bstrVal : u"", SysStringByteLen(a.bstrVal)) == 0;
    case VT_DISPATCH: case VT_UNKNOWN: return identity(a.punkVal) == identity(b.punkVal);
    case VT_DECIMAL:
        // Scale counts: 1.0 (10, scale 1) and 1.00 (100, scale 2) are different here.
        return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign && a.decVal.Hi32 == b.decVal.Hi32 &&
               a.decVal.Lo64 == b.decVal.Lo64;
    default: return std::memcmp(&a.llVal, &b.llVal, scalarBytes(a.vt)) == 0;
    }
}

// Scalars print all 8 bytes of the payload, so for a narrower type the upper digits may be
// leftovers that sameValue ignores.
std::string describe(const VARIANT& v) {
    std::ostringstream o;
    o << "vt " << v.vt;
    if (v.vt == VT_BSTR) o << " \"" << rt::toUtf8(rt::fromBstr(v.bstrVal)) << "\" (" << SysStringByteLen(v.bstrVal) << " bytes)";
    else if (v.vt & VT_ARRAY) o << " array of " << (v.parray ? rt::SafeArrayRef(v.parray).count() : 0);
    else if (v.vt != VT_EMPTY && v.vt != VT_NULL) o << " 0x" << std::hex << v.llVal;
    return o.str();
}

rt::Variant arrayOf(std::initializer_list<rt::Variant> items) {
    rt::SafeArray array = rt::SafeArray::ofVariants(std::vector<rt::Variant>(items));
    rt::Variant v;
    v.vt = VT_ARRAY | VT_VARIANT;
    // detach hands the array over to `v`; otherwise the local wrapper would still own it when the
    // function returns.
    v.parray = array.detach();
    return v;
}

}  // namespace marshal_test
