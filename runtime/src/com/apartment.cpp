/*
 * Keeps track of the COM apartment each thread belongs to. CoInitializeEx puts a thread into an
 * apartment of its own or into the one shared by multithreaded threads, and repeated calls only
 * raise a per-thread count. When CoUninitialize brings that count to zero, or the thread ends, the
 * thread leaves, and the last one out tears the apartment down. A thread finds its own apartment
 * in thread-local state without locking; lookups by thread id go through a table guarded by a
 * mutex.
 */
#include "autort/apartment.hpp"

#include <mutex>
#include <unordered_map>

#include "autort/com.h"
#include "com/channel.hpp"
#include "com/class_loader.hpp"
#include "objects/event_queue.hpp"

namespace rt {

struct ApartmentAccess {
    static std::shared_ptr<Apartment> make(std::thread::id thread, uint64_t id, bool multithreaded,
                                           std::shared_ptr<EventQueue> events) {
        return std::shared_ptr<Apartment>(new Apartment(thread, id, multithreaded, std::move(events)));
    }
    static void end(Apartment& apartment) noexcept { apartment.alive_.store(false, std::memory_order_release); }
    // Not atomic: enter and leave touch it only while holding the table's mutex. Creation does not
    // raise it, so a new apartment must already count its first thread.
    static uint32_t& members(Apartment& apartment) noexcept { return apartment.members_; }
};

namespace {

// Apartments by thread, for Apartment::ofThread, and the multithreaded apartment while it has
// threads. Never destroyed: threads may end after main.
struct Table {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::shared_ptr<Apartment>> byThread;
    // Reset when the last member leaves, so the next multithreaded CoInitializeEx builds a new
    // apartment with a new id.
    std::shared_ptr<Apartment> multithreaded;
    uint64_t lastId = 0;
};
Table& table() {
    static Table* t = new Table;
    return *t;
}

// The calling thread leaves its apartment; the last thread to leave ends it.
void leave(std::shared_ptr<Apartment>& apartment, bool mayUnload) noexcept {
    // Stays true for a single-threaded apartment, whose one thread is its only member.
    bool last = true;
    {
        Table& t = table();
        // Held only for the bookkeeping. Closing the channel and unloading servers can run code
        // that calls Apartment::ofThread, which would deadlock on this mutex.
        std::lock_guard<std::mutex> lock(t.mutex);
        t.byThread.erase(std::this_thread::get_id());
        if (apartment->multithreaded()) {
            last = --ApartmentAccess::members(*apartment) == 0;
            if (last && t.multithreaded == apartment) t.multithreaded.reset();
        }
    }
    // The thread was given a raw pointer to the apartment's queue, so it is withdrawn before the
    // apartment can go away.
    if (apartment->multithreaded()) setApartmentQueue(nullptr);
    if (last) {
        // Its objects go while their servers are still loaded.
        apartment->channel().close();
        com::apartmentEnded(apartment->id(), mayUnload);
        // Marked as ended only after the teardown, so isCurrent() still holds for objects being
        // released on this thread.
        ApartmentAccess::end(*apartment);
    }
    // This is the thread's own threadState.apartment. Clearing it last lets Apartment::current()
    // and currentChannel() work during the teardown.
    apartment.reset();
}

struct ThreadState {
    std::shared_ptr<Apartment> apartment;
    // Counts successful CoInitializeEx calls, those answered S_FALSE included.
    uint32_t initCount = 0;
    // A thread that ends without balancing its CoInitialize calls leaves its apartment here,
    // without asking servers whether they may be unloaded from a dying thread.
    ~ThreadState() {
        if (apartment) leave(apartment, false);
    }
};
thread_local ThreadState threadState;

// There is no bit for multithreaded: it is the absence of COINIT_APARTMENTTHREADED. Bits outside
// this mask are refused.
constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

HRESULT enter(ThreadState& state, bool multithreaded) {
    try {
        Table& t = table();
        std::shared_ptr<EventQueue> events = multithreaded ? nullptr : currentEventQueue();
        std::lock_guard<std::mutex> lock(t.mutex);
        std::shared_ptr<Apartment> apartment;
        if (multithreaded && t.multithreaded) {
            apartment = t.multithreaded;
            ++ApartmentAccess::members(*apartment);
        } else {
            // Only the first multithreaded thread creates the shared queue; later ones join the
            // apartment that holds it.
            if (multithreaded) events = makeSharedQueue();
            // Ids start at 1 and are not reused, so an id kept from an ended apartment cannot
            // match a newer one.
            apartment = ApartmentAccess::make(std::this_thread::get_id(), ++t.lastId, multithreaded, std::move(events));
            if (multithreaded) t.multithreaded = apartment;
        }
        t.byThread[std::this_thread::get_id()] = apartment;
        if (multithreaded) setApartmentQueue(&apartment->events());
        state.apartment = std::move(apartment);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    // Reached only when entering succeeded; after a failure the caller owes no CoUninitialize.
    state.initCount = 1;
    return S_OK;
}

}  // namespace

Apartment::Apartment(std::thread::id thread, uint64_t id, bool multithreaded, std::shared_ptr<EventQueue> events)
    : thread_(thread),
      id_(id),
      multithreaded_(multithreaded),
      events_(std::move(events)),
      channel_(std::make_shared<marshal::Channel>(id, multithreaded, events_)) {}

Apartment::~Apartment() = default;

bool Apartment::isCurrent() const noexcept { return alive() && threadState.apartment.get() == this; }

std::shared_ptr<Apartment> Apartment::current() noexcept { return threadState.apartment; }

bool Apartment::inApartment() noexcept { return threadState.apartment != nullptr; }

// The reference is copied under the lock, so the object outlives the thread's departure, though
// the apartment may have ended by the time it is used. Any thread of the multithreaded apartment
// yields the same object.
std::shared_ptr<Apartment> Apartment::ofThread(std::thread::id thread) noexcept {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byThread.find(thread);
    return it == t.byThread.end() ? nullptr : it->second;
}

namespace marshal {

// The raw pointer is good only while the thread stays in its apartment; take currentChannelPtr to
// keep the channel longer.
Channel* currentChannel() noexcept {
    const std::shared_ptr<Apartment>& apartment = threadState.apartment;
    return apartment ? &apartment->channel() : nullptr;
}

std::shared_ptr<Channel> currentChannelPtr() noexcept {
    const std::shared_ptr<Apartment>& apartment = threadState.apartment;
    return apartment ? apartment->channelPtr() : nullptr;
}

}  // namespace marshal

}  // namespace rt

extern "C" {

HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit) {
    using namespace rt;
    if (pvReserved || (dwCoInit & ~kKnownFlags)) return E_INVALIDARG;
    bool multithreaded = !(dwCoInit & COINIT_APARTMENTTHREADED);
    ThreadState& state = threadState;
    if (state.apartment) {
        // Returns without counting, so this call must not be matched by a CoUninitialize.
        if (multithreaded != state.apartment->multithreaded()) return RPC_E_CHANGED_MODE;
        ++state.initCount;
        return S_FALSE;
    }
    return enter(state, multithreaded);
}

HRESULT CoInitialize(void* pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize(void) {
    using namespace rt;
    ThreadState& state = threadState;
    // A surplus call is ignored, and testing the apartment first keeps the unsigned count from
    // wrapping below zero. After two CoInitialize calls the first CoUninitialize goes from 2 to 1
    // and returns; the second reaches 0 and leaves.
    if (!state.apartment || --state.initCount > 0) return;
    leave(state.apartment, true);
}

}  // extern "C"
