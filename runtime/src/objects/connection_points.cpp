/*
 * Keeps a list of sinks for each source interface of an object and calls them when the object
 * raises an event. The container looks a point up by IID and forwards the event to it; Advise adds
 * a sink under a cookie and Unadvise removes it by that cookie. A point lives as long as its
 * container and shares its reference count. The connection methods called by clients refuse any
 * thread but the one in thread_, while fire, connected and clear make no such check. Enumerators
 * walk a copy of the list taken when they are made.
 */
#include "autort/connection_points.hpp"

#include "autort/bstr.h"

#include <algorithm>
#include <new>

#include "objects/snapshot_enum.hpp"

namespace rt {

namespace {

struct Connection {
    ComPtr<IUnknown> sink;
    DWORD cookie;
};

struct ConnectionCopier {
    static HRESULT copy(const Connection& c, CONNECTDATA* out) noexcept {
        // The temporary takes a reference and detach passes it on, so the receiver of the
        // CONNECTDATA owns pUnk and has to release it.
        out->pUnk = ComPtr<IUnknown>(c.sink).detach();
        out->dwCookie = c.cookie;
        return S_OK;
    }
    static void release(CONNECTDATA* out) noexcept {
        if (out->pUnk) out->pUnk->Release();
        out->pUnk = nullptr;
    }
};

struct PointCopier {
    static HRESULT copy(const ComPtr<IConnectionPoint>& p, IConnectionPoint** out) noexcept {
        *out = ComPtr<IConnectionPoint>(p).detach();
        return S_OK;
    }
    static void release(IConnectionPoint** out) noexcept {
        if (*out) (*out)->Release();
        *out = nullptr;
    }
};

using ConnectionEnum = detail::SnapshotEnum<IEnumConnections, CONNECTDATA, Connection, ConnectionCopier>;
using PointEnum = detail::SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>, PointCopier>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& owner, const IID& source)
    : owner_(owner), source_(source) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

// A point has no count of its own. A client holding only the point thereby keeps the container
// alive, and with it the point, which the container owns through a unique_ptr.
ULONG ConnectionPoint::AddRef() { return owner_.AddRef(); }
ULONG ConnectionPoint::Release() { return owner_.Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
    if (!pIID) return E_POINTER;
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    *pIID = source_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    *ppCPC = nullptr;
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    owner_.AddRef();
    *ppCPC = &owner_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    ComPtr<IDispatch> sink;
    // Either query leaves its result in an IDispatch pointer that fire calls Invoke on, so source_
    // has to be an interface derived from IDispatch. The second query accepts sinks that answer
    // only to plain IDispatch.
    if (FAILED(pUnkSink->QueryInterface(source_, sink.putVoid())) || !sink) {
        if (FAILED(pUnkSink->QueryInterface(IID_IDispatch, sink.putVoid())) || !sink)
            return CONNECT_E_CANNOTCONNECT;
    }
    try {
        // The cookie counter moves on only after the sink is in the list, so running out of memory
        // uses up no cookie and leaves *pdwCookie at 0.
        sinks_.push_back(Sink{nextCookie_, std::move(sink)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *pdwCookie = nextCookie_++;
    if (nextCookie_ == 0) nextCookie_ = 1;  // 0 is never a cookie
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == dwCookie; });
    // A second Unadvise with the same cookie ends here, since the first one erased the entry.
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // The sink is released after it left the list: its release may call back into this point.
    ComPtr<IDispatch> gone = std::move(it->sink);
    sinks_.erase(it);
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    try {
        std::vector<Connection> items;
        items.reserve(sinks_.size());
        for (const Sink& s : sinks_) items.push_back(Connection{ComPtr<IUnknown>(s.sink), s.cookie});
        *ppEnum = make<ConnectionEnum>(std::move(items)).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

bool ConnectionPoint::connected(DWORD cookie) const noexcept {
    return std::any_of(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == cookie; });
}

// Takes the arguments in their natural order and calls every sink still connected, even after one
// has failed. Without sinks the result is S_OK.
HRESULT ConnectionPoint::fire(DISPID member, std::span<VARIANT> args) {
    try {
        // Shallow copies in DISPPARAMS order: by-value arguments are only read by the sinks,
        // by-reference ones reach the caller's storage.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // Arguments a, b, c go out as c, b, a with a count of 3 and no named arguments.
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // A sink may call Advise or Unadvise from inside its handler, which would invalidate an
        // iteration over sinks_. The copy also holds a reference to each sink until the round is
        // over.
        std::vector<Sink> snapshot = sinks_;
        HRESULT first = S_OK;
        for (const Sink& s : snapshot) {
            // A sink that an earlier one disconnected in this round is skipped. One added during
            // the round is first called for the next event.
            if (!connected(s.cookie)) continue;
            EXCEPINFO info{};
            UINT argErr = 0;
            HRESULT hr = s.sink->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                        nullptr, &info, &argErr);
            // The texts are not passed on, but the caller of Invoke has to free them. The deferred
            // fill-in runs first so that the strings it supplies are freed as well; SysFreeString
            // accepts null.
            if (info.pfnDeferredFillIn && hr == DISP_E_EXCEPTION) info.pfnDeferredFillIn(&info);
            SysFreeString(info.bstrSource);
            SysFreeString(info.bstrDescription);
            SysFreeString(info.bstrHelpFile);
            // Results of S_OK, E_FAIL and E_OUTOFMEMORY from three sinks give E_FAIL.
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
        return first;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void ConnectionPoint::clear() noexcept {
    // The sinks are released when this local goes, after sinks_ is already empty, so a release
    // that calls back finds no connections. A fire in progress then skips its remaining sinks.
    std::vector<Sink> gone;
    gone.swap(sinks_);
}

HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    try {
        std::vector<ComPtr<IConnectionPoint>> items;
        for (const auto& p : points_) items.emplace_back(p.get());
        *ppEnum = make<PointEnum>(std::move(items)).detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    if (std::this_thread::get_id() != thread_) return RPC_E_WRONG_THREAD;
    ConnectionPoint* p = connectionPoint(riid);
    if (!p) return CONNECT_E_NOCONNECTION;
    p->AddRef();
    *ppCP = p;
    return S_OK;
}

// Returns a borrowed pointer without adding a reference; FindConnectionPoint adds one before
// handing it out. If two points have the same source, the one added first is found.
ConnectionPoint* ConnectionPointContainer::connectionPoint(const IID& source) noexcept {
    for (const auto& p : points_)
        if (p->source() == source) return p.get();
    return nullptr;
}

HRESULT ConnectionPointContainer::fire(const IID& source, DISPID member, std::span<VARIANT> args) {
    ConnectionPoint* p = connectionPoint(source);
    // An interface without a point counts as one that nobody listens to, not as an error.
    return p ? p->fire(member, args) : S_OK;
}

ConnectionPoint& ConnectionPointContainer::addConnectionPoint(const IID& source) {
    // Each point is a separate allocation, so the returned reference stays valid when more points
    // are added.
    points_.push_back(std::make_unique<ConnectionPoint>(*this, source));
    return *points_.back();
}

}  // namespace rt
