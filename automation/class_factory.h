// The class object of ODBCConnection, the one class clients create. Each CreateInstance makes a
// new connection; LockServer keeps the library loaded without any object alive.
#pragma once

#include "autort/classfactory.h"
#include "autort/object.hpp"

namespace nuva::automation {

class ConnectionFactory final : public rt::Implements<ConnectionFactory, rt::Object, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    // A lock counts as a live object of the library for DllCanUnloadNow.
    HRESULT LockServer(BOOL fLock) override;
};

}  // namespace nuva::automation
