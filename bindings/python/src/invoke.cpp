#include "invoke.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "error_type.hpp"
#include "from_variant.hpp"
#include "interrupts.hpp"
#include "to_variant.hpp"
#include "variant_type.hpp"

namespace pyauto {

namespace {

// When false, members without arguments take the Invoke route as well.
bool directCalls = true;

constexpr int kMissing = -2;  // a missing-argument marker in front of an out-only parameter
constexpr int kOutOnly = -1;  // an out-only parameter the caller does not pass

// Picks the signature that matches the invoke kind, or null when nothing is known of it; the
// callers then treat the arguments as plain input. The put flags are tested first, and a method is
// preferred to a property read when both bits are set.
const Signature* signatureFor(const Member& m, WORD flags) {
    if (!m.typed()) return nullptr;
    if (flags & DISPATCH_PROPERTYPUTREF) return m.putRef.known ? &m.putRef : nullptr;
    if (flags & DISPATCH_PROPERTYPUT) return m.put.known ? &m.put : nullptr;
    if ((flags & DISPATCH_METHOD) && m.method.known) return &m.method;
    if ((flags & DISPATCH_PROPERTYGET) && m.get.known) return &m.get;
    return nullptr;
}

Passing passingOf(const Signature* sig, size_t p) {
    // Arguments past the declared parameters, and those gathered by a trailing variable-argument
    // parameter, go in by value.
    if (!sig || p >= sig->visible || (sig->varArgs && p + 1 == sig->visible)) return Passing::In;
    return sig->passing[p];
}

struct Positional {
    int arg;  // index into the caller's arguments, or kOutOnly / kMissing
    Passing passing;
    uint16_t parameter;
};

// Where each positional slot comes from. Out-only parameters get a slot of their own in front
// of the arguments that follow them, so that the caller passes only what goes in.
void planPositional(const Signature* sig, size_t nargs, std::vector<Positional>& plan) {
    size_t lastOut = 0;
    bool anyOut = false;
    if (sig)
        for (size_t p = 0; p < sig->visible; ++p)
            if (passingOf(sig, p) == Passing::Out) lastOut = p, anyOut = true;
    size_t next = 0;
    size_t p = 0;
    if (anyOut) {
        for (; p < sig->visible && !(sig->varArgs && p + 1 == sig->visible); ++p) {
            // Once the caller's arguments are used up, the plan still runs to the last out-only
            // parameter and stops there. For (in a, out b, in c) with one argument, c gets no
            // slot.
            if (next >= nargs && p > lastOut) break;
            Passing pass = sig->passing[p];
            if (pass == Passing::Out) plan.push_back({kOutOnly, pass, static_cast<uint16_t>(p)});
            else if (next < nargs) plan.push_back({static_cast<int>(next++), pass, static_cast<uint16_t>(p)});
            else plan.push_back({kMissing, Passing::In, static_cast<uint16_t>(p)});
        }
    }
    // Takes the arguments the loop did not place: all of them without out-only parameters, else
    // the variable ones and any surplus, which is left for the server to refuse.
    for (; next < nargs; ++next, ++p)
        plan.push_back({static_cast<int>(next), passingOf(sig, p), static_cast<uint16_t>(p)});
}

// The call's VARIANTs, cleared on every way out.
struct Slots {
    std::vector<VARIANT> args;  // rgvarg: named first, then the positional ones last to first
    std::vector<VARIANT> refs;  // what by-reference arguments point at
    std::vector<DISPID> named;
    std::vector<int> origin;  // per rgvarg entry: the caller's argument position from 1, or 0
    ~Slots() {
        // Clearing a by-reference VARIANT does not free what it points at, so the values in refs
        // are cleared on their own.
        for (VARIANT& v : args) VariantClear(&v);
        for (VARIANT& v : refs) VariantClear(&v);
    }
};

// automation.Missing (or any Variant of VT_ERROR DISP_E_PARAMNOTFOUND): an argument left out,
// which goes by value so that the server sees it as one, and has nothing to give back.
bool isLeftOut(const ModuleState& state, PyObject* value) {
    if (!value || !isVariantBox(state, value)) return false;
    const VARIANT& v = boxedValue(value);
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// Links a by-reference value in Slots::refs to its parameter number, by which the results are
// ordered later.
struct WriteBack {
    uint16_t parameter;
    size_t ref;
};

// A member without arguments through the interface's vtable: what Invoke would do for it
// without the table look-up, the argument binding and the VARIANT it builds for the result.
PyObject* callDirect(ObjectObject* self, IUnknown* target, const DirectCall& call, const char* name, bool release) {
    void* entry = (*reinterpret_cast<void* const* const*>(target))[call.slot];
    VARIANT result{};  // zeroed: a failing callee that writes nothing leaves nothing to free
    HRESULT hr;
    {
        GilReleasedIf unlocked(release);
        if (call.result == VT_EMPTY) {
            hr = reinterpret_cast<HRESULT (*)(IUnknown*)>(entry)(target);
        } else {
            void* out = &result;
            if (call.result != VT_VARIANT) {
                result.vt = call.result;
                out = &result.llVal;
            }
            hr = reinterpret_cast<HRESULT (*)(IUnknown*, void*)>(entry)(target, out);
        }
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        return finishCall(raiseDirectCallFailure(*self->state, hr, target, self->members->vtableIid(), name));
    }
    if (release && callState.interrupt) {  // only a call without the lock lets the host pump raise
        VariantClear(&result);
        return finishCall(nullptr);
    }
    PyObject* value = fromVariant(*self->state, result, self->apartment);
    clearValue(result);
    return value;
}

// Codes by which a server turns down the member or its argument count. A caller that passes quiet
// gets them back as a code instead of an exception.
bool isSoftFailure(HRESULT hr) {
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL;
}

}  // namespace

// Returns the former setting, so that a caller can put it back.
bool setDirectCalls(bool enabled) { return std::exchange(directCalls, enabled); }

WORD callFlags(const Member& m) {
    // Without type information both bits are sent and the server decides whether the name is a
    // method or a property.
    if (!m.typed()) return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    return (m.kinds & INVOKE_FUNC) ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
}

WORD putFlags(const ModuleState& state, const Member& m, PyObject* value) {
    const bool object = isObject(state, value);
    if (object && (m.kinds & INVOKE_PROPERTYPUTREF)) return DISPATCH_PROPERTYPUTREF;
    if (!m.typed() || (m.kinds & INVOKE_PROPERTYPUT)) return DISPATCH_PROPERTYPUT;
    return (m.kinds & INVOKE_PROPERTYPUTREF) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
}

namespace {

// The call through IDispatch::Invoke.
PyObject* invokeThroughDispatch(ObjectObject* self, Member& m, WORD flags, const Signature* sig, PyObject* const* args,
                                size_t nargs, PyObject* kwnames, PyObject* assigned, HRESULT* quiet, bool release) {
    const char* name = m.name.c_str();
    ModuleState& state = *self->state;
    const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
    Slots slots;
    std::vector<Positional> plan;
    std::vector<WriteBack> writeBacks;
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    if (nargs || nkw || assigned) {
        planPositional(sig, nargs, plan);
        const size_t nNamed = nkw + (assigned ? 1 : 0);
        const size_t total = nNamed + plan.size();
        size_t refCount = 0;
        for (const Positional& p : plan) refCount += p.passing != Passing::In;
        refCount += nkw;  // a named argument may be by reference too
        slots.args.resize(total);
        slots.refs.resize(refCount);
        slots.named.resize(nNamed);
        slots.origin.assign(total, 0);
        for (VARIANT& v : slots.args) VariantInit(&v);
        for (VARIANT& v : slots.refs) VariantInit(&v);
        size_t nextRef = 0;
        // Points slot at a by-reference VARIANT holding value (Empty for an out-only one).
        auto byReference = [&](VARIANT& slot, PyObject* value, const ArgumentPlace& place, uint16_t parameter) {
            VARIANT& held = slots.refs[nextRef];
            if (value && !toVariant(state, value, held, place)) return false;
            slot.vt = VT_BYREF | VT_VARIANT;
            slot.pvarVal = &held;
            writeBacks.push_back({parameter, nextRef++});
            return true;
        };
        for (size_t k = 0; k < nkw; ++k) {
            PyObject* keyword = PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k));
            DISPID id = DISPID_UNKNOWN;
            if (!self->members->namedArgument(self->dispatch, m, keyword, id, isRemote(self))) return nullptr;
            slots.named[k] = id;
            slots.origin[k] = static_cast<int>(nargs + k + 1);
            ArgumentPlace place{name, static_cast<int>(nargs + k + 1), keyword};
            PyObject* value = args[nargs + k];
            bool ok = (id >= 0 && passingOf(sig, static_cast<size_t>(id)) != Passing::In && !isLeftOut(state, value))
                          ? byReference(slots.args[k], value, place, static_cast<uint16_t>(id))
                          : toVariant(state, value, slots.args[k], place);
            if (!ok) return nullptr;
        }
        if (assigned) {
            slots.named[nkw] = DISPID_PROPERTYPUT;
            if (!toVariant(state, assigned, slots.args[nkw], ArgumentPlace{name, 0, nullptr})) return nullptr;
        }
        for (size_t i = 0; i < plan.size(); ++i) {
            const Positional& p = plan[i];
            const size_t at = total - 1 - i;
            VARIANT& slot = slots.args[at];
            if (p.arg == kMissing) {
                slot.vt = VT_ERROR;
                slot.scode = DISP_E_PARAMNOTFOUND;
                continue;
            }
            PyObject* value = p.arg >= 0 ? args[p.arg] : nullptr;
            ArgumentPlace place{name, p.arg + 1, nullptr};
            if (p.arg >= 0) slots.origin[at] = p.arg + 1;
            bool ok = p.passing != Passing::In && !isLeftOut(state, value)
                          ? byReference(slot, value, place, p.parameter)
                          : toVariant(state, value, slot, place);
            if (!ok) return nullptr;
        }
        params = {slots.args.data(), nNamed ? slots.named.data() : nullptr, static_cast<UINT>(total),
                  static_cast<UINT>(nNamed)};
    }

    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    UINT argErr = static_cast<UINT>(-1);
    HRESULT hr;
    {
        GilReleasedIf unlocked(release);
        hr = self->dispatch->Invoke(m.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                    (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) ? nullptr : &result,
                                    &excep, &argErr);
    }
    if (release && callState.interrupt) {
        // The call's error (the busy wait's, which the interrupt ended) becomes the context.
        VariantClear(&result);
        if (FAILED(hr)) return finishCall(raiseInvokeFailure(state, hr, excep, name, 0));
        return finishCall(nullptr);
    }
    if (FAILED(hr)) {
        VariantClear(&result);
        if (quiet && isSoftFailure(hr)) {
            *quiet = hr;
            EXCEPINFO none{};
            SysFreeString(excep.bstrSource);
            SysFreeString(excep.bstrDescription);
            SysFreeString(excep.bstrHelpFile);
            excep = none;
            return nullptr;
        }
        int position = 0;
        if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_OVERFLOW) &&
            argErr < slots.origin.size())
            position = slots.origin[argErr];
        return finishCall(raiseInvokeFailure(state, hr, excep, name, position));
    }
    PyRef value = PyRef::steal(fromVariant(state, result, self->apartment));
    clearValue(result);
    if (!value || writeBacks.empty()) return value.release();
    std::stable_sort(writeBacks.begin(), writeBacks.end(),
                     [](const WriteBack& a, const WriteBack& b) { return a.parameter < b.parameter; });
    PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(writeBacks.size() + 1)));
    if (!tuple) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), 0, value.release());
    for (size_t i = 0; i < writeBacks.size(); ++i) {
        PyObject* written = fromVariant(state, slots.refs[writeBacks[i].ref], self->apartment);
        if (!written) return nullptr;
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i + 1), written);
    }
    return tuple.release();
}

}  // namespace

PyObject* invokeMember(ObjectObject* self, Member& m, WORD flags, PyObject* const* args, size_t nargs,
                       PyObject* kwnames, PyObject* assigned, HRESULT* quiet) {
    const Signature* sig = signatureFor(m, flags);
    const bool bare = !nargs && !(kwnames && PyTuple_GET_SIZE(kwnames)) && !assigned;
    // Only what the type information calls a property is read with the lock kept: a server
    // without it may run a method for what the binding asks as a property read.
    const bool release = !bare || flags != DISPATCH_PROPERTYGET || !(m.kinds & INVOKE_PROPERTYGET) || isRemote(self);
    if (bare && sig && sig->direct.usable() && (flags == DISPATCH_METHOD || flags == DISPATCH_PROPERTYGET) &&
        directCalls) {
        if (IUnknown* target = vtableOf(self, *self->members))
            return callDirect(self, target, sig->direct, m.name.c_str(), release);
    }
    return invokeThroughDispatch(self, m, flags, sig, args, nargs, kwnames, assigned, quiet, release);
}

PyObject* invokeMemberTuple(ObjectObject* self, Member& m, WORD flags, PyObject* args, PyObject* kwargs,
                            PyObject* assigned) {
    const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    // Lays the values out as invokeMember expects them: positional first, then the keyword values
    // in the order of kwnames. The pointers are borrowed, and args and kwargs keep them alive
    // during the call.
    std::vector<PyObject*> all(static_cast<size_t>(nargs + nkw));
    for (Py_ssize_t i = 0; i < nargs; ++i) all[static_cast<size_t>(i)] = PyTuple_GET_ITEM(args, i);
    PyRef kwnames;
    if (nkw) {
        kwnames = PyRef::steal(PyTuple_New(nkw));
        if (!kwnames) return nullptr;
        Py_ssize_t pos = 0, k = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // The tuple takes over a reference for each item while PyDict_Next lends the key,
            // hence the new reference.
            PyTuple_SET_ITEM(kwnames.get(), k, Py_NewRef(key));
            all[static_cast<size_t>(nargs + k)] = value;
            ++k;
        }
    }
    return invokeMember(self, m, flags, all.data(), static_cast<size_t>(nargs), kwnames.get(), assigned);
}

}  // namespace pyauto
