/*
 * Keeps the module's count of live objects in step with construction and destruction, and answers
 * which interface pointers are this object's own.
 */
#include "autort/object.hpp"

namespace rt {

Object::Object(ModuleCounter& module) noexcept
    : module_(&module), owner_(std::this_thread::get_id()) {
    module_->add();
}

Object::~Object() { module_->remove(); }

void Object::destroy() noexcept {
    refs_.store(kDestroying, std::memory_order_relaxed);
    delete this;
}

bool Object::heldIn(const VARIANT& v) const noexcept {
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return false;
    const void* held = v.punkVal;
    Object* self = const_cast<Object*>(this);
    // A null pointer is ruled out first, since query may return null and the two would compare
    // equal.
    return held && (held == static_cast<IUnknown*>(self) || held == self->query(IID_IDispatch));
}

void* Object::query(const IID& riid) noexcept {
    if (riid == IID_IUnknown || riid == IID_RtObject) return static_cast<IUnknown*>(this);
    return nullptr;
}

}  // namespace rt
