// A function as Invoke calls it: the facts of its description, the types of its parameters and
// result resolved, and the libffi call interface made. Made once per function of a type (see
// dispatch_table.hpp), or per call for type information the runtime does not keep.
#pragma once

#include <ffi.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "autort/variant.hpp"
#include "type_holders.hpp"
#include "value_type.hpp"
#include "vtable_call.hpp"

namespace rt::dispatch {

struct PreparedParam {
    ParamType type;
    USHORT flags = 0;
    bool hasDefaultValue = false;  // PARAMFLAG_FHASDEFAULT with its PARAMDESCEX
    Variant defaultValue;
};

struct PreparedFunction {
    MEMBERID memid = 0;
    INVOKEKIND invkind = INVOKE_FUNC;
    FUNCKIND funckind = FUNC_VIRTUAL;
    SHORT oVft = 0;
    SHORT cParamsOpt = 0;
    std::vector<PreparedParam> params;
    int retval = -1;              // the [retval] parameter, if any
    std::vector<UINT> visible;    // the parameters a caller passes: all but the locale and retval
    ValueType returnType;

    // Where a description's types fail, the call fails at the same point as it always has:
    HRESULT paramsResult = S_OK;  // before any argument is looked at
    HRESULT returnResult = S_OK;  // once the arguments are bound
    HRESULT callResult = S_OK;    // once they are prepared: a type libffi cannot pass, or a refused cif

    std::vector<ffi_type*> ffiTypes;  // the instance pointer first
    ffi_cif cif{};
    // Up to six arguments, the instance pointer included, that all travel in general-purpose
    // registers, and a result in rax (or none): called through a plain function pointer, each
    // argument widened as libffi would. Kinds: byte size, 0x10 for signed.
    bool direct = false;
    std::array<uint8_t, 6> directKinds{};
    uint8_t directResult = 0;  // 0: no result
    // A member that a caller passes nothing (no parameter but its [retval]) and that reports its
    // outcome as an HRESULT: a call with no arguments needs no binding, only its slot called.
    bool withoutArguments = false;

    // Failures that the same description gives every time: the function can be kept.
    bool lasting() const noexcept;
};

// Prepares f, whose types resolve through its owner. Throws std::bad_alloc only.
std::unique_ptr<PreparedFunction> prepare(const FuncDesc& f);

// Calls the function's vtable slot on instance; args[0] must point at instance, args[1..] at the
// parameters. fn.callResult must be S_OK.
void callPrepared(const PreparedFunction& fn, void* instance, void** args, CallResult& result) noexcept;

}  // namespace rt::dispatch
