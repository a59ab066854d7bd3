/*
 * Registers two type libraries once for the whole test program, then gives each test a COM
 * apartment on its own thread and probes that live on other threads, and checks afterwards that no
 * probe is left.
 */
#include "tests/marshal/marshal_fixture.hpp"

#include "autort/oleauto.h"
#include "autort/string.hpp"

namespace marshal_test {

namespace {

void registerLibrary(const char* path) {
    rt::String file = rt::fromUtf8(path);
    rt::ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(file.c_str(), lib.put()), S_OK) << path;
    ASSERT_EQ(RegisterTypeLib(lib.get(), file.c_str(), nullptr), S_OK) << path;
}

// Runs during static initialization, so the environment is known before the tests start; gtest
// owns and deletes it.
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new RegisteredProbes);

}  // namespace

void RegisteredProbes::SetUp() {
    registry_ = std::make_unique<TempRegistry>();
    registerLibrary(PROBE_TLB);
    registerLibrary(ODD_TLB);
}

void RegisteredProbes::TearDown() { registry_.reset(); }

void Marshal::SetUp() {
    // A probe called on this thread reports 2 from get_Thread, which tests compare against.
    setThreadNumber(2);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

void Marshal::TearDown() {
    CoUninitialize();
    a.stop();
    EXPECT_EQ(liveProbes.load(), 0) << "every probe is gone once its apartment has ended";
}

// Made and marshaled on the owner's thread, unmarshaled on the caller's. A reference taken through
// impl keeps the probe alive, so drop it before TearDown counts.
rt::ComPtr<_Probe> Marshal::probeOn(OwnerThread& owner, rt::ComPtr<Probe>* impl) {
    IStream* stream = owner.run([&] {
        rt::ComPtr<Probe> made = rt::make<Probe>();
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(made.get()), &s), S_OK);
        if (impl) *impl = made;
        return s;
    });
    return unmarshal<_Probe>(stream, IID__Probe);
}

void Marshal::awaitNoProbes() {
    serveUntil([] { return liveProbes.load() == 0; }, "the release of every probe");
}

}  // namespace marshal_test
