// A sink for calls back and events: counts its calls, remembers the member and the thread of the
// last one, and runs `during` inside each (to call back in turn, say).
#pragma once

#include <atomic>
#include <functional>

#include "autort/dispatch.h"
#include "autort/object.hpp"
#include "tests/runtime/com/owner_thread.hpp"

namespace marshal_test {

class Sink final : public rt::Implements<Sink, rt::Object, IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++calls;
        lastMember = member;
        ranOn = threadNumber();
        if (during) during();
        return S_OK;
    }

    std::atomic<int> calls{0};
    std::atomic<DISPID> lastMember{0};
    std::atomic<int> ranOn{0};
    std::function<void()> during;
};

}  // namespace marshal_test
