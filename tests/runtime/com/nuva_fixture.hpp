// What the NUVA threading tests start from: NUVA.dll registered in a private registry, the main
// thread (B, number 2) in an apartment of its own, an owner thread A (number 1), SQLite files
// that know probe_thread(), and a watchdog.
#pragma once

#include <gtest/gtest.h>

#include "NUVA.h"
#include "autort/marshal.h"
#include "tests/runtime/com/owner_thread.hpp"
#include "tests/support/test_env.h"

namespace marshal_test {

class ThreadedNuva : public ::testing::Test {
protected:
    void SetUp() override;

    // A new connection made on the owner's thread (also in *there, for calls made on that
    // thread), handed to the calling thread through a stream.
    rt::ComPtr<_ODBCConnection> connectionOn(OwnerThread& owner, rt::ComPtr<_ODBCConnection>* there = nullptr);
    // A connection string for a new SQLite database file in the test's folder.
    rt::String database(const char* name) const;

    Watchdog watchdog_;
    nuva::test::TempDir dir_;
    OwnerThread a{1};
    long long aThread = 0;  // A's kernel thread id, as probe_thread() reports it
};

// A new connection by its ProgID, in the calling thread's apartment.
rt::ComPtr<_ODBCConnection> newConnectionHere();

}  // namespace marshal_test
