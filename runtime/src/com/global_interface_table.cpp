// The global interface table: one per process, usable from every apartment as it is. Each entry
// is a marshaled reference; each Get unmarshals it into the caller's apartment.
#include "com/global_interface_table.hpp"

#include <map>
#include <mutex>
#include <new>

#include "autort/marshal.h"
#include "autort/object.hpp"
#include "com/stub.hpp"

namespace rt::marshal {
namespace {

class GlobalInterfaceTable final : public Implements<GlobalInterfaceTable, Object, IGlobalInterfaceTable> {
public:
    HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
        if (!pdwCookie) return E_INVALIDARG;
        *pdwCookie = 0;
        if (!pUnk) return E_INVALIDARG;
        ObjectRef ref;
        if (HRESULT hr = marshalObject(pUnk, riid, ref); FAILED(hr)) return hr;
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            DWORD cookie = next_++;
            if (next_ == 0) next_ = 1;  // 0 is never a cookie
            entries_[cookie] = std::move(ref);
            *pdwCookie = cookie;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override {
        ObjectRef gone;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(dwCookie);
        if (it == entries_.end()) return E_INVALIDARG;
        gone = std::move(it->second);
        entries_.erase(it);
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        ObjectRef ref;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = entries_.find(dwCookie);
            if (it == entries_.end()) return E_INVALIDARG;
            ref = it->second;
        }
        return unmarshalObject(ref, riid, ppv);
    }

private:
    std::mutex mutex_;
    std::map<DWORD, ObjectRef> entries_;
    DWORD next_ = 1;
};

}  // namespace

HRESULT globalInterfaceTable(const IID& riid, void** ppv) noexcept {
    // Kept for the process: entries may be revoked from threads that outlive main.
    static GlobalInterfaceTable* table = new (std::nothrow) GlobalInterfaceTable;
    if (!table) return E_OUTOFMEMORY;
    return table->QueryInterface(riid, ppv);
}

}  // namespace rt::marshal
