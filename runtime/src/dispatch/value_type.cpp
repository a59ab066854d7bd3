/*
 * Turns a type description into the value type and by-reference flag that argument binding works
 * with. resolveType peels off the pointers and resolveValue handles what is left, going through
 * resolveUserDefined for references to other types, which comes back to it for typedefs. The
 * behindPointer flag travels along because an interface is valid only behind a pointer, which is
 * then part of the value and not a reference to it. DISP_E_BADVARTYPE also serves as a signal
 * inside: resolveType answers it by trying the other reading.
 */
#include "value_type.hpp"

#include "type_holders.hpp"

namespace rt::dispatch {

namespace {

// Ends a typedef chain that leads back to itself; a reference met at depth 17 is refused.
constexpr int MaxAliasDepth = 16;

bool derivesFromIDispatch(ITypeInfo& info) {
    bool found = false;
    forEachInChain(info, [&](ITypeInfo& t) {
        TypeAttr attr;
        if (FAILED(attr.load(t))) return false;
        // The flags cover an interface described as TKIND_INTERFACE that can still be used through
        // IDispatch.
        found = attr->typekind == TKIND_DISPATCH || (attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE)) ||
                attr->guid == IID_IDispatch;
        return !found;
    });
    return found;
}

HRESULT resolveValue(ITypeInfo& owner, const TYPEDESC& desc, bool behindPointer, ValueType& out, int depth);

HRESULT resolveUserDefined(ITypeInfo& owner, HREFTYPE ref, bool behindPointer, ValueType& out, int depth) {
    if (depth > MaxAliasDepth) return DISP_E_BADVARTYPE;
    ComPtr<ITypeInfo> target;
    HRESULT hr = owner.GetRefTypeInfo(ref, target.put());
    if (FAILED(hr)) return hr;
    TypeAttr attr;
    if (FAILED(hr = attr.load(*target))) return hr;
    switch (attr->typekind) {
    case TKIND_ENUM:
        // Refused so that resolveType tries again and reads a pointer to an enum as a by-reference
        // VT_I4.
        if (behindPointer) return DISP_E_BADVARTYPE;
        out.vt = VT_I4;
        return S_OK;
    case TKIND_ALIAS:
        // Resolved through target, since a reference inside the alias has meaning only in the type
        // information that holds it.
        return resolveValue(*target, attr->tdescAlias, behindPointer, out, depth + 1);
    case TKIND_INTERFACE:
    case TKIND_DISPATCH:
        if (!behindPointer) return DISP_E_BADVARTYPE;
        out.iid = attr->guid;
        out.vt = derivesFromIDispatch(*target) ? VT_DISPATCH : VT_UNKNOWN;
        return S_OK;
    case TKIND_COCLASS:
        // A coclass stands for its default interface; any Automation object will do.
        if (!behindPointer) return DISP_E_BADVARTYPE;
        out.iid = IID_IDispatch;
        out.vt = VT_DISPATCH;
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

bool isScalarOrText(VARTYPE vt) {
    switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

// behindPointer: desc is what a VT_PTR points at, where an interface type means a pointer to it.
HRESULT resolveValue(ITypeInfo& owner, const TYPEDESC& desc, bool behindPointer, ValueType& out, int depth) {
    // Starts from a blank value, so a second attempt by resolveType keeps nothing of the first.
    out = ValueType{};
    // Only a named type can turn out to be an interface. This also refuses a double pointer to a
    // scalar.
    if (behindPointer && desc.vt != VT_USERDEFINED) return DISP_E_BADVARTYPE;
    switch (desc.vt) {
    case VT_USERDEFINED:
        return resolveUserDefined(owner, desc.hreftype, behindPointer, out, depth);
    case VT_DISPATCH:
        out.vt = VT_DISPATCH;
        out.iid = IID_IDispatch;
        return S_OK;
    case VT_UNKNOWN:
        out.vt = VT_UNKNOWN;
        out.iid = IID_IUnknown;
        return S_OK;
    case VT_SAFEARRAY: {
        if (!desc.lptdesc) return DISP_E_BADVARTYPE;
        ParamType elem;
        HRESULT hr = resolveType(owner, *desc.lptdesc, elem);
        if (FAILED(hr)) return hr;
        if (elem.byRef || (elem.value.vt & VT_ARRAY)) return DISP_E_BADVARTYPE;
        // The array's VARTYPE has no room for an interface id, so elements may only be the two
        // interfaces that the VARTYPE itself names.
        if (isInterface(elem.value) && elem.value.iid != IID_IDispatch && elem.value.iid != IID_IUnknown)
            return DISP_E_BADVARTYPE;
        out.vt = VT_ARRAY | elem.value.vt;
        return S_OK;
    }
    case VT_VOID:
    case VT_HRESULT:
        out.vt = desc.vt;
        return S_OK;
    default:
        if (!isScalarOrText(desc.vt)) return DISP_E_BADVARTYPE;
        out.vt = desc.vt;
        return S_OK;
    }
}

}  // namespace

HRESULT resolveType(ITypeInfo& owner, const TYPEDESC& desc, ParamType& out) {
    out = ParamType{};
    if (desc.vt != VT_PTR) return resolveValue(owner, desc, false, out.value, 0);
    if (!desc.lptdesc) return DISP_E_BADVARTYPE;
    const TYPEDESC& inner = *desc.lptdesc;
    // A pointer to an interface is the interface value itself; any other pointer is by reference.
    if (inner.vt == VT_USERDEFINED) {
        // For a pointer to an interface the first attempt succeeds and byRef stays false. A
        // pointer to an enum fails it and becomes by reference on the second. Other errors, such
        // as type information that cannot be loaded, are returned at once.
        HRESULT hr = resolveValue(owner, inner, true, out.value, 0);
        if (SUCCEEDED(hr)) return hr;
        if (hr != DISP_E_BADVARTYPE) return hr;
        hr = resolveValue(owner, inner, false, out.value, 0);
        out.byRef = true;
        return hr;
    }
    out.byRef = true;
    // Two pointers are accepted only for an interface: the inner one belongs to the value, the
    // outer one makes it by reference.
    if (inner.vt == VT_PTR) {
        if (!inner.lptdesc) return DISP_E_BADVARTYPE;
        return resolveValue(owner, *inner.lptdesc, true, out.value, 0);
    }
    if (inner.vt == VT_VOID || inner.vt == VT_HRESULT) return DISP_E_BADVARTYPE;
    return resolveValue(owner, inner, false, out.value, 0);
}

size_t valueSize(VARTYPE vt) noexcept {
    // Tested first because a VARTYPE with the array bit matches none of the cases below.
    if (vt & VT_ARRAY) return sizeof(SAFEARRAY*);
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

bool isInterface(const ValueType& t) noexcept { return t.vt == VT_DISPATCH || t.vt == VT_UNKNOWN; }

}  // namespace rt::dispatch
