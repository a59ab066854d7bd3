/*
 * Makes a VARIANT fit to cross apartments and restores it on the other side. Wire::copy and
 * Wire::take check the value with validate, bring it into value_, then have forEachObject walk its
 * interface slots while toPacket swaps the pointers for marshaled references. Wire::takeInto
 * repeats the walk in the receiving apartment and unmarshals. validate has to come first, because
 * the walk casts array data by the declared type without checking it again. ErrorTransfer carries
 * a thread's error info separately, take before give.
 */
#include "com/wire.hpp"

#include <new>

#include "autort/dispatch.h"
#include "autort/object.hpp"
#include "autort/safearray.h"
#include "values/safearray_layout.hpp"

namespace rt::marshal {

namespace {

// A marshaled reference standing where an interface pointer stood, until the receiver
// unmarshals it. It is an IDispatch so that it may stand in any interface slot; nobody calls it.
class Packet final : public Implements<Packet, Object, IDispatch> {
public:
    explicit Packet(ObjectRef r) noexcept : ref(std::move(r)) {}

    HRESULT GetTypeInfoCount(UINT*) override { return E_UNEXPECTED; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_UNEXPECTED; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_UNEXPECTED; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_UNEXPECTED;
    }

    ObjectRef ref;
};

// Deep enough for any value a client builds; a deeper one is refused rather than recursed into.
constexpr int kMaxDepth = 32;

bool carriedBase(VARTYPE base) noexcept {
    switch (base) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

SAFEARRAY* arrayOf(const VARIANT& v) noexcept { return (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray; }

// Only reads the value, so a refusal leaves nothing to undo. Depth starts at 0 and grows by one
// for each VARIANT array or VARIANT reference entered: a scalar inside 32 nested arrays is
// accepted, one level more gives DISP_E_BADVARTYPE.
HRESULT validate(const VARIANT& v, int depth) noexcept {
    if (depth > kMaxDepth || !Wire::carries(v.vt)) return DISP_E_BADVARTYPE;
    const VARTYPE base = v.vt & VT_TYPEMASK;
    if ((v.vt & VT_BYREF) && !v.byref) return E_INVALIDARG;
    if (v.vt & VT_ARRAY) {
        SAFEARRAY* psa = arrayOf(v);
        if (!psa) return S_OK;
        uint64_t count = 0;
        if (psa->cDims == 0 || !detail::elementCount(psa, count)) return DISP_E_BADVARTYPE;
        VARTYPE element = VT_EMPTY;
        // The array's own element type has to agree with vt, since forEachObject picks its cast
        // from vt. With VT_ARRAY | VT_DISPATCH over VT_I4 elements, integers would be used as
        // pointers.
        if (FAILED(SafeArrayGetVartype(psa, &element)) || element != base) return DISP_E_BADVARTYPE;
        if (base != VT_VARIANT || !count) return S_OK;
        if (!psa->pvData) return E_INVALIDARG;
        const auto* items = static_cast<const VARIANT*>(psa->pvData);
        for (uint64_t i = 0; i < count; ++i)
            if (HRESULT hr = validate(items[i], depth + 1); FAILED(hr)) return hr;
        return S_OK;
    }
    if (v.vt == (VT_BYREF | VT_VARIANT)) {
        // A VARIANT reference may lead to a value such as VT_BYREF | VT_I4, but not to a second
        // VARIANT reference; this also stops one that points to itself.
        if (v.pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return validate(*v.pvarVal, depth + 1);
    }
    return S_OK;
}

// Calls visit(slot, iid) on every interface pointer slot of v (an owned value, no reference on
// top), with the IID it crosses as; references nested in VARIANT arrays are first made values.
template <class Visit>
HRESULT forEachObject(VARIANT& v, const IID* topIid, Visit&& visit, int depth = 0) noexcept {
    if (depth > kMaxDepth) return DISP_E_BADVARTYPE;
    if (v.vt & VT_BYREF) {
        // Not cleared on success: the plain assignment below makes v the owner of the copied
        // contents.
        VARIANT value;
        VariantInit(&value);
        if (HRESULT hr = VariantCopyInd(&value, &v); FAILED(hr)) return hr;
        v = value;  // v held only a reference, nothing of its own
    }
    const VARTYPE base = v.vt & VT_TYPEMASK;
    auto defaultIid = [](VARTYPE kind) -> const IID& { return kind == VT_DISPATCH ? IID_IDispatch : IID_IUnknown; };
    if (!(v.vt & VT_ARRAY)) {
        if (base != VT_DISPATCH && base != VT_UNKNOWN) return S_OK;
        return visit(v.punkVal, topIid ? *topIid : defaultIid(base));
    }
    SAFEARRAY* psa = v.parray;
    if (!psa || (base != VT_VARIANT && base != VT_DISPATCH && base != VT_UNKNOWN)) return S_OK;
    void* data = nullptr;
    if (HRESULT hr = SafeArrayAccessData(psa, &data); FAILED(hr)) return hr;
    HRESULT hr = S_OK;
    uint64_t count = 0;
    detail::elementCount(psa, count);  // validated before
    for (uint64_t i = 0; i < count && SUCCEEDED(hr); ++i) {
        if (base == VT_VARIANT) hr = forEachObject(static_cast<VARIANT*>(data)[i], nullptr, visit, depth + 1);
        else hr = visit(static_cast<IUnknown**>(data)[i], defaultIid(base));
    }
    // Reached after a failed visit too: an array left locked could not be destroyed when the value
    // is cleared.
    SafeArrayUnaccessData(psa);
    return hr;
}

HRESULT toPacket(IUnknown*& slot, const IID& iid) noexcept {
    if (!slot) return S_OK;
    ObjectRef ref;
    if (HRESULT hr = marshalObject(slot, iid, ref); FAILED(hr)) return hr;
    Packet* packet = new (std::nothrow) Packet(std::move(ref));
    if (!packet) return E_OUTOFMEMORY;
    // Released only once the packet exists, so after an earlier failure the slot still holds a
    // pointer that clearing the value can release.
    slot->Release();
    slot = static_cast<IDispatch*>(packet);
    return S_OK;
}

HRESULT marshalInPlace(VARIANT& value, const IID* iid) noexcept { return forEachObject(value, iid, toPacket); }

}  // namespace

bool Wire::carries(VARTYPE vt) noexcept {
    const VARTYPE base = vt & VT_TYPEMASK;
    const VARTYPE flags = vt & ~VARTYPE(VT_TYPEMASK);
    if (flags & ~VARTYPE(VT_BYREF | VT_ARRAY)) return false;
    if (!flags) return carriedBase(base) && base != VT_VARIANT;
    if (base == VT_VARIANT) return true;
    return carriedBase(base) && base != VT_EMPTY && base != VT_NULL;
}

HRESULT Wire::copy(const VARIANT& value, Wire& out, const IID* iid) noexcept {
    out.value_.clear();
    if (HRESULT hr = validate(value, 0); FAILED(hr)) return hr;
    // Arrays are duplicated and interface pointers gain a reference, so toPacket replaces and
    // releases the copy's slots, not the sender's.
    if (HRESULT hr = VariantCopyInd(out.value_.put(), &value); FAILED(hr)) return hr;
    HRESULT hr = marshalInPlace(out.value_, iid);
    if (FAILED(hr)) out.value_.clear();
    return hr;
}

HRESULT Wire::take(VARIANT& value, Wire& out, const IID* iid) noexcept {
    out.value_.clear();
    if (HRESULT hr = validate(value, 0); FAILED(hr)) return hr;
    // A reference owns nothing that could be taken over, so its target is copied.
    if (value.vt & VT_BYREF) return copy(value, out, iid);
    // From here a marshaling failure frees the contents with the wire, whereas a refusal by
    // validate leaves them with the caller.
    out.value_ = Variant::attach(value);
    HRESULT hr = marshalInPlace(out.value_, iid);
    if (FAILED(hr)) out.value_.clear();
    return hr;
}

HRESULT Wire::takeInto(VARIANT& out) noexcept {
    HRESULT first = S_OK;
    // The visitor returns S_OK even when a slot fails, so the walk goes on to the remaining
    // packets; first keeps the earliest error.
    forEachObject(value_, nullptr, [&](IUnknown*& slot, const IID&) -> HRESULT {
        if (!slot) return S_OK;
        // Holds the packet, and the ref in it, past the Release of the slot's own reference.
        ComPtr<Packet> packet = implOf<Packet>(slot);
        slot->Release();
        slot = nullptr;
        HRESULT hr = packet ? unmarshalObject(packet->ref, reinterpret_cast<void**>(&slot)) : E_UNEXPECTED;
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        return S_OK;
    });
    // Handed over even on an error, so the caller has to clear out in both cases.
    out = value_.detach();
    return first;
}

void ErrorTransfer::take() noexcept {
    present_ = false;
    ComPtr<IErrorInfo> info;
    // S_FALSE is a success code that means no error info, hence the comparison with S_OK.
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return;
    try {
        Bstr source, description, helpFile;
        info->GetGUID(&guid_);
        info->GetSource(source.put());
        info->GetDescription(description.put());
        info->GetHelpFile(helpFile.put());
        info->GetHelpContext(&helpContext_);
        source_ = source.str();
        description_ = description.str();
        helpFile_ = helpFile.str();
        // Set last: if copying a string throws, present_ stays false and give ignores the partly
        // filled fields.
        present_ = true;
    } catch (const std::bad_alloc&) {
    }
}

void ErrorTransfer::give() noexcept {
    ComPtr<ICreateErrorInfo> made;
    ComPtr<IErrorInfo> info;
    if (present_ && SUCCEEDED(CreateErrorInfo(made.put()))) {
        made->SetGUID(guid_);
        made->SetSource(source_.data());
        made->SetDescription(description_.data());
        made->SetHelpFile(helpFile_.data());
        made->SetHelpContext(helpContext_);
        info = made.as<IErrorInfo>();
    }
    SetErrorInfo(0, info.get());
}

}  // namespace rt::marshal
