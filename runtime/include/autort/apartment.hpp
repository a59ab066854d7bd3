// Apartments from C++: the calling thread's apartment, the apartment of another thread, and the
// event queue each apartment owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "autort/events.hpp"

namespace rt {

// One per thread between its first CoInitialize(Ex) and its balancing CoUninitialize.
class AUTORT_API Apartment {
public:
    // The calling thread's apartment; null when the thread is not in one.
    static std::shared_ptr<Apartment> current() noexcept;
    static bool inApartment() noexcept;
    // The apartment the thread is in now; null when it is in none.
    static std::shared_ptr<Apartment> ofThread(std::thread::id thread) noexcept;

    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    std::thread::id thread() const noexcept { return thread_; }
    // Distinct for every apartment the process ever had, so a thread's later apartment is
    // never mistaken for its earlier one.
    uint64_t id() const noexcept { return id_; }
    // False once the thread has left it with its last CoUninitialize.
    bool alive() const noexcept { return alive_.load(std::memory_order_acquire); }
    // The caller is on the apartment's thread and the apartment is alive.
    bool isCurrent() const noexcept { return alive() && std::this_thread::get_id() == thread_; }

    // The queue that ProcessPendingEvents drains on the apartment's thread; other threads post
    // to it, and its fd() becomes readable when they do.
    EventQueue& events() const noexcept { return *events_; }
    std::shared_ptr<EventQueue> eventQueue() const noexcept { return events_; }

private:
    friend struct ApartmentAccess;
    Apartment(std::thread::id thread, uint64_t id, std::shared_ptr<EventQueue> events) noexcept;

    std::thread::id thread_;
    uint64_t id_;
    std::shared_ptr<EventQueue> events_;
    std::atomic<bool> alive_{true};
};

}  // namespace rt
