/*
 * Counts references and deletes the object when the last one goes. QueryInterface gets a bare
 * pointer from query, which takes no reference, and adds the reference itself once a match is
 * found; otherwise the caller's pointer is set to null. Construction and destruction each report
 * to the module counter.
 */
#include "autort/object.hpp"

namespace rt {

namespace {
// Held while the destructor runs, so that an AddRef/Release pair inside it cannot reach zero again.
constexpr uint32_t kDestroying = 0x40000000u;
}  // namespace

Object::Object(ModuleCounter& module) noexcept
    : module_(&module), owner_(std::this_thread::get_id()) {
    module_->add();
}

Object::~Object() { module_->remove(); }

HRESULT Object::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    void* found = query(riid);
    *ppv = found;
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG Object::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Object::Release() {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        refs_.store(kDestroying, std::memory_order_relaxed);
        delete this;
    } else if (left < kDestroying) {
        // Inside the destructor a paired AddRef and Release go from 0x40000000 to 0x40000001 and
        // back, which is not below the mark, so neither a second delete nor a notification
        // follows.
        ReleaseObserver* observer = observer_.load(std::memory_order_acquire);
        if (observer && observer->wanted()) observer->released(*this);
    }
    return left;  // the object may be gone by now
}

bool Object::heldIn(const VARIANT& v) const noexcept {
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return false;
    const void* held = v.punkVal;
    Object* self = const_cast<Object*>(this);
    return held && (held == static_cast<IUnknown*>(self) || held == self->query(IID_IDispatch));
}

void* Object::query(const IID& riid) noexcept {
    if (riid == IID_IUnknown || riid == IID_RtObject) return static_cast<IUnknown*>(this);
    return nullptr;
}

}  // namespace rt
