/*
 * Builds, from type information, the description of an interface's vtable: its methods by slot,
 * their parameter types and a prepared libffi call for each. describeInterface looks for the type
 * information in the registry first and in the runtime's own type library second, then walks the
 * inheritance chain and has describeMethod fill in a MethodSpec per function. An interface found
 * in neither place yields null, while a single method that cannot be called this way only gets a
 * refusal code.
 */
#include "com/interface_spec.hpp"

#include <cstdio>
#include <new>

#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "autort/typelib.hpp"
#include "dispatch/type_holders.hpp"
#include "dispatch/vtable_call.hpp"

namespace rt::marshal {

namespace {

// The marshalers of Automation interfaces: dispinterfaces, and dual or oleautomation ones.
constexpr GUID kPSDispatch = {0x00020420, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPSOAInterface = {0x00020424, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

ComPtr<ITypeInfo> registeredTypeInfo(const IID& iid) {
    try {
        Registry reg = Registry::read();
        std::string key = "HKEY_CLASSES_ROOT\\Interface\\" + guidToString(iid);
        std::optional<std::string> ps = reg.getString(key + "\\ProxyStubClsid32");
        std::optional<GUID> marshaler = ps ? guidFromString(*ps) : std::nullopt;
        // An interface registered with another marshaler is not described from its type library,
        // even if it has one.
        if (!marshaler || (*marshaler != kPSDispatch && *marshaler != kPSOAInterface)) return nullptr;
        std::optional<std::string> lib = reg.getString(key + "\\TypeLib");
        std::optional<std::string> version = reg.getString(key + "\\TypeLib", "Version");
        std::optional<GUID> libid = lib ? guidFromString(*lib) : std::nullopt;
        unsigned major = 0, minor = 0;
        // Both parts are hexadecimal and required: "1.a" is major 1, minor 10, and "1" alone is
        // rejected.
        if (!libid || !version || std::sscanf(version->c_str(), "%x.%x", &major, &minor) != 2) return nullptr;
        ComPtr<ITypeLib> tl;
        ComPtr<ITypeInfo> info;
        if (FAILED(LoadRegTypeLib(*libid, static_cast<WORD>(major), static_cast<WORD>(minor), 0, tl.put()))) return nullptr;
        if (FAILED(tl->GetTypeInfoOfGuid(iid, info.put()))) return nullptr;
        return info;
    } catch (const RegistryError&) {
        return nullptr;
    }
}

// Collection and whatever else the runtime's own library declares as an Automation interface.
ComPtr<ITypeInfo> standardTypeInfo(const IID& iid) {
    ComPtr<ITypeLib> std = standardTypeLib();
    ComPtr<ITypeInfo> info;
    if (!std || FAILED(std->GetTypeInfoOfGuid(iid, info.put()))) return nullptr;
    dispatch::TypeAttr attr;
    // Either flag is enough; other types in the library are not treated as Automation interfaces.
    if (FAILED(attr.load(*info)) || !(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION))) return nullptr;
    return info;
}

bool isRoot(const IID& iid) { return iid == IID_IUnknown || iid == IID_IDispatch; }

// Does not fail: what cannot be called is recorded in m.refusal, so the method keeps its slot in
// the description.
void describeMethod(ITypeInfo& owner, const FUNCDESC& f, MethodSpec& m) {
    // From byte offset to index: with 8-byte pointers, offset 56 is slot 7.
    m.slot = static_cast<unsigned>(f.oVft / sizeof(void*));
    // The object pointer comes first, so params[i] corresponds to types[i + 1].
    m.types.push_back(&ffi_type_pointer);
    HRESULT bad = S_OK;
    for (SHORT i = 0; i < f.cParams && f.lprgelemdescParam; ++i) {
        const ELEMDESC& e = f.lprgelemdescParam[i];
        ParamSpec p;
        p.flags = e.paramdesc.wParamFlags;
        HRESULT hr = dispatch::resolveType(owner, e.tdesc, p.type);
        ffi_type* t = p.type.byRef ? &ffi_type_pointer : dispatch::ffiTypeOf(p.type.value.vt);
        // An out parameter that is not a reference would leave nowhere to write the value.
        if (FAILED(hr) || !t || (p.out() && !p.type.byRef)) bad = DISP_E_BADVARTYPE;
        m.types.push_back(t ? t : &ffi_type_pointer);
        m.params.push_back(p);
    }
    dispatch::ParamType ret;
    ffi_type* rt = nullptr;
    if (FAILED(dispatch::resolveType(owner, f.elemdescFunc.tdesc, ret)) || ret.byRef ||
        !(rt = dispatch::ffiTypeOf(ret.value.vt)))
        bad = DISP_E_BADVARTYPE;
    m.result = ret.value;
    if (f.funckind != FUNC_VIRTUAL && f.funckind != FUNC_PUREVIRTUAL) bad = DISP_E_BADVARTYPE;
    m.refusal = bad;
    // libffi keeps the pointer to the type array instead of copying it, so m.types must not change
    // after this.
    if (SUCCEEDED(bad) && ffi_prep_cif(&m.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(m.types.size()), rt,
                                       m.types.data()) != FFI_OK)
        m.refusal = DISP_E_BADVARTYPE;
}

}  // namespace

std::unique_ptr<InterfaceSpec> describeInterface(const IID& iid) {
    ComPtr<ITypeInfo> info = registeredTypeInfo(iid);
    if (!info) info = standardTypeInfo(iid);
    if (!info) return nullptr;
    auto spec = std::make_unique<InterfaceSpec>();
    spec->iid = iid;
    ComPtr<ITypeInfo> view = dispatch::interfaceView(*info);
    if (!view) {
        // A pure dispinterface: IDispatch is all its vtable has.
        spec->dispatch = true;
        // Three IUnknown slots and four of IDispatch.
        spec->slotCount = 7;
        return spec;
    }
    // The least any interface has; methods found below raise it.
    spec->slotCount = 3;
    bool complete = true;
    dispatch::forEachInChain(*view, [&](ITypeInfo& t) {
        dispatch::TypeAttr attr;
        // Assigns and returns false: an interface whose chain cannot be read in full is not
        // described at all.
        if (FAILED(attr.load(t))) return complete = false;
        // The roots' own methods are not listed; for IDispatch only the flag is set.
        if (isRoot(attr->guid)) {
            if (attr->guid == IID_IDispatch) spec->dispatch = true;
            return false;
        }
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            dispatch::FuncDesc f;
            // Skips functions without a usable vtable position, such as offset 60 with 8-byte
            // pointers.
            if (FAILED(f.load(t, i)) || f->oVft < 0 || f->oVft % sizeof(void*)) continue;
            auto m = std::make_unique<MethodSpec>();
            describeMethod(t, *f, *m);
            // Slots count from 0, so a method in slot 9 needs a count of 10.
            spec->slotCount = std::max(spec->slotCount, m->slot + 1);
            spec->methods.push_back(std::move(m));
        }
        return true;
    });
    if (!complete) return nullptr;
    // Covers an interface that derives from IDispatch and adds no methods.
    if (spec->dispatch) spec->slotCount = std::max(spec->slotCount, 7u);
    return spec;
}

}  // namespace rt::marshal
