// Proxies for the standard interfaces that no type library describes: class objects, connection
// points, their enumerators and IEnumVARIANT, class info and ISupportErrorInfo. Every member has
// the same shape: check the caller's pointers, run the call in the object's apartment, bring
// interface pointers and values back marshaled.
#include "com/standard_proxies.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "autort/classfactory.h"
#include "autort/classinfo.h"
#include "autort/connpoint.h"
#include "autort/enumvariant.h"
#include "autort/errorinfo.h"
#include "com/remote_call.hpp"

namespace rt::marshal {

namespace {

template <class I>
class StandardProxy : public InterfaceProxy, public I {
public:
    StandardProxy(ProxyManager& manager, const IID& iid) noexcept : InterfaceProxy(manager, iid) {}

    IUnknown* pointer() noexcept override { return static_cast<I*>(this); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return manager().QueryInterface(riid, ppv); }
    ULONG AddRef() override { return manager().AddRef(); }
    ULONG Release() override { return manager().Release(); }

protected:
    // Runs body with the object's own pointer for this proxy's iid. The pointer is borrowed for
    // the length of the call, so body must not release it.
    template <class Body>
    HRESULT remote(Body&& body) noexcept {
        return remoteCall<I>(manager(), iid(), std::forward<Body>(body));
    }

    // A member that hands out an interface pointer for outIid: body(object, IUnknown** made).
    template <class Body>
    HRESULT remoteObject(const IID& outIid, void** out, Body&& body) noexcept {
        *out = nullptr;
        // Filled on the object's side and read on the caller's. Capturing it by reference works
        // because the call waits for the body to finish.
        ObjectRef ref;
        HRESULT hr = remote([&](I* object) {
            ComPtr<IUnknown> made;
            HRESULT called = body(object, made.put());
            if (FAILED(called)) return called;
            // Marshaling has to happen inside the body, since marshalObject ties a plain object to
            // the channel of the current apartment. A null pointer is no failure here: ref is then
            // left without a stub.
            HRESULT marshaled = marshalObject(made.get(), outIid, ref);
            return FAILED(marshaled) ? marshaled : called;
        });
        return SUCCEEDED(hr) ? unmarshalObject(ref, out) : hr;
    }
};

class ClassFactoryProxy final : public StandardProxy<IClassFactory> {
public:
    using StandardProxy::StandardProxy;
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        // The outer object would be in the caller's apartment and the new one in the factory's, so
        // aggregation is refused before any call is made.
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        // A copy, so that the body does not read through the caller's reference from another
        // apartment.
        const IID wanted = riid;
        // The same IID is used to create the object and to marshal it, so the pointer in made
        // really is the interface that ref names.
        return remoteObject(wanted, ppvObject, [&](IClassFactory* f, IUnknown** made) {
            return f->CreateInstance(nullptr, wanted, reinterpret_cast<void**>(made));
        });
    }
    HRESULT LockServer(BOOL fLock) override {
        return remote([&](IClassFactory* f) { return f->LockServer(fLock); });
    }
};

class ContainerProxy final : public StandardProxy<IConnectionPointContainer> {
public:
    using StandardProxy::StandardProxy;
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        return remoteObject(IID_IEnumConnectionPoints, reinterpret_cast<void**>(ppEnum),
                            [](IConnectionPointContainer* c, IUnknown** made) {
                                return c->EnumConnectionPoints(reinterpret_cast<IEnumConnectionPoints**>(made));
                            });
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
        if (!ppCP) return E_POINTER;
        const IID source = riid;
        return remoteObject(IID_IConnectionPoint, reinterpret_cast<void**>(ppCP),
                            [&](IConnectionPointContainer* c, IUnknown** made) {
                                return c->FindConnectionPoint(source, reinterpret_cast<IConnectionPoint**>(made));
                            });
    }
};

class PointProxy final : public StandardProxy<IConnectionPoint> {
public:
    using StandardProxy::StandardProxy;
    HRESULT GetConnectionInterface(IID* pIID) override {
        if (!pIID) return E_POINTER;
        // The object writes to a local, and the caller's variable changes only on success.
        IID got = IID_NULL;
        HRESULT hr = remote([&](IConnectionPoint* p) { return p->GetConnectionInterface(&got); });
        if (SUCCEEDED(hr)) *pIID = got;
        return hr;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
        if (!ppCPC) return E_POINTER;
        return remoteObject(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC),
                            [](IConnectionPoint* p, IUnknown** made) {
                                return p->GetConnectionPointContainer(reinterpret_cast<IConnectionPointContainer**>(made));
                            });
    }
    // The sink crosses the other way: the object calls it through a proxy, in the sink's own
    // apartment.
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
        if (!pdwCookie) return E_POINTER;
        *pdwCookie = 0;
        if (!pUnkSink) return E_POINTER;
        ObjectRef sink;
        // Marshaled on the calling thread, before the call, so that the stub belongs to the sink's
        // apartment. IUnknown is enough, because a connection point queries the sink for the
        // interface it wants.
        if (HRESULT hr = marshalObject(pUnkSink, IID_IUnknown, sink); FAILED(hr)) return hr;
        DWORD cookie = 0;
        HRESULT hr = remote([&](IConnectionPoint* p) {
            // Released when the body ends, still in the object's apartment; a connection point
            // that keeps the sink holds its own reference.
            ComPtr<IUnknown> there;
            HRESULT got = unmarshalObject(sink, there.putVoid());
            return FAILED(got) ? got : p->Advise(there.get(), &cookie);
        });
        // After a failure the caller keeps the 0 stored above.
        if (SUCCEEDED(hr)) *pdwCookie = cookie;
        return hr;
    }
    HRESULT Unadvise(DWORD dwCookie) override {
        return remote([&](IConnectionPoint* p) { return p->Unadvise(dwCookie); });
    }
    HRESULT EnumConnections(IEnumConnections** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        return remoteObject(IID_IEnumConnections, reinterpret_cast<void**>(ppEnum), [](IConnectionPoint* p, IUnknown** made) {
            return p->EnumConnections(reinterpret_cast<IEnumConnections**>(made));
        });
    }
};

class ClassInfoProxy final : public StandardProxy<IProvideClassInfo> {
public:
    using StandardProxy::StandardProxy;
    // Type information crosses as it is (the runtime's may be used on any thread).
    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        if (!ppTI) return E_POINTER;
        *ppTI = nullptr;
        // No ObjectRef is involved: the reference the object returns becomes the caller's
        // directly.
        ITypeInfo* info = nullptr;
        HRESULT hr = remote([&](IProvideClassInfo* p) { return p->GetClassInfo(&info); });
        if (SUCCEEDED(hr)) *ppTI = info;
        return hr;
    }
};

class SupportErrorInfoProxy final : public StandardProxy<ISupportErrorInfo> {
public:
    using StandardProxy::StandardProxy;
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        const IID asked = riid;
        return remote([&](ISupportErrorInfo* s) { return s->InterfaceSupportsErrorInfo(asked); });
    }
};

// How the items of each enumerator cross: taken from the object's apartment, given to the
// caller's.
struct VariantItems {
    using Item = VARIANT;
    using Carried = Wire;
    static HRESULT carry(Item& item, Carried& out) { return Wire::take(item, out); }
    static HRESULT deliver(Carried& in, Item& item) { return in.takeInto(item); }
    // Used for items that were fetched but will not be carried because an earlier one failed.
    static void drop(Item& item) { VariantClear(&item); }
};

// A connection is a sink and a cookie: the sink has to be marshaled, the cookie is copied as a
// plain number.
struct ConnectionItems {
    using Item = CONNECTDATA;
    struct Carried {
        ObjectRef sink;
        DWORD cookie = 0;
    };
    // Uses up the item whether or not marshaling succeeds. The stub in out.sink keeps the sink
    // alive, so the enumerator's reference can go at once, in the apartment that received it.
    static HRESULT carry(Item& item, Carried& out) {
        out.cookie = item.dwCookie;
        HRESULT hr = marshalObject(item.pUnk, IID_IUnknown, out.sink);
        drop(item);
        return hr;
    }
    static HRESULT deliver(Carried& in, Item& item) {
        item.dwCookie = in.cookie;
        return unmarshalObject(in.sink, reinterpret_cast<void**>(&item.pUnk));
    }
    // Clearing the pointer makes a second drop harmless.
    static void drop(Item& item) {
        if (item.pUnk) item.pUnk->Release();
        item.pUnk = nullptr;
    }
};

// A connection point has nothing beside its pointer, so the reference itself is what crosses. As
// with connections, carry releases the item on success and on failure.
struct PointItems {
    using Item = IConnectionPoint*;
    using Carried = ObjectRef;
    static HRESULT carry(Item& item, Carried& out) {
        HRESULT hr = marshalObject(item, IID_IConnectionPoint, out);
        drop(item);
        return hr;
    }
    static HRESULT deliver(Carried& in, Item& item) { return unmarshalObject(in, reinterpret_cast<void**>(&item)); }
    static void drop(Item& item) {
        if (item) item->Release();
        item = nullptr;
    }
};

// One proxy for every enumerator in the table below; Items decides how an element is packed on the
// object's side, unpacked on the caller's and thrown away in between.
template <class IEnum, class Items>
class EnumProxy final : public StandardProxy<IEnum> {
public:
    using Item = typename Items::Item;
    using StandardProxy<IEnum>::StandardProxy;

    // Fetched in batches on the owner's side, so a huge celt costs only what is really there.
    HRESULT Next(ULONG celt, Item* rgelt, ULONG* pceltFetched) override {
        // The count may be left out only when exactly one item is asked for, because the result
        // code then tells the whole story. A celt of 0 without a count is refused too.
        if (!rgelt || (celt != 1 && !pceltFetched)) return E_POINTER;
        if (pceltFetched) *pceltFetched = 0;
        std::vector<typename Items::Carried> got;
        HRESULT hr;
        try {
            hr = this->remote([&](IEnum* e) {
                HRESULT last = S_OK;
                std::vector<Item> batch;
                // For a celt of 600 the batches ask for 256, 256 and 88. If the second yields only
                // 100, the loop stops with 356 items and the caller gets S_FALSE.
                while (got.size() < celt && last == S_OK) {
                    // The cap keeps the buffer at 256 items even when celt is the largest ULONG.
                    ULONG want = static_cast<ULONG>(std::min<size_t>(celt - got.size(), 256));
                    // Every slot is reset before each batch, so nothing from the previous one is
                    // seen again.
                    batch.assign(want, Item{});
                    ULONG n = 0;
                    last = e->Next(want, batch.data(), &n);
                    if (FAILED(last)) return last;
                    // An enumerator that reports more than it was asked for must not lead the loop
                    // past the end of batch.
                    n = std::min(n, want);
                    for (ULONG k = 0; k < n; ++k) {
                        // The entry is added before it is filled, so carry writes straight into
                        // the vector and nothing has to be moved afterwards.
                        got.emplace_back();
                        if (HRESULT c = Items::carry(batch[k], got.back()); FAILED(c)) {
                            // Item k was carry's to deal with; the ones behind it still own their
                            // contents and are dropped here, in the object's apartment.
                            for (ULONG j = k + 1; j < n; ++j) Items::drop(batch[j]);
                            return c;
                        }
                    }
                    // A short batch means the end even if the enumerator said S_OK. Without this,
                    // one that keeps answering S_OK with 0 items would loop forever.
                    if (n < want) last = S_FALSE;
                }
                return last;
            });
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // rgelt has not been touched yet and the count still reads 0; items already carried go
        // away with got.
        if (FAILED(hr)) return hr;
        HRESULT delivered = S_OK;
        for (size_t k = 0; k < got.size(); ++k) {
            HRESULT d = Items::deliver(got[k], rgelt[k]);
            // The loop goes on after a failure, so each fetched item gets its turn, and the first
            // error is the one reported.
            if (FAILED(d) && SUCCEEDED(delivered)) delivered = d;
        }
        if (pceltFetched) *pceltFetched = static_cast<ULONG>(got.size());
        if (FAILED(delivered)) return delivered;
        // Decided by the number of items, not by the enumerator's last code: a celt of 0 never
        // enters the loop and gives S_OK.
        return got.size() == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        return this->remote([&](IEnum* e) { return e->Skip(celt); });
    }
    HRESULT Reset() override {
        return this->remote([](IEnum* e) { return e->Reset(); });
    }
    HRESULT Clone(IEnum** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        // The clone is marshaled under this proxy's own IID, so it comes back as the same kind of
        // enumerator.
        return this->remoteObject(this->iid(), reinterpret_cast<void**>(ppEnum), [](IEnum* e, IUnknown** made) {
            return e->Clone(reinterpret_cast<IEnum**>(made));
        });
    }
};

using Maker = std::unique_ptr<InterfaceProxy> (*)(ProxyManager&, const IID&);

// Gives all proxy classes one function signature, so that the table can hold them as plain
// pointers. The result is deleted through InterfaceProxy, whose destructor is virtual.
template <class P>
std::unique_ptr<InterfaceProxy> make(ProxyManager& m, const IID& iid) {
    return std::make_unique<P>(m, iid);
}

// Holds the address of the IID rather than a copy, so the table does not depend on when the IIDs
// are initialized.
struct Entry {
    const IID* iid;
    Maker maker;
};

// Both the availability check and the maker search this table, so a new entry is enough for the
// two to agree. An interface needs a single row, as the first match wins.
const Entry kStandard[] = {
    {&IID_IClassFactory, &make<ClassFactoryProxy>},
    {&IID_IConnectionPointContainer, &make<ContainerProxy>},
    {&IID_IConnectionPoint, &make<PointProxy>},
    {&IID_IEnumConnections, &make<EnumProxy<IEnumConnections, ConnectionItems>>},
    {&IID_IEnumConnectionPoints, &make<EnumProxy<IEnumConnectionPoints, PointItems>>},
    {&IID_IEnumVARIANT, &make<EnumProxy<IEnumVARIANT, VariantItems>>},
    {&IID_IProvideClassInfo, &make<ClassInfoProxy>},
    {&IID_ISupportErrorInfo, &make<SupportErrorInfoProxy>},
};

const Entry* find(const IID& iid) {
    for (const Entry& e : kStandard)
        if (*e.iid == iid) return &e;
    return nullptr;
}

}  // namespace

bool standardProxyAvailable(const IID& iid) noexcept { return find(iid) != nullptr; }

// Null is an ordinary answer: makeInterfaceProxy then turns to the typed proxies.
std::unique_ptr<InterfaceProxy> makeStandardProxy(ProxyManager& manager, const IID& iid) {
    const Entry* e = find(iid);
    return e ? e->maker(manager, iid) : nullptr;
}

}  // namespace rt::marshal
