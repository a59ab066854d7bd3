// What every marshaling test starts from: the probe libraries registered in a private registry,
// the test's thread (number 2) in an apartment of its own, an owner thread A (number 1), and a
// watchdog.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "autort/marshal.h"
#include "autort/stream.h"
#include "tests/runtime/com/owner_thread.hpp"
#include "tests/runtime/com/probe_impl.hpp"
#include "tests/support/temp_registry.hpp"

namespace marshal_test {

// odd.idl's interface, registered with the type-library marshaler by the environment below.
extern const IID IID_IOdd;

// Registers the probe libraries for the whole program (the marshaler finds proxies there).
class RegisteredProbes : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<TempRegistry> registry_;
};

class Marshal : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new probe on A, marshaled to the calling thread; its implementation in *impl when asked.
    rt::ComPtr<_Probe> probeOn(OwnerThread& owner, rt::ComPtr<Probe>* impl = nullptr);
    // Serves this thread until no probe is left alive (released ones go asynchronously).
    static void awaitNoProbes();

    Watchdog watchdog_;
    OwnerThread a{1};
};

// The interface pointer in a marshaled stream, taken on the calling thread.
template <class I>
rt::ComPtr<I> unmarshal(IStream* stream, const IID& iid) {
    rt::ComPtr<I> p;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, iid, p.putVoid()), S_OK);
    return p;
}

}  // namespace marshal_test
