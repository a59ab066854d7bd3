#include "apartment.hpp"

#include "autort/com.h"
#include "autort/events.h"
#include "error_type.hpp"
#include "hresult_names.hpp"
#include "interrupts.hpp"
#include "module_state.hpp"

namespace pyauto {

namespace {

// The thread's apartment; each interpreter's thread state dict holds a capsule that keeps it,
// and the last capsule to go ends it.
thread_local ApartmentRef tlsApartment;
// The interpreter whose thread state was last seen to hold its capsule.
thread_local PyInterpreterState* tlsInterpreter = nullptr;

const char kCapsuleName[] = "automation.apartment";
const char kStateKey[] = "automation.apartment";

void endOnCapsuleDestroyed(PyObject* capsule) {
    auto* ref = static_cast<ApartmentRef*>(PyCapsule_GetPointer(capsule, kCapsuleName));
    if (!ref) {
        PyErr_Clear();
        return;
    }
    // At interpreter shutdown another thread's state may be cleared from the main thread: that
    // thread may still be inside a call, so its apartment is left alone.
    if ((*ref)->onOwnThread()) {
        tlsInterpreter = nullptr;  // the look-up again at the next call
        if (--(*ref)->interpreters == 0) {
            (*ref)->end();
            if (tlsApartment == *ref) tlsApartment.reset();
        }
    }
    delete ref;
}

// Runs on the apartment's thread when it pumps: what other threads dropped meanwhile.
void releasePosted(void*) {
    if (tlsApartment) tlsApartment->releasePending();
}

}  // namespace

Apartment::Apartment(bool balance) noexcept : token_(RtCurrentThreadToken()), balance_(balance) {}

void Apartment::release(IUnknown* p) noexcept {
    if (!p) return;
    if (onOwnThread() || !alive()) {
        p->Release();
        return;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (alive_.load(std::memory_order_acquire)) {
            first = pending_.empty();
            pending_.push_back(p);
            hasPending_.store(true, std::memory_order_release);
            p = nullptr;
        }
    }
    if (p) {
        p->Release();  // it ended meanwhile
        return;
    }
    if (first) RtPostEvent(token_, &releasePosted, nullptr);
}

void Apartment::drain() noexcept {
    for (;;) {
        std::vector<IUnknown*> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(pending_);
            hasPending_.store(false, std::memory_order_release);
        }
        if (batch.empty()) return;
        for (IUnknown* p : batch) p->Release();
    }
}

void Apartment::end() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        alive_.store(false, std::memory_order_release);
    }
    // Nothing can be added now: other threads release directly.
    std::vector<IUnknown*> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(pending_);
        hasPending_.store(false, std::memory_order_release);
    }
    for (IUnknown* p : batch) p->Release();
    if (balance_) CoUninitialize();
}

Apartment* apartmentIfEntered() noexcept { return tlsApartment.get(); }

const ApartmentRef* currentApartment(ModuleState& state) {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    if (tlsApartment && tlsInterpreter == interpreter) {
        tlsApartment->releasePending();
        return &tlsApartment;
    }
    PyObject* dict = PyThreadState_GetDict();
    if (!dict) {
        PyErr_SetString(PyExc_RuntimeError, "automation: no thread state to hold the apartment");
        return nullptr;
    }
    PyRef key = PyRef::steal(PyUnicode_FromString(kStateKey));
    if (!key) return nullptr;
    if (tlsApartment && PyDict_GetItemWithError(dict, key.get())) {
        tlsInterpreter = interpreter;
        tlsApartment->releasePending();
        return &tlsApartment;
    }
    if (PyErr_Occurred()) return nullptr;
    bool entered = false;
    if (!tlsApartment) {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr)) {
            raiseHresult(state, hr, "CoInitializeEx");
            return nullptr;
        }
        tlsApartment = std::make_shared<Apartment>(true);
        entered = true;
    }
    // The thread state's dict dies with the thread state: the capsule in it ends the apartment
    // on the thread itself, before threading's join() returns, once no other interpreter holds it.
    auto* held = new ApartmentRef(tlsApartment);
    ++tlsApartment->interpreters;
    PyRef capsule = PyRef::steal(PyCapsule_New(held, kCapsuleName, endOnCapsuleDestroyed));
    if (!capsule) {
        --tlsApartment->interpreters;
        delete held;
        if (entered) {
            tlsApartment.reset();
            CoUninitialize();
        }
        return nullptr;
    }
    if (PyDict_SetItem(dict, key.get(), capsule.get()) < 0) return nullptr;  // the capsule leaves as it goes
    tlsInterpreter = interpreter;
    if (entered) installHostPump();
    return &tlsApartment;
}

bool raiseWrongApartment(ModuleState& state, Apartment& owner, const char* context) {
    raiseHresult(state, owner.alive() ? RPC_E_WRONG_THREAD : kDisconnected, context);
    return false;
}

}  // namespace pyauto
