// What the marshaler keeps for each apartment: the way calls from other apartments get in (posted
// to the apartment's event queue and run when it pumps), the table of its objects that other
// apartments hold references to (stubs), and the proxies that live in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "autort/events.hpp"
#include "autort/ptr.hpp"

namespace rt::marshal {

class Stub;
class ProxyManager;
struct PendingCall;

class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(uint64_t apartment, bool multithreaded, std::shared_ptr<EventQueue> queue);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    uint64_t apartment() const noexcept { return apartment_; }
    bool multithreaded() const noexcept { return multithreaded_; }
    bool open() const noexcept { return open_.load(std::memory_order_acquire); }
    // The calling thread is in this apartment, which has not ended.
    bool isCurrent() const noexcept;
    EventQueue& queue() const noexcept { return *queue_; }

    // Runs work on a thread of this apartment and returns once it has run; meanwhile the calling
    // thread serves its own apartment, so calls back into it are not stuck. Called from inside
    // the apartment, work runs at once. RPC_E_DISCONNECTED when the apartment has ended, or ends
    // before it runs work (work then never runs). work must not throw.
    HRESULT call(const std::function<void()>& work);

    // The stub of the object whose IUnknown is identity; made when there is none. Only on a
    // thread of this apartment. Throws std::bad_alloc.
    std::shared_ptr<Stub> stubFor(IUnknown* identity);
    // A stub is gone: the references it held are released on this apartment's thread (at once
    // when that is the calling thread). Any thread.
    void stubGone(const Stub& stub, IUnknown* key, std::vector<ComPtr<IUnknown>> refs) noexcept;
    // Objects of this apartment that other apartments still reach, or whose release is queued.
    size_t liveObjects() const noexcept { return liveObjects_.load(std::memory_order_acquire); }

    // The proxy in this apartment for the object of stub; made when there is none. Any thread.
    ComPtr<ProxyManager> proxyFor(const std::shared_ptr<Stub>& stub);
    void proxyGone(const ProxyManager& proxy, const Stub* key) noexcept;

    // The apartment ends (on its thread, as its last thread leaves): calls that have not run fail
    // with RPC_E_DISCONNECTED, later ones at once; its objects are released, and its proxies
    // let go of the objects of other apartments.
    void close() noexcept;

private:
    friend struct Ticket;
    void forget(PendingCall* call) noexcept;
    void releaseQueued() noexcept;

    const uint64_t apartment_;
    const bool multithreaded_;
    const std::shared_ptr<EventQueue> queue_;
    std::atomic<bool> open_{true};
    std::atomic<size_t> liveObjects_{0};

    mutable std::mutex mutex_;
    std::unordered_set<PendingCall*> pending_;
    std::unordered_map<IUnknown*, std::weak_ptr<Stub>> stubs_;
    std::unordered_map<const Stub*, ProxyManager*> proxies_;
    std::vector<ComPtr<IUnknown>> releases_;  // queued for this apartment's thread
};

// The calling thread's apartment's channel; null when the thread is in none.
Channel* currentChannel() noexcept;
std::shared_ptr<Channel> currentChannelPtr() noexcept;

}  // namespace rt::marshal
