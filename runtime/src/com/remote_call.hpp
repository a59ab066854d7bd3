// The shape of every proxy member: run the body in the object's apartment on the object's
// interface, carry the error info of a failure back, answer the body's HRESULT (or the
// transport's, when the call could not be made).
#pragma once

#include "com/proxy_manager.hpp"
#include "com/wire.hpp"

namespace rt::marshal {

// body(I* object) -> HRESULT runs on a thread of the object's apartment.
template <class I, class Body>
HRESULT remoteCall(ProxyManager& proxy, const IID& iid, Body&& body) noexcept {
    HRESULT result = S_OK;
    ErrorTransfer error;
    HRESULT hr = proxy.call(iid, [&](IUnknown* target) {
        result = body(reinterpret_cast<I*>(target));
        if (FAILED(result)) error.take();
    });
    if (FAILED(hr)) return hr;
    if (FAILED(result)) error.give();
    return result;
}

}  // namespace rt::marshal
