// CoMarshalInterThreadInterfaceInStream and CoGetInterfaceAndReleaseStream: the stream carries one
// marshaled reference from the apartment that made it to the one that takes it.
#include <new>

#include "autort/com.h"
#include "autort/object.hpp"
#include "autort/stream.h"
#include "com/stub.hpp"

namespace rt::marshal {
namespace {

// Holds the reference until it is taken; released untaken, it lets go of the object. Its other
// IStream members are not for callers to use.
class MarshalStream final : public Implements<MarshalStream, Object, IStream> {
public:
    explicit MarshalStream(ObjectRef r) noexcept : ref(std::move(r)) {}

    HRESULT Read(void*, ULONG, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Commit(DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Revert() override { return STG_E_INVALIDFUNCTION; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG*, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Clone(IStream** ppstm) override {
        if (ppstm) *ppstm = nullptr;
        return STG_E_INVALIDFUNCTION;
    }

    ObjectRef ref;
};

}  // namespace
}  // namespace rt::marshal


extern "C" {

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN pUnk, LPSTREAM* ppStm) {
    using namespace rt::marshal;
    if (!ppStm) return E_INVALIDARG;
    *ppStm = nullptr;
    if (!pUnk) return E_INVALIDARG;
    ObjectRef ref;
    if (HRESULT hr = marshalObject(pUnk, riid, ref); FAILED(hr)) return hr;
    auto* stream = new (std::nothrow) MarshalStream(std::move(ref));
    if (!stream) return E_OUTOFMEMORY;
    *ppStm = stream;
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, void** ppv) {
    using namespace rt::marshal;
    if (!ppv) {
        if (pStm) pStm->Release();
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (!pStm) return E_INVALIDARG;
    // The stream is the caller's no longer, whatever the outcome.
    rt::ComPtr<IStream> held = rt::ComPtr<IStream>::attach(pStm);
    rt::ComPtr<MarshalStream> stream = rt::implOf<MarshalStream>(pStm);
    if (!stream) return E_INVALIDARG;
    ObjectRef ref = std::move(stream->ref);
    if (!ref.stub) return E_INVALIDARG;  // taken already
    return unmarshalObject(ref, iid, ppv);
}

}  // extern "C"
