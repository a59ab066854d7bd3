// The owner's side of a marshaled object: a stub holds the references that other apartments'
// proxies stand for, and an ObjectRef is one marshaled interface pointer in transit.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "autort/ptr.hpp"
#include "com/channel.hpp"

namespace rt::marshal {

// One object of an apartment that other apartments reach. Proxies and marshaled references hold
// it; when the last of them goes, the object is released in its own apartment.
class Stub {
public:
    Stub(std::shared_ptr<Channel> home, ComPtr<IUnknown> identity);
    ~Stub();
    Stub(const Stub&) = delete;
    Stub& operator=(const Stub&) = delete;

    Channel& home() const noexcept { return *home_; }
    const std::shared_ptr<Channel>& homePtr() const noexcept { return home_; }

    // The object's interface iid, asked for once (borrowed: the stub keeps the reference). On a
    // thread of the home apartment only. E_NOINTERFACE, or RPC_E_DISCONNECTED once the home
    // apartment has ended.
    HRESULT interfaceFor(const IID& iid, IUnknown** out);
    // The home apartment ends: hands over every reference the stub holds.
    void disconnect(std::vector<ComPtr<IUnknown>>& out) noexcept;

private:
    const std::shared_ptr<Channel> home_;
    IUnknown* const key_;  // the identity, as the home's table knows it
    std::mutex mutex_;     // threads of the multithreaded apartment share stubs
    ComPtr<IUnknown> identity_;
    std::vector<std::pair<IID, ComPtr<IUnknown>>> interfaces_;
};

// A marshaled interface pointer: one reference on the object's stub, for interface iid; null
// stands for a null pointer. Copies are further references to the same object.
struct ObjectRef {
    std::shared_ptr<Stub> stub;
    IID iid = IID_NULL;
    bool verified = false;  // the object is known to answer iid
};

// Marshals p, an interface pointer for iid of the calling thread's apartment (a proxy or an
// object living there). CO_E_NOTINITIALIZED outside an apartment, E_NOINTERFACE when the object
// does not answer iid, REGDB_E_IIDNOTREG when no proxy can be made for iid, RPC_E_DISCONNECTED for
// a proxy whose object is gone.
HRESULT marshalObject(IUnknown* p, const IID& iid, ObjectRef& out) noexcept;

// The pointer for ref in the calling thread's apartment (the object itself when it lives there,
// else a proxy), QueryInterface'd for iid; ref stays valid.
HRESULT unmarshalObject(const ObjectRef& ref, const IID& iid, void** ppv) noexcept;
inline HRESULT unmarshalObject(const ObjectRef& ref, void** ppv) noexcept { return unmarshalObject(ref, ref.iid, ppv); }

}  // namespace rt::marshal
