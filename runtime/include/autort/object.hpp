// Object: the base of every reference-counted object, and Implements<>, which adds the
// interfaces a class declares. QueryInterface is driven by the declared list, never written by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include "autort/ptr.hpp"
#include "autort/variant.h"

namespace rt {

// Answered only by objects derived from rt::Object: the pointer handed out is the Object itself.
// Lets a component find its own implementation behind an interface pointer (see implOf).
extern "C" AUTORT_API const IID IID_RtObject;

// Counts the live objects (and server locks) of one shared library, for DllCanUnloadNow.
class ModuleCounter {
public:
    void add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    void remove() noexcept { count_.fetch_sub(1, std::memory_order_acq_rel); }
    uint32_t count() const noexcept { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> count_{0};
};

// The counter of the library (or executable) whose code is being compiled: the hidden
// visibility gives every shared library its own instance, so an object counts towards the
// library that constructed it without naming the counter anywhere. The runtime's own objects
// (Collections...) count towards the runtime.
__attribute__((visibility("hidden"))) inline ModuleCounter& thisModule() noexcept {
    static ModuleCounter counter;
    return counter;
}

class AUTORT_API Object : public IUnknown {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Inline, so that the final class's entries (see Implements) hold the whole of the work.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        void* found = query(riid);
        *ppv = found;
        if (!found) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) destroy();
        return left;  // the object may be gone by now
    }

    // True on the thread that created the object (its apartment's thread).
    bool onOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }
    std::thread::id ownerThread() const noexcept { return owner_; }

    // The references the object has now: for a class that compares them with the references its
    // own structure holds (objects that hold each other in a cycle), never for deciding its
    // lifetime. While the destructor runs it reads as a very large count.
    uint32_t references() const noexcept { return refs_.load(std::memory_order_acquire); }
    // Whether v holds a reference to this object, by its identity or by its IDispatch. Calls
    // nothing on v and touches no count.
    bool heldIn(const VARIANT& v) const noexcept;

    // Live objects of the calling library (see thisModule): what DllCanUnloadNow reads.
    static uint32_t liveObjects() noexcept { return thisModule().count(); }

protected:
    // The default argument is evaluated in the constructing class's code, hence in its library.
    explicit Object(ModuleCounter& module = thisModule()) noexcept;
    virtual ~Object();

    // The interface pointer for riid, or null. Overrides add theirs and fall back to the base,
    // which answers IUnknown and IID_RtObject.
    virtual void* query(const IID& riid) noexcept;

private:
    // Held while the destructor runs, so that an AddRef/Release pair inside it cannot reach zero again.
    static constexpr uint32_t kDestroying = 0x40000000u;
    void destroy() noexcept;

    std::atomic<uint32_t> refs_{1};
    ModuleCounter* module_;
    std::thread::id owner_;
};

// Creates an object with its first reference: the one way objects come into being.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>::attach(new T(std::forward<Args>(args)...));
}

// The implementation object behind an interface pointer, when it is one of this process's
// rt::Objects of class T; null otherwise (a foreign object, or another class).
template <class T>
ComPtr<T> implOf(IUnknown* unk) noexcept {
    if (!unk) return nullptr;
    Object* obj = nullptr;
    if (FAILED(unk->QueryInterface(IID_RtObject, reinterpret_cast<void**>(&obj))) || !obj)
        return nullptr;
    // The reference QueryInterface took is the one handed out.
    ComPtr<Object> hold = ComPtr<Object>::attach(obj);
    T* found = dynamic_cast<T*>(obj);
    if (!found) return nullptr;
    hold.detach();
    return ComPtr<T>::attach(found);
}

// Final classes: Implements<Derived, Base, I1, I2...> derives from Base (an rt::Object or a class
// derived from it) and from each interface, routes every IUnknown slot to Base's one count, and
// answers each interface's IID.
template <class Derived, class Base, class... Ifaces>
class Implements : public Base, public Ifaces... {
public:
    using Base::Base;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return Base::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

protected:
    void* query(const IID& riid) noexcept override {
        void* found = nullptr;
        ((found || (found = queryOne<Ifaces>(riid))), ...);
        return found ? found : Base::query(riid);
    }

private:
    template <class I>
    void* queryOne(const IID& riid) noexcept {
        if (riid == iidOf<I>()) return static_cast<I*>(this);
        return nullptr;
    }
};

}  // namespace rt
