// ITypeInfo::Invoke: find the function, bind the caller's arguments to its parameters, coerce
// them, call the vtable slot, then write results and by-reference values back.
#include "type_invoke.hpp"

#include <cstring>
#include <new>

#include "autort/ptr.hpp"
#include "autort/type_dispatch.hpp"
#include "autort/variant.hpp"
#include "coerce.hpp"
#include "excepinfo.hpp"
#include "nearest_function.hpp"
#include "small_array.hpp"

namespace rt::dispatch {

namespace {

// checkArguments refuses a flag word with no bit from this set, and one with a bit outside it.
constexpr WORD AllFlags = DISPATCH_METHOD | DISPATCH_PROPERTYGET | PutFlags;

// Only this scode makes the marker; a VT_ERROR holding another code is an ordinary argument.
bool isMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// Makes v the zero value of type vt (null for strings, objects and arrays; Empty for VARIANT).
void setZero(Variant& v, VARTYPE vt) {
    // Whatever v owns has to be released before the memset wipes the pointer to it.
    if (v.vt != VT_EMPTY) v.clear();
    std::memset(static_cast<VARIANT*>(&v), 0, sizeof(VARIANT));
    v.vt = vt == VT_VARIANT ? VARTYPE(VT_EMPTY) : vt;
}

// Where a value of type vt lives inside a VARIANT.
void* storageOf(VARIANT& v, VARTYPE vt) {
    // These two fill the VARIANT from its first byte, DECIMAL sharing the bytes of vt; the others
    // sit in the union after the header.
    if (vt == VT_VARIANT || vt == VT_DECIMAL) return &v;
    return &v.llVal;
}

// The function for memid that flags ask for, searched through info and its bases: for type
// information that keeps no table.
FuncDesc findFunction(ITypeInfo& info, MEMBERID memid, WORD flags, const DISPPARAMS& params) {
    NearestFunction<FuncDesc> nearest(flags);
    // Returning false ends the walk, so a type whose attributes cannot be read hides its bases
    // too. Once nearest is complete, neither the remaining functions nor the remaining bases are
    // read.
    forEachInChain(info, [&](ITypeInfo& t) {
        TypeAttr attr;
        if (FAILED(attr.load(t))) return false;
        for (UINT i = 0; i < attr->cFuncs && !nearest.complete(); ++i) {
            FuncDesc f;
            // Restricted members (IUnknown's and IDispatch's own) are not for late binding: a
            // caller's member id must never reach AddRef or Release.
            if (FAILED(f.load(t, i)) || f->memid != memid || (f->wFuncFlags & FUNCFLAG_FRESTRICTED)) continue;
            // Read before f is handed over: the order in which arguments are evaluated is
            // unspecified, so reading it inside the call could find f already moved from.
            const INVOKEKIND kind = f->invkind;
            nearest.offer(kind, std::move(f));
        }
        return !nearest.complete();
    });
    return nearest.take(params);
}

// One parameter of the call as libffi sees it, and what to do with it afterwards.
struct Slot {
    ParamType type;
    USHORT flags = 0;
    // value and address may point into this member, so a slot must stay where it is from bind
    // until the results are written back.
    Variant temp;                        // a value the engine owns: coerced, default, array, result
    void* address = nullptr;             // for by-reference parameters: the pointer passed
    void* value = nullptr;               // what libffi reads the argument from
    const VARIANT* writeBack = nullptr;  // the caller's by-reference argument to update
    UINT argIndex = 0;                   // in rgvarg, for puArgErr
};

// State of one invocation. bind fills a slot for each parameter, run passes the slots to libffi,
// and finish moves the results out. The function and the arguments are held by reference and must
// outlive the object; slots may point straight into the caller's rgvarg.
class Call {
public:
    Call(const PreparedFunction& fn, const IID& iid, DISPPARAMS& params, WORD flags)
        : fn_(fn), iid_(iid), params_(params), flags_(flags), slots_(fn.params.size()) {}

    HRESULT run(void* instance, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

private:
    HRESULT bind(UINT* argErr);
    HRESULT prepareBound(Slot& slot, VARIANT& arg);
    HRESULT prepareMissing(Slot& slot, const PreparedParam& param);
    HRESULT prepareVarArgs(Slot& slot, UINT firstPositional);
    void pointAt(Slot& slot, void* storage);
    HRESULT finish(const CallResult& raw, VARIANT* result, UINT* argErr);

    const PreparedFunction& fn_;
    const IID& iid_;
    DISPPARAMS& params_;
    WORD flags_;
    SmallArray<Slot, 6> slots_;
};

// libffi is given the address of each argument. For a by-value VT_I4 that is the storage itself;
// for a by-reference one the argument is a pointer, so value points at address, which in turn
// holds the storage's address.
void Call::pointAt(Slot& slot, void* storage) {
    if (slot.type.byRef) {
        slot.address = storage;
        slot.value = &slot.address;
    } else {
        slot.value = storage;
    }
}

// A recorded default comes first, then the optional flags, and a parameter with neither is an
// error. PARAMFLAG_FHASDEFAULT without a recorded default value is treated as merely optional.
HRESULT Call::prepareMissing(Slot& slot, const PreparedParam& param) {
    const VARTYPE vt = slot.type.value.vt;
    if (param.hasDefaultValue) {
        HRESULT hr = coerceArgument(param.defaultValue, slot.type.value, slot.temp);
        if (FAILED(hr)) return hr;
    } else if (slot.flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) {
        slot.temp.clear();
        if (vt == VT_VARIANT) {
            // A VARIANT can tell the member that the argument was left out; other types have no
            // such value and get zero.
            slot.temp.vt = VT_ERROR;
            slot.temp.scode = DISP_E_PARAMNOTFOUND;
        } else {
            setZero(slot.temp, vt);
        }
    } else {
        return DISP_E_PARAMNOTOPTIONAL;
    }
    pointAt(slot, storageOf(slot.temp, vt));
    return S_OK;
}

// Uses the caller's storage in place where the types already agree, and otherwise a converted copy
// in slot.temp. For by-reference parameters the copy is also noted for writing back.
HRESULT Call::prepareBound(Slot& slot, VARIANT& arg) {
    const ValueType& t = slot.type.value;
    // Interfaces other than IUnknown and IDispatch need a QueryInterface'd pointer of their own.
    const bool plainType = !isInterface(t) || t.iid == IID_IDispatch || t.iid == IID_IUnknown;
    if (!slot.type.byRef) {
        // A VT_I4 argument for a VT_I4 parameter is read directly from rgvarg, while a VT_I2
        // argument is first coerced into temp. A by-reference argument for a VARIANT parameter is
        // coerced as well.
        if ((plainType && arg.vt == t.vt) || (t.vt == VT_VARIANT && !(arg.vt & VT_BYREF))) {
            slot.value = storageOf(arg, t.vt);
            return S_OK;
        }
        HRESULT hr = coerceArgument(arg, t, slot.temp);
        if (FAILED(hr)) return hr;
        slot.value = storageOf(slot.temp, t.vt);
        return S_OK;
    }

    // The member writes directly into the caller's variable, so no write-back is needed. A null
    // byref does not qualify and goes on to the conversion below.
    if (plainType && arg.vt == (VT_BYREF | t.vt) && arg.byref) {
        pointAt(slot, arg.byref);
        return S_OK;
    }
    if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal && plainType && arg.pvarVal->vt == t.vt) {
        pointAt(slot, storageOf(*arg.pvarVal, t.vt));  // the caller's variant already holds the type
        return S_OK;
    }
    // A parameter flagged neither in nor out counts as input. For a pure output the caller's old
    // value is not converted, so its type cannot fail the call here.
    const bool outOnly = (slot.flags & PARAMFLAG_FOUT) && !(slot.flags & PARAMFLAG_FIN);
    if (outOnly) {
        setZero(slot.temp, t.vt);
    } else if (t.vt == VT_VARIANT && !(arg.vt & VT_BYREF)) {
        // The member gets its own copy, so replacing the contents leaves the caller's by-value
        // argument alone.
        HRESULT hr = VariantCopy(slot.temp.put(), &arg);
        if (FAILED(hr)) return hr;
    } else {
        HRESULT hr = coerceArgument(arg, t, slot.temp);
        if (FAILED(hr)) return hr;
    }
    // An argument passed by value has no variable to update; what the member stores for it is
    // dropped with temp.
    if (arg.vt & VT_BYREF) slot.writeBack = &arg;
    pointAt(slot, storageOf(slot.temp, t.vt));
    return S_OK;
}

// Gathers the positional arguments beyond the fixed parameters into one array of VARIANT. With
// none left over the member receives an empty array, not a missing argument.
HRESULT Call::prepareVarArgs(Slot& slot, UINT firstPositional) {
    if (slot.type.value.vt != (VT_ARRAY | VT_VARIANT)) return DISP_E_BADVARTYPE;
    const UINT positional = params_.cArgs - params_.cNamedArgs;
    // The test keeps the unsigned subtraction from wrapping. With 5 positional arguments and 2
    // fixed parameters count is 3, and the loop below reads rgvarg 2, 1 and 0.
    const ULONG count = positional > firstPositional ? positional - firstPositional : 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, count);
    if (!array) return E_OUTOFMEMORY;
    slot.temp.clear();
    // From here temp owns the array, so the later error returns need no cleanup of their own.
    slot.temp.vt = VT_ARRAY | VT_VARIANT;
    slot.temp.parray = array;
    VARIANT* items = nullptr;
    HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&items));
    if (FAILED(hr)) return hr;
    for (ULONG k = 0; k < count && SUCCEEDED(hr); ++k) {
        // Parameter order: the first extra argument is the highest of the remaining rgvarg.
        UINT index = params_.cArgs - 1 - (firstPositional + k);
        // By-reference arguments are copied as the values they refer to, so changes the member
        // makes to the elements do not reach the caller.
        hr = VariantCopyInd(&items[k], &params_.rgvarg[index]);
        if (FAILED(hr)) slot.argIndex = index;
    }
    // Done before hr is looked at, because a SAFEARRAY that is still locked cannot be destroyed.
    SafeArrayUnaccessData(array);
    if (FAILED(hr)) return hr;
    pointAt(slot, &slot.temp.parray);
    return S_OK;
}

// Works in passes: hidden parameters get their values, named arguments are matched, then
// positional ones, and last each visible parameter is prepared from what was bound to it. No
// member is called here, so a failure leaves nothing to undo.
HRESULT Call::bind(UINT* argErr) {
    if (FAILED(fn_.paramsResult)) return fn_.paramsResult;
    const UINT count = static_cast<UINT>(fn_.params.size());
    for (UINT i = 0; i < count; ++i) {
        Slot& s = slots_[i];
        s.type = fn_.params[i].type;
        s.flags = fn_.params[i].flags;
        if (s.flags & PARAMFLAG_FLCID) {
            s.temp.vt = VT_I4;
            s.temp.lVal = static_cast<LONG>(LOCALE_USER_DEFAULT);
            s.value = &s.temp.lVal;
        } else if (static_cast<int>(i) == fn_.retval) {
            // The zeroed temp receives the return value through the pointer passed; finish takes
            // it from there.
            setZero(s.temp, s.type.value.vt);
            pointAt(s, storageOf(s.temp, s.type.value.vt));
        }
    }

    // The parameters a caller passes: all but the locale and the return value.
    const std::vector<UINT>& visible = fn_.visible;
    const bool isPut = (flags_ & PutFlags) != 0;
    const bool varArgs = fn_.cParamsOpt == -1 && !visible.empty();
    const UINT named = params_.cNamedArgs;
    const UINT positional = params_.cArgs - named;
    // The assigned value of a property put is the last parameter and comes as a named argument.
    const int reserved = (isPut ? 1 : 0) + (varArgs ? 1 : 0);
    if (static_cast<int>(visible.size()) < reserved) return DISP_E_BADPARAMCOUNT;
    // For a put to a property with one index, visible has 2 entries, reserved is 1 and fixed is 1:
    // the index may be positional or named, but the assigned value comes only through
    // DISPID_PROPERTYPUT.
    const UINT fixed = static_cast<UINT>(visible.size()) - static_cast<UINT>(reserved);

    SmallArray<int, 8> boundTo(count, -1);  // rgvarg index bound to each parameter
    bool havePutValue = false;
    for (UINT j = 0; j < named; ++j) {
        // Named arguments fill the start of rgvarg in the order of their ids, so j indexes both
        // arrays.
        DISPID id = params_.rgdispidNamedArgs[j];
        int target = -1;
        if (id == DISPID_PROPERTYPUT) {
            // Outside a put, or when it occurs a second time, this id leaves target at -1 and is
            // refused below.
            if (isPut && !visible.empty() && !havePutValue) target = static_cast<int>(visible.back());
            havePutValue = true;
        } else if (id >= 0 && static_cast<UINT>(id) < count) {
            // An id is a parameter's index among all parameters, hidden ones included. Searching
            // only the fixed ones stops a name from reaching the locale, the return value, the
            // assigned value or the argument array.
            for (UINT k = 0; k < fixed; ++k)
                if (visible[k] == static_cast<UINT>(id)) target = id;
        }
        if (target < 0 || boundTo[target] >= 0) {
            if (argErr) *argErr = j;
            return DISP_E_PARAMNOTFOUND;
        }
        boundTo[target] = static_cast<int>(j);
    }
    if (isPut && !havePutValue) return DISP_E_PARAMNOTFOUND;
    if (positional > fixed && !varArgs) return DISP_E_BADPARAMCOUNT;
    // Too few arguments are no error yet; prepareMissing decides for each unbound parameter.
    for (UINT i = 0; i < positional && i < fixed; ++i) {
        UINT p = visible[i];
        if (boundTo[p] >= 0) {
            if (argErr) *argErr = static_cast<UINT>(boundTo[p]);
            return DISP_E_PARAMNOTFOUND;  // named as well as given by position
        }
        // Positional arguments are stored last to first: of three with none named, the first is
        // rgvarg[2] and the third rgvarg[0].
        boundTo[p] = static_cast<int>(params_.cArgs - 1 - i);
    }

    for (UINT v = 0; v < visible.size(); ++v) {
        UINT p = visible[v];
        Slot& s = slots_[p];
        HRESULT hr;
        if (varArgs && v == visible.size() - 1) {
            hr = prepareVarArgs(s, fixed);
        } else if (boundTo[p] < 0 ||
                   (isMissing(params_.rgvarg[boundTo[p]]) &&
                    ((s.flags & PARAMFLAG_FHASDEFAULT) || s.type.value.vt != VT_VARIANT))) {
            // A missing-argument marker stands for the argument left out.
            s.argIndex = boundTo[p] >= 0 ? static_cast<UINT>(boundTo[p]) : 0;
            // A marker given for a VARIANT parameter without a default does not come here;
            // prepareBound passes it on as it stands.
            hr = prepareMissing(s, fn_.params[p]);
        } else {
            s.argIndex = static_cast<UINT>(boundTo[p]);
            hr = prepareBound(s, params_.rgvarg[boundTo[p]]);
        }
        if (FAILED(hr)) {
            // Only these two codes come with an argument index; for other failures argErr stays as
            // the caller left it.
            if (argErr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)) *argErr = s.argIndex;
            return hr;
        }
    }
    // An unsupported result type is reported only after the arguments have bound, so their errors
    // come first.
    return fn_.returnResult;
}

HRESULT Call::run(void* instance, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (fn_.funckind != FUNC_VIRTUAL && fn_.funckind != FUNC_PUREVIRTUAL) return DISP_E_MEMBERNOTFOUND;
    if (fn_.oVft < 0 || fn_.oVft % sizeof(void*) != 0) return E_UNEXPECTED;
    HRESULT hr = bind(argErr);
    if (FAILED(hr)) return hr;

    const UINT count = static_cast<UINT>(fn_.params.size());
    SmallArray<void*, 9> args(count + 1);
    args[0] = &instance;
    for (UINT i = 0; i < count; ++i) {
        args[i + 1] = slots_[i].value;
        if (!args[i + 1]) return DISP_E_BADVARTYPE;
    }
    if (FAILED(fn_.callResult)) return fn_.callResult;

    // The member may let go of the caller's last reference to its object (an event handler that
    // drops it); the call keeps the object until it has asked it for its error information.
    const ComPtr<IUnknown> keepAlive(static_cast<IUnknown*>(instance));
    CallResult raw{};
    callPrepared(fn_, instance, args.data(), raw);
    const VARTYPE returned = fn_.returnType.vt;
    HRESULT callResult = returned == VT_HRESULT ? static_cast<HRESULT>(static_cast<int32_t>(raw.word)) : S_OK;
    if (FAILED(callResult)) {
        // What the member changed before it failed reaches the caller's variables all the same;
        // the failure is what the caller hears of, so a write-back that fails is not reported.
        for (UINT i = 0; i < count; ++i)
            if (slots_[i].writeBack) storeByRef(*slots_[i].writeBack, slots_[i].temp);
        fillExcepInfo(excepInfo, callResult, static_cast<IUnknown*>(instance), iid_);
        return DISP_E_EXCEPTION;
    }
    return finish(raw, (flags_ & PutFlags) ? nullptr : result, argErr);
}

HRESULT Call::finish(const CallResult& raw, VARIANT* result, UINT* argErr) {
    const UINT count = static_cast<UINT>(fn_.params.size());
    HRESULT outcome = S_OK;
    for (UINT i = 0; i < count; ++i) {
        Slot& s = slots_[i];
        if (!s.writeBack) continue;
        // A failed write-back does not stop the ones after it; the first failure is the one
        // returned, along with its argument index.
        HRESULT hr = storeByRef(*s.writeBack, s.temp);
        if (FAILED(hr) && SUCCEEDED(outcome)) {
            outcome = hr;
            if (argErr) *argErr = s.argIndex;
        }
    }
    const VARTYPE returned = fn_.returnType.vt;
    if (fn_.retval >= 0) {
        // detach hands ownership to the caller. Without a result pointer the value stays in temp
        // and goes with the slot.
        if (result) *result = slots_[static_cast<size_t>(fn_.retval)].temp.detach();
        return outcome;
    }
    Variant value;
    // A member returning nothing or only an HRESULT, with no return-value parameter, gives Empty.
    if (returned != VT_VOID && returned != VT_HRESULT) {
        size_t size = valueSize(returned);
        setZero(value, returned);
        // Only the value's own bytes are taken: a VT_I2 result was widened by libffi, and its 2
        // low bytes come first in memory.
        std::memcpy(storageOf(value, returned), raw.bytes, size);
    }
    if (result) *result = value.detach();
    return outcome;
}

// The call of a member that takes no argument (PreparedFunction::withoutArguments), with no
// arguments given: what Call::run does for it, with nothing to bind. The slot's signature is
// exact: the instance, then the pointer to the [retval] if there is one.
HRESULT callWithoutArguments(const PreparedFunction& fn, const IID& iid, void* instance, VARIANT* result,
                             EXCEPINFO* excepInfo) noexcept {
    // As in Call::run: the member may let go of the caller's last reference to its object.
    const ComPtr<IUnknown> keepAlive(static_cast<IUnknown*>(instance));
    void* const* vtable = *static_cast<void* const* const*>(instance);
    void* entry = vtable[fn.oVft / sizeof(void*)];
    HRESULT hr;
    if (fn.retval < 0) {
        hr = reinterpret_cast<HRESULT (*)(void*)>(entry)(instance);
    } else {
        const VARTYPE vt = fn.params[0].type.value.vt;
        Variant value;
        setZero(value, vt);
        hr = reinterpret_cast<HRESULT (*)(void*, void*)>(entry)(instance, storageOf(value, vt));
        if (SUCCEEDED(hr) && result) *result = value.detach();
    }
    if (FAILED(hr)) {
        fillExcepInfo(excepInfo, hr, static_cast<IUnknown*>(instance), iid);
        return DISP_E_EXCEPTION;
    }
    return S_OK;
}

// What both entries share once the arguments have been checked.
HRESULT checkArguments(void* instance, WORD flags, DISPPARAMS*& params, DISPPARAMS& none, VARIANT* result) {
    if (!instance) return E_INVALIDARG;
    if (!(flags & AllFlags) || (flags & ~AllFlags)) return E_INVALIDARG;
    // none belongs to the calling entry, so it is still alive while Call refers to it.
    if (!params) params = &none;
    if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    // Initialised without being cleared: what result held before is not released. The refusals
    // above leave it untouched.
    if (result) VariantInit(result);
    return S_OK;
}

}  // namespace

// Tells whether a property put assigns an object. It indexes rgvarg without checks, so the arrays
// must match their counts; without a DISPID_PROPERTYPUT argument the answer is false.
bool assignsObject(const DISPPARAMS& params) noexcept {
    const VARIANT* value = nullptr;
    for (UINT j = 0; j < params.cNamedArgs; ++j)
        if (params.rgdispidNamedArgs[j] == DISPID_PROPERTYPUT) value = &params.rgvarg[j];
    if (!value) return false;
    VARTYPE vt = value->vt;
    // Looks through one level of reference, so a variable holding an object counts as one.
    if (vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) vt = value->pvarVal->vt;
    vt = static_cast<VARTYPE>(vt & ~VT_BYREF);
    return vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

HRESULT invoke(ITypeInfo& info, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excepInfo, UINT* argErr) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (HRESULT hr = checkArguments(instance, flags, params, none, result); FAILED(hr)) return hr;
    try {
        ComPtr<ITypeInfo> view = interfaceView(info);
        if (!view) return DISP_E_MEMBERNOTFOUND;
        FuncDesc func = findFunction(*view, memid, flags, *params);
        if (!func) return DISP_E_MEMBERNOTFOUND;
        // Prepared anew for each call, and held here because Call keeps only a reference to it.
        auto fn = prepare(func);
        TypeAttr attr;
        // Failing to read the attributes does not stop the call; the id is only used when filling
        // in exception information.
        const IID iid = SUCCEEDED(attr.load(*view)) ? attr->guid : IID_NULL;
        return Call(*fn, iid, *params, flags).run(instance, result, excepInfo, argErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT invoke(const DispatchTable& table, void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (HRESULT hr = checkArguments(instance, flags, params, none, result); FAILED(hr)) return hr;
    if (!table.hasView()) return DISP_E_MEMBERNOTFOUND;
    const PreparedFunction* fn = table.find(memid, flags, *params);
    if (!fn) return DISP_E_MEMBERNOTFOUND;
    if (fn->withoutArguments && params->cArgs == 0 && !(flags & PutFlags))
        return callWithoutArguments(*fn, table.iid(), instance, result, excepInfo);
    try {
        return Call(*fn, table.iid(), *params, flags).run(instance, result, excepInfo, argErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rt::dispatch
