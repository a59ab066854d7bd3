// One apartment per Python thread: entered on the thread's first call, left when Python ends the
// thread's state (the last of them, when several interpreters run on the thread). Every wrapped
// reference remembers its apartment, so that a call from another thread is refused and a
// reference dropped on another thread is released on its own.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "py_ref.hpp"

#include "autort/unknown.h"

namespace pyauto {

class Apartment {
public:
    explicit Apartment(bool balance) noexcept;

    bool alive() const noexcept { return alive_.load(std::memory_order_acquire); }
    bool onOwnThread() const noexcept { return std::this_thread::get_id() == thread_; }

    // Releases p on the apartment's thread: now when called there (or when the apartment has
    // ended and no thread can use p any more), otherwise the next time its thread runs into the
    // binding or pumps. Any thread, with or without the interpreter lock.
    void release(IUnknown* p) noexcept;
    // Releases what other threads handed over; on the apartment's thread only.
    void releasePending() noexcept {
        if (hasPending_.load(std::memory_order_acquire)) drain();
    }
    // On the apartment's thread: releases what is pending, then leaves the apartment.
    void end() noexcept;
    // The interpreters whose thread state holds this apartment (on its own thread only).
    int interpreters = 0;

private:
    void drain() noexcept;

    std::thread::id thread_ = std::this_thread::get_id();
    uint64_t token_;
    bool balance_;
    std::atomic<bool> alive_{true};
    std::atomic<bool> hasPending_{false};
    std::mutex mutex_;
    std::vector<IUnknown*> pending_;
};

using ApartmentRef = std::shared_ptr<Apartment>;

struct ModuleState;

// The calling thread's apartment, entered on first use; null with automation.Error set when the
// object system refuses. Interpreter lock held.
const ApartmentRef* currentApartment(ModuleState& state);
// The calling thread's apartment if it has entered one; null otherwise (no side effects).
Apartment* apartmentIfEntered() noexcept;

// True when the caller may use an object of `owner` now (and runs what is pending there);
// otherwise raises automation.Error (RPC_E_WRONG_THREAD, or RPC_E_DISCONNECTED once the owner's
// apartment has ended) naming `context`.
inline bool checkApartment(ModuleState& state, Apartment& owner, const char* context);
// The same, naming the attribute `name` (a str), which is spelled out only for the error.
inline bool checkApartment(ModuleState& state, Apartment& owner, PyObject* name);
bool raiseWrongApartment(ModuleState& state, Apartment& owner, const char* context);

inline bool checkApartment(ModuleState& state, Apartment& owner, const char* context) {
    if (apartmentIfEntered() != &owner || !owner.alive()) return raiseWrongApartment(state, owner, context);
    owner.releasePending();
    return true;
}

inline bool checkApartment(ModuleState& state, Apartment& owner, PyObject* name) {
    if (apartmentIfEntered() != &owner || !owner.alive())
        return raiseWrongApartment(state, owner, PyUnicode_AsUTF8(name));
    owner.releasePending();
    return true;
}

}  // namespace pyauto
