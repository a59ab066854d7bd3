// NUVA.dll from the multithreaded apartment: the class is made in the host apartment and the
// caller gets a proxy; several threads share one connection, every call served on the host's one
// thread; the host thread ends with its last object and starts again when needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "autort/object.hpp"
#include "tests/runtime/com/nuva_calls.hpp"
#include "tests/runtime/com/nuva_fixture.hpp"

namespace marshal_test {
namespace {

// Runs body on a new thread of the multithreaded apartment and waits for it.
template <class Body>
void onMultithreadedThread(int number, Body body) {
    // The promise is fulfilled last, after the body's own pointers are gone and the apartment is
    // left, so the join that follows has next to nothing left to wait for. An ASSERT that fails
    // inside the body returns from the body alone; CoUninitialize and set_value still run. The
    // wait does not serve the caller's apartment, so the body must not call an object that lives
    // there.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread thread([&] {
        setThreadNumber(number);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        body();
        CoUninitialize();
        finished.set_value();
    });
    await(done, "a thread of the multithreaded apartment");
    thread.join();
}

// The kernel thread a connection's calls run on, as SQL reports it.
long long threadOf(_ODBCConnection* c) {
    // The one row reads like "t=4711"; dropping the two characters "t=" leaves the number. Any
    // other count of rows gives 0, which is no thread's id.
    std::vector<std::string> rows = scan(c, u"SELECT probe_thread() AS t", {});
    return rows.size() == 1 ? std::stoll(rows[0].substr(2)) : 0;
}

TEST_F(ThreadedNuva, AMultithreadedThreadGetsAProxyThatWorksAgainstPostgreSQL) {
    const rt::String postgres = nuva::test::requireEnvText("NUVA_TEST_PG_CONNSTR");
    onMultithreadedThread(10, [&] {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid), S_OK);
        rt::ComPtr<_ODBCConnection> c;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection, c.putVoid()), S_OK);
        ASSERT_TRUE(c);
        EXPECT_EQ(rt::implOf<rt::Object>(c.get()), nullptr) << "made in the host apartment: a proxy";
        connect(c.get(), postgres);
        // A temporary table belongs to its database session, so nothing is left behind on the
        // server and a second run does not meet the first one's table.
        execute(c.get(), u"CREATE TEMPORARY TABLE mta_people (id INTEGER, name VARCHAR(20))");
        execute(c.get(), u"INSERT INTO mta_people VALUES (1, 'ann'), (2, 'bob'), (3, 'cy')");
        // Of the ids 1, 2 and 3 the first condition keeps 2 and 3; the second drops none and is
        // there to send a text parameter along.
        std::vector<std::string> rows = scan(c.get(), u"SELECT id, name FROM mta_people WHERE id >= ? AND name <> ? ORDER BY id",
                                             {rt::Variant(int32_t(2)), rt::Variant(u"nobody")});
        EXPECT_EQ(rows, (std::vector<std::string>{"id=2|name=bob", "id=3|name=cy"}));
        VARIANT_BOOL closed = VARIANT_FALSE;
        EXPECT_EQ(c->CloseConnection(&closed), S_OK);
        EXPECT_EQ(closed, VARIANT_TRUE);
    });
}

TEST_F(ThreadedNuva, MultithreadedThreadsShareOneConnectionServedOnTheHostApartment) {
    onMultithreadedThread(10, [&] {  // stays in the apartment while the others come and go
        rt::ComPtr<_ODBCConnection> c = newConnectionHere();
        ASSERT_TRUE(c);
        connect(c.get(), database("shared.db"));
        execute(c.get(), u"CREATE TABLE calls (caller INTEGER, ran_on INTEGER)");
        constexpr int kThreads = 4, kCalls = 25;
        // Each thread writes its own element and the vectors never grow, so no lock is needed;
        // they are read after the joins.
        std::vector<long long> callers(kThreads);
        std::vector<int> failures(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop changes it while the threads run; the rest is shared by
            // reference and outlives them.
            threads.emplace_back([&, t] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                callers[t] = kernelThread();
                // probe_thread() is evaluated as the statement runs, so each row pairs the caller
                // with the thread that served it. For t = 2 the text is INSERT INTO calls VALUES
                // (2, probe_thread()).
                const rt::String insert = u"INSERT INTO calls VALUES (" + rt::fromUtf8(std::to_string(t)) + u", probe_thread())";
                for (int i = 0; i < kCalls; ++i) {
                    BSTR sql = SysAllocString(insert.c_str());
                    // The results start at values that count as failures, so a call that answers
                    // S_OK without writing its result is noticed.
                    VARIANT_BOOL ok = VARIANT_FALSE, busy = VARIANT_TRUE;
                    LONG timeOut = -1;
                    if (c->ExecDirect(&sql, &ok) != S_OK || !ok) ++failures[t];
                    // Another thread may set TimeOut between this put and get, so the value read
                    // need not be i; it only has to be one that some thread could have set, never
                    // the initial -1.
                    if (c->put_TimeOut(i) != S_OK || c->get_TimeOut(&timeOut) != S_OK || timeOut < 0) ++failures[t];
                    if (c->get_Busy(&busy) != S_OK || busy) ++failures[t];
                    SysFreeString(sql);
                }
                CoUninitialize();
            });
        }
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
        std::vector<std::string> rows =
            scan(c.get(), u"SELECT COUNT(*) AS n, COUNT(DISTINCT ran_on) AS threads, MIN(ran_on) AS ran_on FROM calls", {});
        ASSERT_EQ(rows.size(), 1u);
        // With 4 threads of 25 calls the row must begin "n=100|threads=1|ran_on=": no insert lost,
        // and one thread for all of them. What follows the prefix is that thread's id.
        const std::string prefix = "n=" + std::to_string(kThreads * kCalls) + "|threads=1|ran_on=";
        ASSERT_EQ(rows[0].substr(0, prefix.size()), prefix) << rows[0];
        const long long host = std::stoll(rows[0].substr(prefix.size()));
        EXPECT_EQ(std::set<long long>(callers.begin(), callers.end()).count(host), 0u) << "none of the callers";
        EXPECT_NE(host, kernelThread());
        EXPECT_EQ(threadOf(c.get()), host);
    });
}

TEST_F(ThreadedNuva, TheHostApartmentEndsWithItsLastObjectAndStartsAgainWhenNeeded) {
    onMultithreadedThread(10, [&] {
        rt::ComPtr<_ODBCConnection> c = newConnectionHere();
        connect(c.get(), database("host.db"));
        const long long first = threadOf(c.get());
        ASSERT_NE(first, 0);
        c.reset();
        // Linux keeps a directory here for each live thread of the process, named by its kernel
        // thread id, so its disappearance shows that the thread has really ended.
        const std::filesystem::path task = "/proc/self/task/" + std::to_string(first);
        serveUntil([&] { return !std::filesystem::exists(task); }, "the end of the host thread");

        c = newConnectionHere();
        connect(c.get(), database("host.db"));
        const long long second = threadOf(c.get());
        EXPECT_NE(second, 0);
        EXPECT_NE(second, first) << "a host thread of its own";
    });
}

}  // namespace
}  // namespace marshal_test
