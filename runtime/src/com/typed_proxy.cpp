/*
 * Builds callable vtables from interface descriptions and carries each call made through them to
 * the object's own apartment and back. makeTypedProxy finds or builds the process-wide table for
 * an IID and wraps it in a proxy whose block is the interface pointer a client holds. A call
 * enters through a libffi closure into onCall, which packs the inputs on the caller's thread, has
 * the manager run callOnOwner on the owner's thread, then stores the outputs and the return value.
 * Proxies of one interface share its table and closures; the block ties a call to its own proxy.
 */
#include "com/typed_proxy.hpp"

#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "autort/guid.hpp"
#include "com/dispatch_proxy.hpp"
#include "com/interface_spec.hpp"
#include "com/typed_value.hpp"
#include "com/wire.hpp"
#include "dispatch/vtable_call.hpp"

namespace rt::marshal {

namespace {

class TypedProxy;

// What the vtable entries receive as `this`.
struct Block {
    // Must stay the first field: a caller reads the vtable address from the first word of an
    // interface pointer, as for any COM object.
    const void* const* vtable;
    TypedProxy* self;
};

// A member's closure knows its description and the interface it belongs to.
struct Binding {
    // Borrowed from the spec held by the same TypedInterface, so the two must live equally long.
    const MethodSpec* method;
    IID iid;
};

// The vtable of one interface, made once and kept for the process (the closures in it are
// process-wide code).
struct TypedInterface {
    std::unique_ptr<InterfaceSpec> spec;
    std::vector<const void*> vtable;
    // Held by pointer because each closure keeps the raw address of its Binding; growth of the
    // vector must not move them.
    std::vector<std::unique_ptr<Binding>> bindings;
};

class TypedProxy final : public InterfaceProxy {
public:
    // The proxy borrows the table's storage. This holds because build finishes before a table
    // enters the cache, and entries are not erased from it.
    TypedProxy(ProxyManager& manager, const IID& iid, const TypedInterface& type) noexcept
        : InterfaceProxy(manager, iid), block_{type.vtable.data(), this} {}
    // The address handed out is the block's, not the proxy's; managerOf and iidOf go back from it
    // through the self field.
    IUnknown* pointer() noexcept override { return reinterpret_cast<IUnknown*>(&block_); }

private:
    Block block_;
};

ProxyManager& managerOf(void* self) { return static_cast<Block*>(self)->self->manager(); }
const IID& iidOf(void* self) { return static_cast<Block*>(self)->self->iid(); }

// IUnknown's entries are answered by the manager on the caller's side; a block keeps no reference
// count of its own.
HRESULT proxyQueryInterface(void* self, const IID& riid, void** ppv) { return managerOf(self).QueryInterface(riid, ppv); }
ULONG proxyAddRef(void* self) { return managerOf(self).AddRef(); }
ULONG proxyRelease(void* self) { return managerOf(self).Release(); }

// IDispatch's entries have fixed signatures, so they are plain functions rather than closures;
// they pass the IID along so the remote helpers know which interface was called.
HRESULT proxyGetTypeInfoCount(void* self, UINT* pctinfo) {
    return remoteGetTypeInfoCount(managerOf(self), iidOf(self), pctinfo);
}
HRESULT proxyGetTypeInfo(void* self, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    return remoteGetTypeInfo(managerOf(self), iidOf(self), iTInfo, lcid, ppTInfo);
}
HRESULT proxyGetIDsOfNames(void* self, const IID& riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return remoteGetIDsOfNames(managerOf(self), iidOf(self), riid, names, count, lcid, ids);
}
HRESULT proxyInvoke(void* self, DISPID member, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    return remoteInvoke(managerOf(self), iidOf(self), member, riid, lcid, flags, params, result, excep, argErr);
}

// Entries the library describes with types that do not cross, and slots it leaves out. Any
// arguments may be passed to them: the caller cleans up after itself on this ABI.
HRESULT refusedMember(void*) { return DISP_E_BADVARTYPE; }
HRESULT undescribedSlot(void*) { return E_NOTIMPL; }

// One call: the inputs packed on the caller's side, the outputs on the owner's.
struct Frame {
    // The vectors have one element per declared parameter, so index i means the same parameter in
    // method.params, in, out and null.
    explicit Frame(const MethodSpec& m) : method(m), in(m.params.size()), out(m.params.size()), null(m.params.size()) {}

    const MethodSpec& method;
    std::vector<Wire> in, out;
    std::vector<char> null;  // a by-reference parameter passed as a null pointer
    Wire result;             // a result other than an HRESULT
    HRESULT hr = S_OK;       // the member's own
    HRESULT packing = S_OK;  // a value that could not be carried
};

// Null for a type that is not an interface. The pointer refers into the description, so it must
// not outlive it.
const IID* declaredIid(const ParamSpec& p) {
    return dispatch::isInterface(p.type.value) ? &p.type.value.iid : nullptr;
}

// libffi passes the address of each argument slot. For a by-value long, args[i] points at the
// number; for a long* it points at the pointer, which needs one more dereference to reach the
// number.
HRESULT packInputs(Frame& f, void** args) {
    for (size_t i = 0; i < f.method.params.size(); ++i) {
        const ParamSpec& p = f.method.params[i];
        const void* where = args[i];
        if (p.type.byRef) {
            where = *static_cast<void* const*>(args[i]);
            // A null pointer is recorded rather than refused, so the member receives the same null
            // and can judge it itself.
            if (!where) {
                f.null[i] = 1;
                continue;
            }
        }
        // What an [out] parameter points at may be uninitialised, so it is not read here.
        if (!p.in()) continue;
        // The view owns nothing; Wire::copy makes the copy that travels, and the caller keeps its
        // value.
        VARIANT view = viewAt(p.type.value.vt, where);
        if (HRESULT hr = Wire::copy(view, f.in[i], declaredIid(p)); FAILED(hr)) return hr;
    }
    return S_OK;
}

// On the owner's thread: the member called on target with the inputs, the outputs packed.
void callOnOwner(Frame& f, IUnknown* target) {
    // Rebuilds the argument list in libffi's form: values[0] is the address of the object pointer
    // and values[i + 1] that of parameter i. For (long a, BSTR* b), values[1] points at the long
    // inside storage[0], while values[2] points at pointers[1], which holds the address of the
    // BSTR inside storage[1].
    const MethodSpec& m = f.method;
    const size_t n = m.params.size();
    std::vector<Variant> storage(n);
    std::vector<void*> pointers(n, nullptr), values(n + 1, nullptr);
    values[0] = &target;
    for (size_t i = 0; i < n; ++i) {
        const ParamSpec& p = m.params[i];
        const VARTYPE vt = p.type.value.vt;
        // pointers[i] is still null here, so the member sees a null argument.
        if (f.null[i]) {
            values[i + 1] = &pointers[i];
            continue;
        }
        if (p.in()) {
            // A failed conversion returns before the call, so the member does not run on
            // incomplete arguments; packing tells the caller why.
            HRESULT hr = f.in[i].takeInto(storage[i]);
            if (FAILED(hr)) {
                f.packing = hr;
                return;
            }
        } else {
            // The type tag is set before the call because a member given, say, a BSTR* fills in
            // the value but not the tag, and Wire::take later needs both.
            setZero(storage[i], vt);
        }
        void* where = storageIn(storage[i], vt);
        if (p.type.byRef) {
            pointers[i] = where;
            values[i + 1] = &pointers[i];
        } else {
            values[i + 1] = where;
        }
    }
    dispatch::CallResult raw{};
    void* const* vtable = *reinterpret_cast<void* const* const*>(target);
    ffi_call(const_cast<ffi_cif*>(&m.cif), reinterpret_cast<void (*)()>(vtable[m.slot]), &raw, values.data());
    // libffi widens a small integer result to a full word, so the HRESULT is cut back to its 32
    // bits.
    if (m.result.vt == VT_HRESULT) {
        f.hr = static_cast<HRESULT>(static_cast<int32_t>(raw.word));
    } else if (m.result.vt != VT_VOID) {
        Variant value;
        // The member hands its result over to the caller, so the view of the raw bytes is
        // attached, not copied, and ownership moves on into the Wire.
        VARIANT view = viewAt(m.result.vt, raw.bytes);
        value = Variant::attach(view);
        f.packing = Wire::take(value, f.result);
    }
    // Outputs are packed whatever the member's own HRESULT says, since a failing member may still
    // have set them. The first value that cannot be carried ends the loop.
    for (size_t i = 0; i < n && SUCCEEDED(f.packing); ++i) {
        const ParamSpec& p = m.params[i];
        if (p.out() && !f.null[i]) f.packing = Wire::take(storage[i], f.out[i], declaredIid(p));
    }
}

// On the caller's thread: outputs into the caller's variables. A call that never ran leaves
// [out] parameters zero and [in, out] ones as they were.
HRESULT unpackOutputs(Frame& f, void** args, bool ran) {
    HRESULT first = S_OK;
    for (size_t i = 0; i < f.method.params.size(); ++i) {
        const ParamSpec& p = f.method.params[i];
        if (!p.out() || f.null[i]) continue;
        void* where = *static_cast<void* const*>(args[i]);
        const VARTYPE vt = p.type.value.vt;
        // The target of an [out] parameter is overwritten without being freed, because what it
        // held has no meaning.
        if (!ran) {
            if (!p.in()) {
                VARIANT zero;
                setZero(zero, vt);
                moveTo(vt, where, zero);
            }
            continue;
        }
        VARIANT value;
        // A failed conversion still yields a value, with null in place of the object that could
        // not be unmarshaled. It is stored all the same and the loop goes on, so later outputs are
        // not lost; the first error is reported.
        HRESULT hr = f.out[i].takeInto(value);
        if (p.in()) {
            HRESULT replaced = replaceAt(vt, where, value);
            if (SUCCEEDED(hr)) hr = replaced;
        } else {
            moveTo(vt, where, value);
        }
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

// Fills the return slot as libffi expects: integers narrower than a word are written as a whole
// word, sign-extended when signed. E_NOTIMPL, 0x80004001, becomes 0xFFFFFFFF80004001 where the
// word has 64 bits.
void writeResult(const dispatch::ValueType& type, HRESULT hr, Wire* value, void* ret) {
    if (type.vt == VT_VOID) return;
    if (type.vt == VT_HRESULT) {
        *static_cast<ffi_arg*>(ret) = static_cast<ffi_arg>(static_cast<ffi_sarg>(hr));
        return;
    }
    // A result of another type has no room for hr, so a call that did not run returns the zero of
    // that type.
    VARIANT v;
    setZero(v, type.vt);
    if (value) value->takeInto(v);
    switch (type.vt) {
    case VT_I1: *static_cast<ffi_sarg*>(ret) = v.cVal; break;
    case VT_UI1: *static_cast<ffi_arg*>(ret) = v.bVal; break;
    case VT_I2: case VT_BOOL: *static_cast<ffi_sarg*>(ret) = v.iVal; break;
    case VT_UI2: *static_cast<ffi_arg*>(ret) = v.uiVal; break;
    case VT_I4: case VT_INT: case VT_ERROR: *static_cast<ffi_sarg*>(ret) = v.lVal; break;
    case VT_UI4: case VT_UINT: *static_cast<ffi_arg*>(ret) = v.ulVal; break;
    // Floating-point numbers, 64-bit integers, pointers and structures are written at their own
    // size.
    default: moveTo(type.vt, ret, v); break;
    }
}

// The common target of the closures. data is the Binding given when the closure was made, and
// args[0] is the address of the `this` argument, so it is dereferenced once to get the block.
void onCall(ffi_cif*, void* ret, void** args, void* data) {
    const Binding& binding = *static_cast<const Binding*>(data);
    const MethodSpec& m = *binding.method;
    ProxyManager& proxy = managerOf(*static_cast<void**>(args[0]));
    void** params = args + 1;
    HRESULT hr;
    bool ran = false;
    try {
        Frame f(m);
        hr = packInputs(f, params);
        if (SUCCEEDED(hr)) {
            // Error objects belong to a thread: the lambda takes the owner's while still on that
            // thread, and give sets it on the caller's after the return.
            ErrorTransfer error;
            hr = proxy.call(binding.iid, [&](IUnknown* target) {
                callOnOwner(f, target);
                if (FAILED(f.hr) || FAILED(f.packing)) error.take();
            });
            // True when the member was called and its values could be packed, even if it returned
            // a failure; unpackOutputs then stores real outputs instead of zeros.
            ran = SUCCEEDED(hr) && SUCCEEDED(f.packing);
            // A failure to deliver the call comes first, then one in carrying values, then the
            // member's own result; an unpacking error replaces success but not an earlier failure.
            if (SUCCEEDED(hr)) hr = FAILED(f.packing) ? f.packing : f.hr;
            HRESULT unpacked = unpackOutputs(f, params, ran);
            if (SUCCEEDED(hr) && FAILED(unpacked)) hr = unpacked;
            if (ran && FAILED(f.hr)) error.give();
        }
        writeResult(m.result, hr, ran ? &f.result : nullptr, ret);
        return;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    writeResult(m.result, hr, nullptr, ret);
}

// The order here and in kDispatchSlots is the binary layout of the two interfaces: slots 0 to 2,
// then 3 to 6.
const void* const kUnknownSlots[] = {reinterpret_cast<const void*>(&proxyQueryInterface),
                                     reinterpret_cast<const void*>(&proxyAddRef),
                                     reinterpret_cast<const void*>(&proxyRelease)};
const void* const kDispatchSlots[] = {reinterpret_cast<const void*>(&proxyGetTypeInfoCount),
                                      reinterpret_cast<const void*>(&proxyGetTypeInfo),
                                      reinterpret_cast<const void*>(&proxyGetIDsOfNames),
                                      reinterpret_cast<const void*>(&proxyInvoke)};

// Fills the vtable from the description; false when libffi cannot make a closure.
bool build(TypedInterface& t) {
    const InterfaceSpec& spec = *t.spec;
    const unsigned fixed = spec.dispatch ? 7 : 3;
    // Slots start out as undescribedSlot, so a gap in the description answers E_NOTIMPL instead of
    // jumping through null.
    t.vtable.assign(spec.slotCount, reinterpret_cast<const void*>(&undescribedSlot));
    for (unsigned i = 0; i < 3; ++i) t.vtable[i] = kUnknownSlots[i];
    if (spec.dispatch)
        for (unsigned i = 0; i < 4; ++i) t.vtable[3 + i] = kDispatchSlots[i];
    for (const auto& m : spec.methods) {
        // A description may list inherited members too; the fixed entries set above must win.
        if (m->slot < fixed) continue;
        if (FAILED(m->refusal)) {
            t.vtable[m->slot] = reinterpret_cast<const void*>(&refusedMember);
            continue;
        }
        void* code = nullptr;
        // ffi_closure_alloc gives two addresses: closure is where the data is written, code is
        // where it is executed. The vtable must hold code.
        auto* closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
        if (!closure) return false;
        t.bindings.push_back(std::make_unique<Binding>(Binding{m.get(), spec.iid}));
        if (ffi_prep_closure_loc(closure, const_cast<ffi_cif*>(&m->cif), onCall, t.bindings.back().get(), code) != FFI_OK) {
            ffi_closure_free(closure);
            return false;
        }
        t.vtable[m->slot] = code;  // kept for the process, as the vtable is
    }
    return true;
}

struct GuidHash {
    // Hashes the sixteen bytes of the GUID, which has no padding, so equal GUIDs hash alike.
    size_t operator()(const GUID& g) const noexcept { return std::hash<std::string_view>()({reinterpret_cast<const char*>(&g), sizeof g}); }
};

// Never destroyed: proxies may outlive main.
struct Cache {
    // Guards the map, not the tables: a finished TypedInterface is read without the lock.
    std::mutex mutex;
    std::unordered_map<GUID, std::unique_ptr<TypedInterface>, GuidHash> types;
};
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

const TypedInterface* typedInterface(const IID& iid) {
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (auto it = c.types.find(iid); it != c.types.end()) return it->second.get();
    }
    auto made = std::make_unique<TypedInterface>();
    // IDispatch needs no description, as its seven slots are all fixed entries; the method list
    // stays empty.
    if (iid == IID_IDispatch) {
        made->spec = std::make_unique<InterfaceSpec>();
        made->spec->iid = iid;
        made->spec->dispatch = true;
        made->spec->slotCount = 7;
    } else {
        made->spec = describeInterface(iid);  // outside the lock: it reads files
        // A miss is not remembered, so a later request for the same IID looks again.
        if (!made->spec) return nullptr;
    }
    if (!build(*made)) return nullptr;
    std::lock_guard<std::mutex> lock(c.mutex);
    // emplace keeps an entry that is already there, so pointers handed out earlier stay valid.
    auto [it, added] = c.types.emplace(iid, std::move(made));
    return it->second.get();  // another thread's, when it was quicker
}

}  // namespace

std::unique_ptr<InterfaceProxy> makeTypedProxy(ProxyManager& manager, const IID& iid) {
    const TypedInterface* type = typedInterface(iid);
    return type ? std::make_unique<TypedProxy>(manager, iid, *type) : nullptr;
}

// Builds and caches the table as a side effect, so a following makeTypedProxy for the same IID
// finds it ready.
bool typedProxyAvailable(const IID& iid) { return typedInterface(iid) != nullptr; }

}  // namespace rt::marshal
