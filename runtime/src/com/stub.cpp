/*
 * Holds an object for clients in other apartments and turns interface pointers into references
 * that can travel. marshalObject runs where the pointer is usable and finds the stub, either the
 * one behind a proxy or the current channel's for that object. unmarshalObject gives the object's
 * own pointer in its home apartment and a proxy elsewhere. A stub caches the interfaces it was
 * asked for under its mutex, and on destruction passes its references to the home channel.
 */
#include "com/stub.hpp"

#include "com/proxy_manager.hpp"

namespace rt::marshal {

Stub::Stub(std::shared_ptr<Channel> home, ComPtr<IUnknown> identity)
    : home_(std::move(home)), key_(identity.get()), identity_(std::move(identity)) {}

Stub::~Stub() {
    std::vector<ComPtr<IUnknown>> refs;
    try {
        // Room for every interface and the identity, so 3 interfaces reserve 4; no push_back below
        // can then fail halfway.
        refs.reserve(interfaces_.size() + 1);
        for (auto& [iid, p] : interfaces_) refs.push_back(std::move(p));
        if (identity_) refs.push_back(std::move(identity_));
    } catch (const std::bad_alloc&) {
        // What did not fit is released here and now.
    }
    interfaces_.clear();
    identity_.reset();
    home_->stubGone(*this, key_, std::move(refs));
}

// The pointer handed out is borrowed from the stub; a caller that keeps it must add its own
// reference.
HRESULT Stub::interfaceFor(const IID& iid, IUnknown** out) {
    *out = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!identity_) return RPC_E_DISCONNECTED;
    if (iid == IID_IUnknown) {
        *out = identity_.get();
        return S_OK;
    }
    for (const auto& [known, p] : interfaces_) {
        if (known == iid) {
            *out = p.get();
            return S_OK;
        }
    }
    ComPtr<IUnknown> found;
    HRESULT hr = identity_->QueryInterface(iid, found.putVoid());
    if (FAILED(hr)) return hr;
    if (!found) return E_NOINTERFACE;
    try {
        interfaces_.emplace_back(iid, std::move(found));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *out = interfaces_.back().second.get();
    return S_OK;
}

// With identity_ gone, interfaceFor answers RPC_E_DISCONNECTED from here on.
void Stub::disconnect(std::vector<ComPtr<IUnknown>>& out) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        for (auto& [iid, p] : interfaces_) out.push_back(std::move(p));
        if (identity_) out.push_back(std::move(identity_));
    } catch (const std::bad_alloc&) {
        // Left held: a leak, never a release on another thread.
    }
    interfaces_.clear();
    identity_.reset();
}

HRESULT marshalObject(IUnknown* p, const IID& iid, ObjectRef& out) noexcept {
    out = ObjectRef{};
    out.iid = iid;
    if (!p) return S_OK;
    try {
        // A proxy passes on the stub it already has, so no proxy is ever stacked on another.
        if (ComPtr<ProxyManager> proxy = proxyOf(p)) {
            out.stub = proxy->stub();
            if (!out.stub) return RPC_E_DISCONNECTED;
            if (!proxyAvailable(iid)) return REGDB_E_IIDNOTREG;
            return S_OK;
        }
        Channel* home = currentChannel();
        if (!home) return CO_E_NOTINITIALIZED;
        if (!proxyAvailable(iid)) return REGDB_E_IIDNOTREG;
        ComPtr<IUnknown> identity;
        // COM gives an object one IUnknown pointer, so all its interfaces lead to the same stub.
        HRESULT hr = p->QueryInterface(IID_IUnknown, identity.putVoid());
        if (FAILED(hr) || !identity) return FAILED(hr) ? hr : E_NOINTERFACE;
        std::shared_ptr<Stub> stub = home->stubFor(identity.get());
        IUnknown* checked = nullptr;
        // Checked before out.stub is set, so a refusal leaves out without a stub.
        if (FAILED(hr = stub->interfaceFor(iid, &checked))) return hr;
        out.stub = std::move(stub);
        out.verified = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        out.stub.reset();
        return E_OUTOFMEMORY;
    }
}

HRESULT unmarshalObject(const ObjectRef& ref, const IID& iid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!ref.stub) return S_OK;
    Channel* here = currentChannel();
    if (!here) return CO_E_NOTINITIALIZED;
    try {
        if (&ref.stub->home() == here) {
            IUnknown* p = nullptr;
            HRESULT hr = ref.stub->interfaceFor(iid, &p);
            if (FAILED(hr)) return hr;
            // Turns the stub's borrowed pointer into the caller's own reference.
            p->AddRef();
            *ppv = p;
            return S_OK;
        }
        ComPtr<ProxyManager> proxy = here->proxyFor(ref.stub);
        // The object was asked only for ref.iid, so any other interface must still be queried.
        return proxy->queryInterface(iid, ppv, ref.verified && iid == ref.iid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rt::marshal
