#include "prepared_call.hpp"

namespace rt::dispatch {

namespace {

constexpr uint8_t kSigned = 0x10;
constexpr size_t kRegisterArguments = 6;

// The kind of an argument or result of type t in a general-purpose register; 0 for any other.
uint8_t integerKind(const ffi_type* t) noexcept {
    if (t == &ffi_type_pointer || t == &ffi_type_uint64) return 8;
    if (t == &ffi_type_sint64) return 8 | kSigned;
    if (t == &ffi_type_uint32) return 4;
    if (t == &ffi_type_sint32) return 4 | kSigned;
    if (t == &ffi_type_uint16) return 2;
    if (t == &ffi_type_sint16) return 2 | kSigned;
    if (t == &ffi_type_uint8) return 1;
    if (t == &ffi_type_sint8) return 1 | kSigned;
    return 0;
}

void prepareDirect(PreparedFunction& fn, const ffi_type* resultType) {
    if (fn.ffiTypes.size() > kRegisterArguments) return;
    fn.directResult = integerKind(resultType);
    if (resultType != &ffi_type_void && !fn.directResult) return;
    for (size_t k = 0; k < fn.ffiTypes.size(); ++k)
        if (!(fn.directKinds[k] = integerKind(fn.ffiTypes[k]))) return;
    fn.direct = true;
}

uint64_t widened(const void* value, uint8_t kind) noexcept {
    switch (kind) {
    case 1: return *static_cast<const uint8_t*>(value);
    case 1 | kSigned: return static_cast<uint64_t>(int64_t{*static_cast<const int8_t*>(value)});
    case 2: return *static_cast<const uint16_t*>(value);
    case 2 | kSigned: return static_cast<uint64_t>(int64_t{*static_cast<const int16_t*>(value)});
    case 4: return *static_cast<const uint32_t*>(value);
    case 4 | kSigned: return static_cast<uint64_t>(int64_t{*static_cast<const int32_t*>(value)});
    default: return *static_cast<const uint64_t*>(value);
    }
}

// A result that the same description gives on every try (a type Automation cannot carry, a
// malformed description), unlike one that depends on what can be loaded at the time.
bool lastingResult(HRESULT hr) noexcept { return SUCCEEDED(hr) || hr == DISP_E_BADVARTYPE || hr == E_UNEXPECTED; }

void prepareCall(PreparedFunction& fn) {
    fn.ffiTypes.reserve(fn.params.size() + 1);
    fn.ffiTypes.push_back(&ffi_type_pointer);
    for (const PreparedParam& p : fn.params) {
        ffi_type* t = p.type.byRef ? &ffi_type_pointer : ffiTypeOf(p.type.value.vt);
        if (!t) {
            fn.callResult = DISP_E_BADVARTYPE;
            return;
        }
        fn.ffiTypes.push_back(t);
    }
    ffi_type* resultType = ffiTypeOf(fn.returnType.vt);
    if (!resultType) {
        fn.callResult = DISP_E_BADVARTYPE;
        return;
    }
    if (ffi_prep_cif(&fn.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(fn.ffiTypes.size()), resultType,
                     fn.ffiTypes.data()) != FFI_OK) {
        fn.callResult = E_UNEXPECTED;
        return;
    }
    prepareDirect(fn, resultType);
}

}  // namespace

bool PreparedFunction::lasting() const noexcept {
    return lastingResult(paramsResult) && lastingResult(returnResult) && lastingResult(callResult);
}

std::unique_ptr<PreparedFunction> prepare(const FuncDesc& f) {
    auto fn = std::make_unique<PreparedFunction>();
    const FUNCDESC& d = *f;
    fn->memid = d.memid;
    fn->invkind = d.invkind;
    fn->funckind = d.funckind;
    fn->oVft = d.oVft;
    fn->cParamsOpt = d.cParamsOpt;
    const UINT count = d.cParams > 0 ? static_cast<UINT>(d.cParams) : 0;
    if (count && !d.lprgelemdescParam) {
        fn->paramsResult = E_UNEXPECTED;
        return fn;
    }
    fn->params.resize(count);
    for (UINT i = 0; i < count; ++i) {
        PreparedParam& p = fn->params[i];
        const ELEMDESC& elem = d.lprgelemdescParam[i];
        p.flags = elem.paramdesc.wParamFlags;
        if (HRESULT hr = resolveType(f.owner(), elem.tdesc, p.type); FAILED(hr)) {
            fn->paramsResult = hr;
            return fn;
        }
        if ((p.flags & PARAMFLAG_FHASDEFAULT) && elem.paramdesc.pparamdescex) {
            p.hasDefaultValue = true;
            if (FAILED(VariantCopy(p.defaultValue.put(), &elem.paramdesc.pparamdescex->varDefaultValue)))
                throw std::bad_alloc();
        }
        if (p.flags & PARAMFLAG_FLCID) continue;
        if ((p.flags & PARAMFLAG_FRETVAL) && fn->retval < 0 && p.type.byRef) fn->retval = static_cast<int>(i);
        else fn->visible.push_back(i);
    }
    ParamType ret;
    if (HRESULT hr = resolveType(f.owner(), d.elemdescFunc.tdesc, ret); FAILED(hr)) {
        fn->returnResult = hr;
        return fn;
    }
    if (ret.byRef) {
        fn->returnResult = DISP_E_BADVARTYPE;
        return fn;
    }
    fn->returnType = ret.value;
    prepareCall(*fn);
    fn->withoutArguments = fn->direct && SUCCEEDED(fn->callResult) && fn->returnType.vt == VT_HRESULT &&
                           (fn->funckind == FUNC_VIRTUAL || fn->funckind == FUNC_PUREVIRTUAL) && fn->oVft >= 0 &&
                           fn->oVft % sizeof(void*) == 0 &&
                           (fn->params.empty() || (fn->params.size() == 1 && fn->retval == 0));
    return fn;
}

void callPrepared(const PreparedFunction& fn, void* instance, void** args, CallResult& result) noexcept {
    void* const* vtable = *static_cast<void* const* const*>(instance);
    void* entry = vtable[fn.oVft / sizeof(void*)];
    if (fn.direct) {
        // The System V ABI passes these six in rdi, rsi, rdx, rcx, r8 and r9 and returns in rax,
        // whatever the callee's own integer types: the same registers libffi would fill, without
        // its per-call classification. Arguments beyond the callee's own are never read.
        uint64_t a[kRegisterArguments] = {};
        for (size_t k = 0; k < fn.ffiTypes.size(); ++k) a[k] = widened(args[k], fn.directKinds[k]);
        using Entry = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
        const uint64_t word = reinterpret_cast<Entry>(entry)(a[0], a[1], a[2], a[3], a[4], a[5]);
        // A result narrower than rax leaves the rest of it undefined: widened, as libffi does.
        if (fn.directResult) result.word = widened(&word, fn.directResult);
        return;
    }
    // libffi only reads the cif, so one prepared interface serves every thread at once.
    ffi_call(const_cast<ffi_cif*>(&fn.cif), reinterpret_cast<void (*)()>(entry), &result, args);
}

}  // namespace rt::dispatch
