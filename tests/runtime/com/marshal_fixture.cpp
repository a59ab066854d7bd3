/*
 * Puts the probe interfaces into a temporary registry once per test program, and gives each test
 * an apartment on its own thread. A probe is made on an owner thread, travels through a marshaled
 * stream and comes out as a pointer the calling thread may use. Teardown then ends both apartments
 * and checks by the live count that nothing leaked.
 */
#include "tests/runtime/com/marshal_fixture.hpp"

#include "autort/guid.hpp"
#include "autort/oleauto.h"
#include "autort/registry.hpp"
#include "autort/string.hpp"

namespace marshal_test {

const IID IID_IOdd = {0xE2B5D8F0, 0x4C1A, 0x4E37, {0x96, 0xAB, 0x3D, 0x70, 0xC5, 0xF9, 0x1E, 0x82}};

namespace {

// IOdd is no Automation interface, so RegisterTypeLib leaves it out: written as a library that
// registers its interfaces itself does.
void registerOdd() {
    ASSERT_EQ(rt::updateRegistry([](rt::Registry& reg) {
                  std::string key = "HKEY_CLASSES_ROOT\\Interface\\" + rt::guidToString(IID_IOdd);
                  reg.setString(key, "", "IOdd");
                  reg.setString(key + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}");
                  reg.setString(key + "\\TypeLib", "", "{9A4F2C61-0B7E-4D85-A3C9-5E16F0B2D748}");
                  reg.setString(key + "\\TypeLib", "Version", "1.0");
              }),
              S_OK);
}

void registerLibrary(const char* path) {
    rt::String file = rt::fromUtf8(path);
    rt::ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(file.c_str(), lib.put()), S_OK) << path;
    ASSERT_EQ(RegisterTypeLib(lib.get(), file.c_str(), nullptr), S_OK) << path;
}

// Runs during static initialization, so the environment is known before the tests start;
// googletest takes ownership and deletes it.
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new RegisteredProbes);

}  // namespace

void RegisteredProbes::SetUp() {
    // Comes first, so that the registrations below land in the temporary registry.
    registry_ = std::make_unique<TempRegistry>();
    registerLibrary(PROBE_TLB);
    registerLibrary(ODD_TLB);
    registerOdd();
}

void RegisteredProbes::TearDown() { registry_.reset(); }

void Marshal::SetUp() {
    setThreadNumber(2);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

void Marshal::TearDown() {
    // This thread's apartment ends before A's, and the count is read only when both are gone.
    CoUninitialize();
    a.stop();
    EXPECT_EQ(liveProbes.load(), 0) << "every probe is gone once its apartment has ended";
}

rt::ComPtr<_Probe> Marshal::probeOn(OwnerThread& owner, rt::ComPtr<Probe>* impl) {
    IStream* stream = owner.run([&] {
        rt::ComPtr<Probe> made = rt::make<Probe>();
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(made.get()), &s), S_OK);
        // Copied on the owner's thread; a caller that asks for it should also drop it there.
        if (impl) *impl = made;
        return s;
    });
    return unmarshal<_Probe>(stream, IID__Probe);
}

void Marshal::awaitNoProbes() {
    serveUntil([] { return liveProbes.load() == 0; }, "the release of every probe");
}

}  // namespace marshal_test
