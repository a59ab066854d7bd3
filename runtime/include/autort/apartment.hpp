// Apartments from C++: the calling thread's apartment, the apartment of another thread, and the
// event queue each apartment owns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "autort/events.hpp"

namespace rt {

namespace marshal {
class Channel;
}

// A single-threaded apartment: one thread, between its first CoInitialize(Ex) and its balancing
// CoUninitialize. The multithreaded apartment: every thread that joined it with
// COINIT_MULTITHREADED, until the last of them leaves.
class AUTORT_API Apartment {
public:
    // The calling thread's apartment; null when the thread is not in one.
    static std::shared_ptr<Apartment> current() noexcept;
    static bool inApartment() noexcept;
    // The apartment the thread is in now; null when it is in none.
    static std::shared_ptr<Apartment> ofThread(std::thread::id thread) noexcept;

    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment();

    // The apartment's thread; for the multithreaded apartment, the thread that started it.
    std::thread::id thread() const noexcept { return thread_; }
    // Distinct for every apartment the process ever had, so a thread's later apartment is
    // never mistaken for its earlier one.
    uint64_t id() const noexcept { return id_; }
    bool multithreaded() const noexcept { return multithreaded_; }
    // False once the last thread has left it (CoUninitialize, or the thread ended).
    bool alive() const noexcept { return alive_.load(std::memory_order_acquire); }
    // The caller is on a thread of the apartment and the apartment is alive.
    bool isCurrent() const noexcept;

    // The queue that ProcessPendingEvents drains on the apartment's threads: a single-threaded
    // apartment's is its thread's own; the multithreaded apartment has one that each member
    // thread drains besides its own. Calls from other apartments arrive on it too; its fd()
    // becomes readable when anything is posted.
    EventQueue& events() const noexcept { return *events_; }
    std::shared_ptr<EventQueue> eventQueue() const noexcept { return events_; }

    // What the marshaler keeps for the apartment (runtime-internal).
    marshal::Channel& channel() const noexcept { return *channel_; }
    const std::shared_ptr<marshal::Channel>& channelPtr() const noexcept { return channel_; }

private:
    friend struct ApartmentAccess;
    Apartment(std::thread::id thread, uint64_t id, bool multithreaded, std::shared_ptr<EventQueue> events);

    std::thread::id thread_;
    uint64_t id_;
    bool multithreaded_;
    std::shared_ptr<EventQueue> events_;
    std::shared_ptr<marshal::Channel> channel_;
    std::atomic<bool> alive_{true};
    uint32_t members_ = 1;  // threads in it (under the apartment table's lock)
};

// Serves the calling thread's apartment (calls from other apartments and posted events, as
// ProcessPendingEvents runs them) until `until` answers true or the time-out passes; true when
// `until` ended it. A negative time-out waits as long as it takes. On a thread without an
// apartment it serves the thread's own posted events.
AUTORT_API bool waitAndServe(const std::function<bool()>& until,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

}  // namespace rt
