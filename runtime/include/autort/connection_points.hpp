// Connection points for servers: a container that a class lists among its interfaces, one point
// per source interface, and fire(), which calls a member on every advised sink.
#pragma once

#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "autort/connpoint.h"
#include "autort/dispatch.h"
#include "autort/ptr.hpp"

namespace rt {

// The sinks of one source interface. A point lives inside its container and shares the
// container's reference count, so holding a point keeps the container alive and the container
// never keeps itself alive through its points. Like its object, a point belongs to the thread
// that made it and takes no locks: its members called from another thread answer
// RPC_E_WRONG_THREAD and change nothing.
class AUTORT_API ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer& owner, const IID& source);
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    // Takes a sink that answers the source interface or IDispatch; CONNECT_E_CANNOTCONNECT else.
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    // Calls member with args (in parameter order) as DISPATCH_METHOD on each sink, in Advise
    // order. Sinks advised during the call are not called this time; a sink unadvised during it
    // (by itself or another) is skipped if not called yet. Every sink is called even when one
    // fails; the result is the first failure, S_OK otherwise. The caller must hold a reference to
    // the container (as any member call does).
    HRESULT fire(DISPID member, std::span<VARIANT> args = {});

    const IID& source() const noexcept { return source_; }
    size_t sinkCount() const noexcept { return sinks_.size(); }
    // Drops every sink (a class may do so when it shuts down).
    void clear() noexcept;

private:
    struct Sink {
        DWORD cookie;
        ComPtr<IDispatch> sink;  // the source interface is a dispinterface, so IDispatch's layout
    };
    bool connected(DWORD cookie) const noexcept;

    IConnectionPointContainer& owner_;
    IID source_;
    std::thread::id thread_ = std::this_thread::get_id();
    std::vector<Sink> sinks_;
    DWORD nextCookie_ = 1;
};

// IConnectionPointContainer for a class: list rt::ConnectionPointContainer among the interfaces
// of rt::Implements and add one point per source interface in the constructor. Like its points,
// it answers RPC_E_WRONG_THREAD on a thread other than the one that made it.
class AUTORT_API ConnectionPointContainer : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // The point of a source interface; null when the class has none.
    ConnectionPoint* connectionPoint(const IID& source) noexcept;
    // fire() on the point of source; S_OK when there is no such point or no sink.
    HRESULT fire(const IID& source, DISPID member, std::span<VARIANT> args = {});

protected:
    ConnectionPointContainer() = default;
    ~ConnectionPointContainer() = default;
    ConnectionPoint& addConnectionPoint(const IID& source);

private:
    std::thread::id thread_ = std::this_thread::get_id();
    std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

template <>
struct InterfaceTraits<ConnectionPointContainer> {
    static const IID& iid() noexcept { return IID_IConnectionPointContainer; }
};

}  // namespace rt
