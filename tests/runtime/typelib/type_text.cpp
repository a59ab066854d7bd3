/*
 * Turns a type description into text by walking it from the outside in: pointers and arrays
 * recurse into their element, user-defined types are resolved through the owning ITypeInfo and
 * named, and simple types map to fixed words. Failures become text as well, so a comparison shows
 * them as a mismatch.
 */
#include "tests/runtime/typelib/type_text.hpp"

#include "autort/string.hpp"
#include "autort/typelib.hpp"

std::string u8(BSTR b) { return b ? rt::toUtf8(rt::StringView(b, SysStringLen(b))) : std::string(); }

std::string nameOf(ITypeInfo* info) {
    BSTR name = nullptr;
    if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return "?";
    std::string s = u8(name);
    SysFreeString(name);
    return s;
}

std::string typeText(ITypeInfo* owner, const TYPEDESC& t) {
    switch (t.vt) {
    // A pointer to an array of VARIANT comes out as SAFEARRAY(VARIANT)*.
    case VT_PTR: return typeText(owner, *t.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + typeText(owner, *t.lptdesc) + ")";
    case VT_USERDEFINED: {
        rt::ComPtr<ITypeInfo> ref;
        // hreftype has meaning only within the type info it came from, so owner must be the one
        // that supplied t.
        if (FAILED(owner->GetRefTypeInfo(t.hreftype, ref.put()))) return "<unresolved>";
        return nameOf(ref.get());
    }
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_R8: return "double";
    case VT_BSTR: return "BSTR";
    case VT_VARIANT: return "VARIANT";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    case VT_DISPATCH: return "IDispatch*";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_UI4: return "unsigned long";
    case VT_UINT: return "unsigned int";
    case VT_UI2: return "unsigned short";
    default: return "vt" + std::to_string(t.vt);
    }
}
