#include "autort/apartment.hpp"

#include <mutex>
#include <unordered_map>

#include "autort/com.h"
#include "com/class_loader.hpp"

namespace rt {

struct ApartmentAccess {
    static std::shared_ptr<Apartment> make(std::thread::id thread, uint64_t id, std::shared_ptr<EventQueue> events) {
        return std::shared_ptr<Apartment>(new Apartment(thread, id, std::move(events)));
    }
    static void end(Apartment& apartment) noexcept { apartment.alive_.store(false, std::memory_order_release); }
};

namespace {

// Apartments by thread, for Apartment::ofThread. Never destroyed: threads may end after main.
struct Table {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::shared_ptr<Apartment>> byThread;
    uint64_t lastId = 0;
};
Table& table() {
    static Table* t = new Table;
    return *t;
}

void leave(std::shared_ptr<Apartment>& apartment, bool mayUnload) noexcept {
    com::apartmentEnded(apartment->id(), mayUnload);
    {
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        t.byThread.erase(apartment->thread());
    }
    ApartmentAccess::end(*apartment);
    apartment.reset();
}

struct ThreadState {
    std::shared_ptr<Apartment> apartment;
    uint32_t initCount = 0;
    // A thread that ends without balancing its CoInitialize calls leaves its apartment here,
    // without calling into servers from a dying thread.
    ~ThreadState() {
        if (apartment) leave(apartment, false);
    }
};
thread_local ThreadState threadState;

constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

Apartment::Apartment(std::thread::id thread, uint64_t id, std::shared_ptr<EventQueue> events) noexcept
    : thread_(thread), id_(id), events_(std::move(events)) {}

std::shared_ptr<Apartment> Apartment::current() noexcept { return threadState.apartment; }

bool Apartment::inApartment() noexcept { return threadState.apartment != nullptr; }

std::shared_ptr<Apartment> Apartment::ofThread(std::thread::id thread) noexcept {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.byThread.find(thread);
    return it == t.byThread.end() ? nullptr : it->second;
}

}  // namespace rt

extern "C" {

HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit) {
    using namespace rt;
    if (pvReserved || (dwCoInit & ~kKnownFlags)) return E_INVALIDARG;
    bool multithreaded = !(dwCoInit & COINIT_APARTMENTTHREADED);
    ThreadState& state = threadState;
    if (state.apartment) {
        if (multithreaded) return RPC_E_CHANGED_MODE;
        ++state.initCount;
        return S_FALSE;
    }
    if (multithreaded) return E_NOTIMPL;
    try {
        std::shared_ptr<EventQueue> events = currentEventQueue();
        Table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto apartment = ApartmentAccess::make(std::this_thread::get_id(), ++t.lastId, std::move(events));
        t.byThread[apartment->thread()] = apartment;
        state.apartment = std::move(apartment);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    state.initCount = 1;
    return S_OK;
}

HRESULT CoInitialize(void* pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize(void) {
    using namespace rt;
    ThreadState& state = threadState;
    if (!state.apartment || --state.initCount > 0) return;
    leave(state.apartment, true);
}

}  // extern "C"
