/*
 * Hands out connections to class-factory clients and lets them hold the library in memory without
 * one. A lock is recorded twice: in lockCount, which shows whether an unlock has a lock to undo,
 * and in the module's own count.
 */
#include "automation/class_factory.h"

#include <atomic>

#include "autort/shim_support.hpp"
#include "automation/connection_object.h"

namespace nuva::automation {

namespace {

std::atomic<uint32_t> lockCount{0};

}  // namespace

HRESULT ConnectionFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    try {
        rt::ComPtr<ConnectionObject> connection = rt::make<ConnectionObject>();
        return connection->QueryInterface(riid, ppvObject);
    } catch (...) {
        return rt::hresultFromException(IID_IClassFactory, u"NUVA.ODBCConnection");
    }
}

HRESULT ConnectionFactory::LockServer(BOOL fLock) {
    if (fLock) {
        lockCount.fetch_add(1, std::memory_order_relaxed);
        rt::thisModule().add();
        return S_OK;
    }
    // An unlock without a lock would let the library go while another client relies on it.
    uint32_t held = lockCount.load(std::memory_order_relaxed);
    // A failed exchange reloads held, so zero is tested again: of two unlocks racing for one lock,
    // one takes it from 1 to 0 and the other gets E_UNEXPECTED.
    do {
        if (held == 0) return E_UNEXPECTED;
    } while (!lockCount.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel));
    rt::thisModule().remove();
    return S_OK;
}

}  // namespace nuva::automation
