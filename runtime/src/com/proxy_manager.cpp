/*
 * Stands in for an object that lives in another apartment. A query first looks among the interface
 * proxies already made; failing that, it asks the object through call() and adds a new part.
 * call() runs work in the apartment of the stub, which it takes from stub(). The stub reference
 * and the list of parts are guarded by mutex_, which is released before the object is called.
 * After disconnect() the proxy can still be counted and queried for known parts, but calls fail.
 */
#include "com/proxy_manager.hpp"

#include "autort/marshal.h"

#include <new>

#include "com/standard_proxies.hpp"
#include "com/stub.hpp"
#include "com/typed_proxy.hpp"

namespace rt::marshal {

namespace {
// Answered only by proxy managers, with themselves; never leaves the process.
constexpr IID kProxyManagerIid = {0x3F9A51C4, 0x7D2E, 0x4B61, {0x8C, 0x05, 0xE2, 0x9B, 0x44, 0x1A, 0x6F, 0x30}};
}  // namespace

ProxyManager::ProxyManager(std::shared_ptr<Channel> home, std::shared_ptr<Stub> stub) noexcept
    : home_(std::move(home)), key_(stub.get()), stub_(std::move(stub)) {}

ProxyManager::~ProxyManager() = default;

ULONG ProxyManager::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

// A plain increment could revive a proxy whose Release() has already reached 0 and is about to
// delete it.
bool ProxyManager::tryAddRef() noexcept {
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0) {
        // A failed exchange reloads n, so a count that has meanwhile dropped to 0 ends the loop.
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

ULONG ProxyManager::Release() {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Uses key_ because stub_ may already be null after disconnect().
        home_->proxyGone(*this, key_);
        delete this;  // its stub reference goes with it: the object is released in its apartment
    }
    return left;
}

HRESULT ProxyManager::QueryInterface(REFIID riid, void** ppv) { return queryInterface(riid, ppv, false); }

HRESULT ProxyManager::queryInterface(const IID& riid, void** ppv, bool knownSupported) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == kProxyManagerIid) {
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    auto find = [&]() -> IUnknown* {
        for (const auto& part : parts_)
            if (part->iid() == riid) return part->pointer();
        return nullptr;
    };
    {
        // The lock must end with this block: call() locks mutex_ again through stub(), and a
        // std::mutex locked twice by one thread can deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        if (IUnknown* p = find()) {
            AddRef();
            *ppv = p;
            return S_OK;
        }
    }
    try {
        if (!proxyAvailable(riid)) return E_NOINTERFACE;
        if (!knownSupported) {
            // The empty work is enough, as call() itself asks the stub for riid and returns its
            // refusal.
            if (HRESULT hr = call(riid, [](IUnknown*) {}); FAILED(hr)) return hr;
        }
        std::unique_ptr<InterfaceProxy> made = makeInterfaceProxy(*this, riid);
        if (!made) return E_NOINTERFACE;
        std::lock_guard<std::mutex> lock(mutex_);
        IUnknown* p = find();  // another thread of the apartment may have made it meanwhile
        // If another thread won, made is discarded, so each iid keeps one pointer.
        if (!p) {
            parts_.push_back(std::move(made));
            p = parts_.back()->pointer();
        }
        AddRef();
        *ppv = p;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ProxyManager::call(const IID& iid, const std::function<void(IUnknown* target)>& work) noexcept {
    if (!home_->isCurrent()) return home_->open() ? RPC_E_WRONG_THREAD : RPC_E_DISCONNECTED;
    // The local copy keeps the stub alive during the call even if disconnect() runs meanwhile.
    std::shared_ptr<Stub> target = stub();
    if (!target) return RPC_E_DISCONNECTED;
    HRESULT found = S_OK;
    HRESULT hr = target->home().call([&] {
        IUnknown* p = nullptr;
        found = target->interfaceFor(iid, &p);
        if (SUCCEEDED(found)) work(p);
    });
    // The transport's failure comes first: found is still S_OK if the lambda never ran.
    return FAILED(hr) ? hr : found;
}

std::shared_ptr<Stub> ProxyManager::stub() const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return stub_;
}

std::shared_ptr<Stub> ProxyManager::disconnect() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving leaves stub_ null, and the caller drops the reference outside the lock.
    return std::move(stub_);
}

ComPtr<ProxyManager> proxyOf(IUnknown* p) noexcept {
    if (!p) return nullptr;
    IUnknown* found = nullptr;
    if (FAILED(p->QueryInterface(kProxyManagerIid, reinterpret_cast<void**>(&found))) || !found) return nullptr;
    // Takes over the reference that QueryInterface added.
    return ComPtr<ProxyManager>::attach(static_cast<ProxyManager*>(found));
}

bool proxyAvailable(const IID& iid) {
    return iid == IID_IUnknown || standardProxyAvailable(iid) || typedProxyAvailable(iid);
}

std::unique_ptr<InterfaceProxy> makeInterfaceProxy(ProxyManager& manager, const IID& iid) {
    if (std::unique_ptr<InterfaceProxy> p = makeStandardProxy(manager, iid)) return p;
    return makeTypedProxy(manager, iid);
}

}  // namespace rt::marshal

extern "C" BOOL RtIsProxy(IUnknown* p) { return p && rt::marshal::proxyOf(p) ? 1 : 0; }
