/*
 * Prepares each NUVA threading test and gives it connections. One is made on an owner's thread,
 * marshaled into a stream there and unmarshaled on the calling thread, whose calls then travel to
 * the owner.
 */
#include "tests/runtime/com/nuva_fixture.hpp"

#include "tests/automation/nuva_client.hpp"
#include "tests/runtime/com/nuva_calls.hpp"

namespace marshal_test {

namespace {
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new nuva::test::RegisteredNuva);
}  // namespace

void ThreadedNuva::SetUp() {
    installThreadProbe();
    // Differs from A's 1, so a recorded number tells which of the two threads ran a call.
    setThreadNumber(2);
    aThread = a.run([] { return kernelThread(); });
}

rt::ComPtr<_ODBCConnection> ThreadedNuva::connectionOn(OwnerThread& owner, rt::ComPtr<_ODBCConnection>* there) {
    IStream* stream = owner.run([&] {
        rt::ComPtr<_ODBCConnection> made = newConnectionHere();
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__ODBCConnection, made.get(), &s), S_OK);
        // This reference is taken on the owner's thread, so the tests also drop it there, through
        // run().
        if (there) *there = made;
        return s;
    });
    rt::ComPtr<_ODBCConnection> proxy;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IID__ODBCConnection, proxy.putVoid()), S_OK);
    return proxy;
}

rt::String ThreadedNuva::database(const char* name) const {
    return sqliteConnectionString((dir_.path() / name).string());
}

rt::ComPtr<_ODBCConnection> newConnectionHere() {
    return rt::ComPtr<IDispatch>::attach(nuva::test::newConnection()).as<_ODBCConnection>();
}

}  // namespace marshal_test
