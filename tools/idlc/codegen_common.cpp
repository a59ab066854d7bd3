/*
 * Turns type library records into C and C++ spellings, without keeping any state, so that
 * separately written texts agree on the name of a type, accessor, parameter or GUID constant. A
 * parameter list joins type spellings with parameter names, and a type spelling recurses through
 * pointers until it reaches a named type. Type numbers are indexes into one library's tables, so
 * they must be used with the library they came from.
 */
#include <cstdio>
#include <set>

#include "codegen.hpp"

namespace idlc {
using namespace rt::tlb;

// The match is exact and case-sensitive: "class" becomes "class_", while "Class" stays as it is.
std::string cIdentifier(const std::string& name) {
    // C and C++ keywords, and the standard macros a natural class's header is likely to see.
    static const std::set<std::string> reserved = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const",
        "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return",
        "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum",
        "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int",
        "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
        "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "restrict",
        "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
        "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
        "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor",
        "xor_eq", "_Bool", "_Complex", "_Imaginary", "EOF", "NULL", "errno", "assert", "stdin", "stdout",
        "stderr", "TRUE", "FALSE", "This"};
    return reserved.count(name) ? name + "_" : name;
}

// at() throws std::out_of_range for an index outside the table. Each VT_PTR level adds one star,
// so a pointer to a pointer to VT_BSTR gives "BSTR**".
std::string cType(const Library& lib, uint32_t t) {
    const TypeDesc& d = lib.typeDescs.at(t);
    switch (d.vt) {
    case VT_I2: return "SHORT";
    case VT_I4: return "LONG";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "IDispatch*";
    case VT_ERROR: return "SCODE";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_DECIMAL: return "DECIMAL";
    case VT_I1: return "signed char";
    case VT_UI1: return "BYTE";
    case VT_UI2: return "USHORT";
    case VT_UI4: return "ULONG";
    case VT_I8: return "LONGLONG";
    case VT_UI8: return "ULONGLONG";
    case VT_INT: return "INT";
    case VT_UINT: return "UINT";
    case VT_VOID: return "void";
    case VT_HRESULT: return "HRESULT";
    // The element type is dropped: arrays of long and of BSTR are both SAFEARRAY*.
    case VT_SAFEARRAY: return "SAFEARRAY*";
    case VT_LPSTR: return "char*";
    case VT_LPWSTR: return "OLECHAR*";
    case VT_PTR: return cType(lib, d.operand) + "*";
    case VT_USERDEFINED:
        // An external reference carries its own name, so the imported library is not needed here.
        if (isExternal(d.operand)) return lib.extRefs.at(refIndex(d.operand)).name;
        return lib.types.at(refIndex(d.operand)).name;
    default: return "void";
    }
}

// The accessors of a property share f.name, so the prefix is what keeps get_Size and put_Size
// apart.
std::string abiMemberName(const Func& f) {
    switch (f.invkind) {
    case INVOKE_PROPERTYGET: return "get_" + f.name;
    case INVOKE_PROPERTYPUT: return "put_" + f.name;
    case INVOKE_PROPERTYPUTREF: return "putref_" + f.name;
    default: return f.name;
    }
}

// index counts from 0 but the made-up name from 1: an unnamed first parameter is "p1".
std::string paramName(const Param& p, size_t index) {
    return p.name.empty() ? "p" + std::to_string(index + 1) : cIdentifier(p.name);
}

// A long named id followed by an unnamed BSTR* gives "LONG id, BSTR* p2"; no parameters give an
// empty string.
std::string paramList(const Library& lib, const Func& f) {
    std::string out;
    for (size_t k = 0; k < f.params.size(); ++k) {
        if (k) out += ", ";
        out += cType(lib, f.params[k].type) + " " + paramName(f.params[k], k);
    }
    return out;
}

// The text is always 78 characters, since each field is padded to its full width, so it fits the
// buffer with its terminator.
std::string guidInitializer(const GUID& g) {
    char buf[128];
    std::snprintf(buf, sizeof buf,
                  "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::string guidConstantName(const TypeEntry& t) {
    switch (t.kind) {
    case TKIND_INTERFACE: return "IID_" + t.name;
    case TKIND_DISPATCH: return "DIID_" + t.name;
    case TKIND_COCLASS: return "CLSID_" + t.name;
    default: return {};
    }
}

// The directory goes first, so that a dot in it is not taken for the extension: "lib.v1/foo.tlb"
// becomes "foo.tlb", then "foo", then "foo.h".
std::string includeForImport(const std::string& importFile) {
    std::string stem = importFile;
    if (size_t slash = stem.find_last_of('/'); slash != std::string::npos) stem = stem.substr(slash + 1);
    if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem = stem.substr(0, dot);
    if (stem == "stdole2") return "autort/stdole2.h";
    return stem + ".h";
}

}  // namespace idlc
