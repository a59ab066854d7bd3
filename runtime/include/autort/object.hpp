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

class Object;

// Objects that hold each other in a cycle (a data set and its columns) cannot tell from their own
// counts when nothing outside the cycle holds them any more. Whoever knows the cycle's references
// observes its members' releases and compares their counts with what the cycle itself holds.
class ReleaseObserver {
public:
    // Inside Release, on the releasing thread, while the object still has references; it may be
    // gone once this returns. Never for the release that destroys an object, nor during its
    // destruction.
    virtual void released(Object& object) noexcept = 0;

protected:
    ~ReleaseObserver() = default;

    // For an observer that finds nothing to do while one object of the cycle (the gate) has more
    // than limit references: releases are told only while the gate has at most limit, which
    // spares the call on every release while a client holds the gate. Set on the thread whose
    // releases the observer acts on; until then every release is told.
    void tellWhileAtMost(const Object& gate, uint32_t limit) noexcept {
        gate_.store(&gate, std::memory_order_relaxed);
        limit_.store(limit, std::memory_order_relaxed);
    }

private:
    friend class Object;
    // Whether a release is to be told (defined after Object).
    bool wanted() const noexcept;

    std::atomic<const Object*> gate_{nullptr};
    std::atomic<uint32_t> limit_{0};
};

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
        if (left == 0) {
            destroy();
        } else if (left < kDestroying) {
            ReleaseObserver* observer = observer_.load(std::memory_order_acquire);
            if (observer && observer->wanted()) observer->released(*this);
        }
        return left;  // the object may be gone by now
    }

    // True on the thread that created the object (its apartment's thread).
    bool onOwnerThread() const noexcept { return std::this_thread::get_id() == owner_; }
    std::thread::id ownerThread() const noexcept { return owner_; }

    // The references the object has now: for comparing with the references a known structure
    // holds on it (see ReleaseObserver), never for deciding its lifetime.
    uint32_t references() const noexcept { return refs_.load(std::memory_order_acquire); }
    // Whether v holds a reference to this object, by its identity or by its IDispatch. Calls
    // nothing on v and touches no count.
    bool heldIn(const VARIANT& v) const noexcept;
    // Tells observer (null: nobody) of the releases that leave this object with references
    // (while its gate, if it set one, has at most its limit).
    void observeReleases(ReleaseObserver* observer) noexcept {
        observer_.store(observer, std::memory_order_release);
    }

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
    std::atomic<ReleaseObserver*> observer_{nullptr};
    ModuleCounter* module_;
    std::thread::id owner_;
};

inline bool ReleaseObserver::wanted() const noexcept {
    const Object* gate = gate_.load(std::memory_order_relaxed);
    return !gate || gate->references() <= limit_.load(std::memory_order_relaxed);
}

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
