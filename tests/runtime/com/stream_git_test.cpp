// The two ways to hand an interface to another apartment: a marshaled stream (taken once) and
// the global interface table (taken any number of times, until revoked).
#include <gtest/gtest.h>

#include "autort/connpoint.h"
#include "tests/runtime/com/marshal_fixture.hpp"

namespace marshal_test {
namespace {

// Stream written and read on the same thread, B: the pointer that comes back has to be the
// object's own and not a proxy to itself.
TEST_F(Marshal, AStreamTakenInTheObjectsOwnApartmentGivesTheObject) {
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(mine.get()), &stream), S_OK);
    rt::ComPtr<_Probe> back = unmarshal<_Probe>(stream, IID__Probe);
    EXPECT_EQ(back.get(), static_cast<_Probe*>(mine.get()));
}

// The probe is a temporary that dies at the end of the marshaling statement, so the stream holds
// the only reference. Releasing the unread stream from B must then free an object that lives on A.
TEST_F(Marshal, AStreamNobodyTakesLetsGoOfItsObject) {
    IStream* stream = a.run([] {
        IStream* s = nullptr;
        EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, static_cast<_Probe*>(rt::make<Probe>().get()), &s), S_OK);
        return s;
    });
    EXPECT_EQ(liveProbes.load(), 1);
    ULARGE_INTEGER size{};
    // The stream answers as an IStream but refuses to be resized.
    EXPECT_EQ(stream->SetSize(size), STG_E_INVALIDFUNCTION) << "the stream only carries the reference";
    stream->Release();
    awaitNoProbes();
}

// Out pointers start at 1 where a call is expected to fail, so a null afterwards shows that the
// call cleared them.
TEST_F(Marshal, StreamArgumentsAreChecked) {
    rt::ComPtr<Probe> mine = rt::make<Probe>();
    _Probe* probe = mine.get();
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, nullptr, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID__Probe, probe, nullptr), E_INVALIDARG);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(nullptr, IID__Probe, &object), E_INVALIDARG);
    EXPECT_EQ(object, nullptr);

    // What cannot be marshaled: an interface with no proxy, one the object does not answer.
    const GUID unregistered = {0x1234ABCD, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Two different refusals: this interface has no registered proxy, whichever object is passed,
    // while the next has one but the probe does not answer it.
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(unregistered, probe, &stream), REGDB_E_IIDNOTREG);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IConnectionPointContainer, probe, &stream), E_NOINTERFACE);
    EXPECT_EQ(stream, nullptr);
    HRESULT outside = S_OK;
    // A new thread has not initialized COM, so it belongs to no apartment to marshal from. The
    // join comes before outside is read, so the result is there and nothing races.
    std::thread([&] { outside = CoMarshalInterThreadInterfaceInStream(IID__Probe, probe, &stream); }).join();
    EXPECT_EQ(outside, CO_E_NOTINITIALIZED);
}

// Registers a probe on A, takes it twice on B and once on A with the same cookie, then revokes it
// and checks which references still work.
TEST_F(Marshal, TheGlobalTableHandsOutOneObjectToEveryApartment) {
    rt::ComPtr<IGlobalInterfaceTable> table = globalTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(globalTable().get(), table.get()) << "one table per process";
    rt::ComPtr<Probe> impl;
    DWORD cookie = a.run([&] {
        impl = rt::make<Probe>();
        DWORD c = 0;
        // Registered on A, the object's own thread; only the cookie, a plain number, goes back to
        // B.
        EXPECT_EQ(globalTable()->RegisterInterfaceInGlobal(static_cast<_Probe*>(impl.get()), IID__Probe, &c), S_OK);
        EXPECT_NE(c, 0u);
        return c;
    });
    rt::ComPtr<_Probe> first, second;
    ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, IID__Probe, first.putVoid()), S_OK);
    ASSERT_EQ(table->GetInterfaceFromGlobal(cookie, IID__Probe, second.putVoid()), S_OK);
    // Each get adds a reference to the one proxy that B already has for the object.
    EXPECT_EQ(first.get(), second.get());
    LONG thread = 0;
    ASSERT_EQ(first->get_Thread(&thread), S_OK);
    EXPECT_EQ(thread, 1);
    EXPECT_TRUE(a.run([&] {
        rt::ComPtr<_Probe> there;
        EXPECT_EQ(globalTable()->GetInterfaceFromGlobal(cookie, IID__Probe, there.putVoid()), S_OK);
        return there.get() == static_cast<_Probe*>(impl.get());
    })) << "in its own apartment, the object itself";

    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
    // A cookie is good for one revocation; after that both revoking and getting answer
    // E_INVALIDARG.
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
    rt::ComPtr<_Probe> gone;
    EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IID__Probe, gone.putVoid()), E_INVALIDARG);
    EXPECT_EQ(first->get_Thread(&thread), S_OK) << "what was taken stays";
    // Starts nonzero, so the 0 below shows that a failed registration clears the cookie.
    DWORD none = 5;
    EXPECT_EQ(table->RegisterInterfaceInGlobal(nullptr, IID__Probe, &none), E_INVALIDARG);
    EXPECT_EQ(none, 0u);
    a.run([&] { impl.reset(); });
}

}  // namespace
}  // namespace marshal_test
