// The proxy of one object in one apartment: the IUnknown clients see (the object's identity
// there), one interface proxy for each interface asked for, and one reference on the object's
// stub. Its reference count is its own; AddRef and Release work on any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "autort/ptr.hpp"
#include "com/channel.hpp"

namespace rt::marshal {

class ProxyManager;

// One interface of a proxy: what the client calls. Its IUnknown entries are the manager's.
class InterfaceProxy {
public:
    InterfaceProxy(ProxyManager& manager, const IID& iid) noexcept : manager_(manager), iid_(iid) {}
    virtual ~InterfaceProxy() = default;
    InterfaceProxy(const InterfaceProxy&) = delete;
    InterfaceProxy& operator=(const InterfaceProxy&) = delete;

    virtual IUnknown* pointer() noexcept = 0;
    ProxyManager& manager() const noexcept { return manager_; }
    const IID& iid() const noexcept { return iid_; }

private:
    ProxyManager& manager_;
    const IID iid_;
};

class ProxyManager final : public IUnknown {
public:
    ProxyManager(std::shared_ptr<Channel> home, std::shared_ptr<Stub> stub) noexcept;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // AddRef unless the count already reached 0 (the proxy is on its way out).
    bool tryAddRef() noexcept;

    // knownSupported: the object answers riid, so the proxy need not ask it.
    HRESULT queryInterface(const IID& riid, void** ppv, bool knownSupported) noexcept;

    // Runs work in the object's apartment with the object's interface iid (borrowed) and waits.
    // RPC_E_WRONG_THREAD outside this proxy's apartment; RPC_E_DISCONNECTED when the object's
    // apartment or this proxy's has ended.
    HRESULT call(const IID& iid, const std::function<void(IUnknown* target)>& work) noexcept;

    // The object's stub; null once this proxy's apartment has ended.
    std::shared_ptr<Stub> stub() const noexcept;
    // This proxy's apartment ends: hands over the reference on the stub.
    std::shared_ptr<Stub> disconnect() noexcept;

private:
    ~ProxyManager();

    std::atomic<uint32_t> refs_{1};
    const std::shared_ptr<Channel> home_;
    const Stub* const key_;
    mutable std::mutex mutex_;
    std::shared_ptr<Stub> stub_;
    std::vector<std::unique_ptr<InterfaceProxy>> parts_;
};

// The proxy behind p, when p is one of this runtime's proxies.
ComPtr<ProxyManager> proxyOf(IUnknown* p) noexcept;

// Whether a proxy can be made for iid (see marshal.h for the interfaces that have one).
bool proxyAvailable(const IID& iid);
// The interface proxy for iid on manager; null when there is none. Throws std::bad_alloc.
std::unique_ptr<InterfaceProxy> makeInterfaceProxy(ProxyManager& manager, const IID& iid);

}  // namespace rt::marshal
