#include "com/channel.hpp"

#include <exception>
#include <new>

#include "com/proxy_manager.hpp"
#include "com/stub.hpp"
#include "com/wait.hpp"

namespace rt::marshal {

namespace {

// A call that could not run to its end fails: its caller must never wait for it in vain.
HRESULT runWork(const std::function<void()>& work) noexcept {
    try {
        work();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

// One call from another apartment. The caller owns work and waits until the state is Done.
struct PendingCall {
    enum : int { Queued, Running, Done };

    PendingCall(const std::function<void()>& w, std::shared_ptr<Waiter> by) : work(w), waiter(std::move(by)) {}

    // Claims the call for running it or for refusing it; only one claim succeeds.
    bool claim() noexcept {
        int queued = Queued;
        return state.compare_exchange_strong(queued, Running, std::memory_order_acq_rel);
    }
    void finish(HRESULT hr) noexcept {
        outcome = hr;
        state.store(Done, std::memory_order_seq_cst);
        waiter->wake();
    }
    bool done() const noexcept { return state.load(std::memory_order_seq_cst) == Done; }

    const std::function<void()>& work;
    const std::shared_ptr<Waiter> waiter;
    std::atomic<int> state{Queued};
    HRESULT outcome = S_OK;
};

// What the event queue holds for a call. Dropped without running (the thread ended with the
// call still queued), it refuses the call, so the caller never waits for a call nobody runs.
struct Ticket {
    Ticket(std::shared_ptr<PendingCall> c, std::shared_ptr<Channel> ch) : call(std::move(c)), channel(std::move(ch)) {}
    ~Ticket() {
        if (call->claim()) {
            channel->forget(call.get());
            call->finish(RPC_E_DISCONNECTED);
        }
    }
    void run() noexcept {
        if (!call->claim()) return;
        channel->forget(call.get());
        // The queue outlives the apartment: a later apartment of the same thread is not this one.
        if (!channel->isCurrent()) {
            call->finish(RPC_E_DISCONNECTED);
            return;
        }
        call->finish(runWork(call->work));
    }

    std::shared_ptr<PendingCall> call;
    std::shared_ptr<Channel> channel;
};

Channel::Channel(uint64_t apartment, bool multithreaded, std::shared_ptr<EventQueue> queue)
    : apartment_(apartment), multithreaded_(multithreaded), queue_(std::move(queue)) {}

Channel::~Channel() = default;

bool Channel::isCurrent() const noexcept { return open() && currentChannel() == this; }

HRESULT Channel::call(const std::function<void()>& work) {
    if (isCurrent()) return runWork(work);
    if (!open()) return RPC_E_DISCONNECTED;
    std::shared_ptr<PendingCall> pending;
    try {
        pending = std::make_shared<PendingCall>(work, Waiter::ofThisThread());
        auto ticket = std::make_shared<Ticket>(pending, shared_from_this());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open()) return RPC_E_DISCONNECTED;  // the ticket goes and refuses the call
            pending_.insert(pending.get());
        }
        queue_->post([ticket] { ticket->run(); });
    } catch (const std::exception&) {
        if (!pending) return E_OUTOFMEMORY;  // no waiter (no descriptor left) or no memory
        // A ticket that never reached the queue has refused the call already.
    }
    serveUntil([&] { return pending->done(); }, {}, -1);
    return pending->outcome;
}

void Channel::forget(PendingCall* call) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(call);
}

std::shared_ptr<Stub> Channel::stubFor(IUnknown* identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::weak_ptr<Stub>& slot = stubs_[identity];
    if (std::shared_ptr<Stub> known = slot.lock()) return known;
    auto stub = std::make_shared<Stub>(shared_from_this(), ComPtr<IUnknown>(identity));
    slot = stub;
    liveObjects_.fetch_add(1, std::memory_order_acq_rel);
    return stub;
}

void Channel::stubGone(const Stub& stub, IUnknown* key, std::vector<ComPtr<IUnknown>> refs) noexcept {
    bool queued = false;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = stubs_.find(key);
        if (it != stubs_.end() && (it->second.expired() || it->second.lock().get() == &stub)) stubs_.erase(it);
        if (refs.empty()) return;  // disconnected when the apartment ended
        if (open() && !isCurrent()) {
            try {
                first = releases_.empty();
                for (ComPtr<IUnknown>& r : refs) releases_.push_back(std::move(r));
                releases_.push_back(nullptr);  // marks the end of one stub's references
                queued = true;
            } catch (const std::bad_alloc&) {
                // Released below, on this thread: better than never.
            }
        }
    }
    if (queued) {
        if (first) {
            try {
                std::weak_ptr<Channel> self = weak_from_this();
                queue_->post([self] {
                    if (auto channel = self.lock(); channel && channel->isCurrent()) channel->releaseQueued();
                });
            } catch (...) {
                // close() releases them at the latest.
            }
        }
        return;
    }
    refs.clear();
    liveObjects_.fetch_sub(1, std::memory_order_acq_rel);
}

void Channel::releaseQueued() noexcept {
    std::vector<ComPtr<IUnknown>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(releases_);
    }
    size_t stubs = 0;
    for (ComPtr<IUnknown>& r : taken) {
        if (r) r.reset();
        else ++stubs;
    }
    liveObjects_.fetch_sub(stubs, std::memory_order_acq_rel);
}

ComPtr<ProxyManager> Channel::proxyFor(const std::shared_ptr<Stub>& stub) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = proxies_.find(stub.get());
    if (it != proxies_.end() && it->second->tryAddRef()) return ComPtr<ProxyManager>::attach(it->second);
    auto* proxy = new ProxyManager(shared_from_this(), stub);
    try {
        proxies_[stub.get()] = proxy;
    } catch (...) {
        proxy->Release();
        throw;
    }
    return ComPtr<ProxyManager>::attach(proxy);
}

void Channel::proxyGone(const ProxyManager& proxy, const Stub* key) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = proxies_.find(key);
    if (it != proxies_.end() && it->second == &proxy) proxies_.erase(it);
}

void Channel::close() noexcept {
    std::vector<ComPtr<IUnknown>> objects, queued;
    std::vector<std::shared_ptr<Stub>> remote;
    size_t disconnected = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.store(false, std::memory_order_release);
        for (PendingCall* call : pending_) {
            if (call->claim()) call->finish(RPC_E_DISCONNECTED);
        }
        pending_.clear();
        try {
            for (auto& [key, weak] : stubs_) {
                if (std::shared_ptr<Stub> stub = weak.lock()) {
                    size_t before = objects.size();
                    stub->disconnect(objects);
                    if (objects.size() > before) ++disconnected;
                    remote.push_back(std::move(stub));  // dropped below, outside the lock
                }
            }
            for (auto& [key, proxy] : proxies_) remote.push_back(proxy->disconnect());
        } catch (const std::bad_alloc&) {
            // What could not be listed stays held: a leak, never a release on a wrong thread.
        }
        stubs_.clear();
        proxies_.clear();
        queued.swap(releases_);
    }
    for (ComPtr<IUnknown>& r : queued) {
        if (!r) ++disconnected;
    }
    queued.clear();
    objects.clear();
    remote.clear();
    liveObjects_.fetch_sub(disconnected, std::memory_order_acq_rel);
}

}  // namespace rt::marshal
