// Proxies for the standard interfaces no type library describes (see marshal.h for the list).
#pragma once

#include <memory>

#include "com/proxy_manager.hpp"

namespace rt::marshal {

bool standardProxyAvailable(const IID& iid) noexcept;
// Null when iid is not one of them. Throws std::bad_alloc.
std::unique_ptr<InterfaceProxy> makeStandardProxy(ProxyManager& manager, const IID& iid);

}  // namespace rt::marshal
