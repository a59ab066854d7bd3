// Proxies made from a type library's description of an interface: a vtable with one libffi
// closure per member, in slot order after IUnknown's and IDispatch's entries, each packing its
// arguments by their declared types and calling the object in its apartment.
#pragma once

#include <memory>

#include "com/proxy_manager.hpp"

namespace rt::marshal {

// Null when no type library describes iid. IDispatch itself is described by the runtime.
std::unique_ptr<InterfaceProxy> makeTypedProxy(ProxyManager& manager, const IID& iid);
bool typedProxyAvailable(const IID& iid);

}  // namespace rt::marshal
