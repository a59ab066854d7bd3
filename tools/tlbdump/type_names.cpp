/*
 * Turns type information read through ITypeInfo into IDL text. Types and values take separate
 * paths: typeName walks a TYPEDESC recursively, while literal picks the VARIANT member that
 * matches its vt. Both get their strings through utf8, which accepts a null BSTR. Unreadable
 * documentation gives empty fields and an unresolved type gives a commented placeholder, but an
 * implemented type that cannot be read throws.
 */
#include "type_names.hpp"

#include <charconv>
#include <cstdio>

#include "autort/ptr.hpp"
#include "autort/string.hpp"

namespace tlbdump {

// The length comes from the BSTR itself, not from a search for a terminator, so embedded nulls
// count. A null BSTR is a valid empty string and gives "".
std::string utf8(BSTR b) { return b ? rt::toUtf8(rt::StringView(b, SysStringLen(b))) : std::string(); }

Doc documentation(ITypeInfo* info, MEMBERID memid) {
    Doc d;
    BSTR name = nullptr, doc = nullptr;
    if (SUCCEEDED(info->GetDocumentation(memid, &name, &doc, &d.context, nullptr))) {
        d.name = utf8(name);
        d.doc = utf8(doc);
    }
    // Both strings belong to the caller. They start as null and SysFreeString ignores null, so
    // this also runs after a failed call.
    SysFreeString(name);
    SysFreeString(doc);
    return d;
}

ImplementedType implementedType(ITypeInfo* coclass, UINT index, const std::string& coclassName) {
    ImplementedType t;
    HREFTYPE ref;
    // The order matters: ref is set by the first call and read by the last, and || stops at the
    // first failure, so ref is never read unset.
    if (FAILED(coclass->GetRefTypeOfImplType(index, &ref)) || FAILED(coclass->GetImplTypeFlags(index, &t.flags)) ||
        FAILED(coclass->GetRefTypeInfo(ref, t.info.put())))
        throw std::runtime_error("implemented type " + std::to_string(index) + " of " + coclassName + " not found");
    return t;
}

// digits is a minimum width, so hex(0x1F, 4) gives "0x001F" and a wider value keeps all its
// digits.
std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

std::string typeName(ITypeInfo* owner, const TYPEDESC& t) {
    switch (t.vt) {
    // Each pointer level adds one star after the inner type, so a pointer to a pointer to VT_I4
    // becomes "long**".
    case VT_PTR: return typeName(owner, *t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + typeName(owner, *t.lptdesc) + ")";
    case VT_USERDEFINED: {
        rt::ComPtr<ITypeInfo> ref;
        BSTR name = nullptr;
        // An HREFTYPE has meaning only within the type info that holds it, so owner must be the
        // one t came from.
        if (FAILED(owner->GetRefTypeInfo(t.hreftype, ref.put())) ||
            FAILED(ref->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "/* unresolved 0x%08X */ void", t.hreftype);
            return buf;
        }
        std::string s = utf8(name);
        SysFreeString(name);
        return s;
    }
    case VT_I1: return "char";
    case VT_UI1: return "unsigned char";
    case VT_I2: return "short";
    case VT_UI2: return "unsigned short";
    case VT_I4: return "long";
    case VT_UI4: return "unsigned long";
    case VT_INT: return "int";
    case VT_UINT: return "unsigned int";
    case VT_I8: return "hyper";
    case VT_UI8: return "unsigned hyper";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_CY: return "CURRENCY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "IDispatch*";
    case VT_ERROR: return "SCODE";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_DECIMAL: return "DECIMAL";
    case VT_VOID: return "void";
    case VT_HRESULT: return "HRESULT";
    case VT_LPSTR: return "LPSTR";
    case VT_LPWSTR: return "LPWSTR";
    default: return "/* vt " + std::to_string(t.vt) + " */ void";
    }
}

// Bytes of multi-byte UTF-8 characters never equal the ASCII characters escaped here, so they pass
// through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string literal(const VARIANT& v) {
    auto real = [](double d) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string s(buf, r.ptr);
        // Keeps whole numbers recognisable as floating point: 3.0 prints as "3" and becomes "3.0".
        // Text with a point or exponent, infinities and NaN stay as they are.
        if (s.find_first_of(".e") == std::string::npos && s.find("inf") == std::string::npos &&
            s.find("nan") == std::string::npos)
            s += ".0";
        return s;
    };
    switch (v.vt) {
    // cVal is promoted to int, so 65 prints as "65" and not as "A".
    case VT_I1: return std::to_string(v.cVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_I2: return std::to_string(v.iVal);
    case VT_UI2: return std::to_string(v.uiVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_INT: return std::to_string(v.intVal);
    case VT_UINT: return std::to_string(v.uintVal);
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI8: return std::to_string(v.ullVal);
    case VT_ERROR: return std::to_string(v.scode);
    // VARIANT_TRUE is -1, and any nonzero value is written that way.
    case VT_BOOL: return v.boolVal ? "-1" : "0";
    case VT_R4: return real(v.fltVal);
    case VT_R8: return real(v.dblVal);
    case VT_DATE: return real(v.date);
    // CURRENCY is an integer scaled by 10000, so a stored 12345 prints as 1.2345.
    case VT_CY: return real(static_cast<double>(v.cyVal.int64) / 10000);
    case VT_BSTR: return quoted(utf8(v.bstrVal));
    case VT_EMPTY: return "/* empty */ 0";
    case VT_NULL: return "/* null */ 0";
    default: return "/* vt " + std::to_string(v.vt) + " */ 0";
    }
}

}  // namespace tlbdump
