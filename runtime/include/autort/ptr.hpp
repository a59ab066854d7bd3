// ComPtr: the intrusive smart pointer that holds every reference-counted object.
#pragma once

#include <cstddef>
#include <utility>

#include "autort/unknown.h"

namespace rt {

// Maps a C++ interface type to its IID. Specialized with RT_DECLARE_IID next to each interface.
template <class I>
struct InterfaceTraits;

#define RT_DECLARE_IID(Iface, iidConstant)                       \
    template <>                                                  \
    struct rt::InterfaceTraits<Iface> {                          \
        static const IID& iid() noexcept { return iidConstant; } \
    }

template <class I>
const IID& iidOf() noexcept {
    return InterfaceTraits<I>::iid();
}

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference; use attach() to adopt one the caller already owns.
    ComPtr(T* p) noexcept : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.get())) {}
    template <class U>
    ComPtr(ComPtr<U>&& o) noexcept : p_(o.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    static ComPtr attach(T* p) noexcept {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Releases the current reference and hands out the slot for an out-parameter.
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // QueryInterface for another interface; null when the object does not answer it.
    template <class U>
    ComPtr<U> as() const noexcept {
        ComPtr<U> r;
        if (p_) p_->QueryInterface(iidOf<U>(), r.putVoid());
        return r;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace rt

RT_DECLARE_IID(IUnknown, IID_IUnknown);
