/*
 * Checks the table that stands between the numbers a caller holds and the real ODBC handles. A
 * number comes from add, directly or through the SQLAlloc functions, and find answers it until it
 * or a parent is removed; from then on it is stale and must lead nowhere. Tests that go through
 * the SQL functions share one process-wide table, so they compare its size with an earlier
 * reading. The others make a table of their own, expect it to end at 0, and use addresses of plain
 * ints as handles, which are only compared.
 */
#include "platform/handle_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/odbc.h"
#include "tests/support/scripted_odbc.h"
#include "tests/support/test_env.h"

namespace nuva::odbc {
namespace {

TEST(HandleTable, ConcurrentAllocationAndReleaseThroughUnixOdbc) {
    const size_t before = HandleTable::instance().size();
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    // Each thread writes only to its own element of `seen` and `failures`, and both are sized
    // before the threads start, so no lock is needed. The results are read after the joins.
    std::vector<std::vector<Handle>> seen(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Handle env = 0, dbc = 0;
                if (SQLAllocEnv(env) != SQL_SUCCESS || env == 0) ++failures[t];
                if (SQLAllocConnect(env, dbc) != SQL_SUCCESS || dbc == 0) ++failures[t];
                seen[t].push_back(env);
                seen[t].push_back(dbc);
                // The connection goes first: ODBC refuses to free an environment that still has
                // one.
                if (SQLFreeConnect(dbc) != SQL_SUCCESS) ++failures[t];
                if (SQLFreeEnv(env) != SQL_SUCCESS) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<Handle> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        for (Handle h : seen[t]) {
            EXPECT_NE(h, 0u);
            // The highest number allowed is 0x7FFFFFFF, the largest signed 32-bit value.
            EXPECT_LT(h, 0x80000000u) << "numbers stay positive Longs";
            all.insert(h);
        }
    }
    // The set drops duplicates, so all 8 * 150 * 2 = 2400 numbers must differ, across threads as
    // well as within one.
    EXPECT_EQ(all.size(), size_t(kThreads) * kRounds * 2) << "a freed number was handed out again";
    EXPECT_EQ(HandleTable::instance().size(), before);

    // Every number is stale now: the driver manager sees a null handle.
    for (Handle h : {*all.begin(), *all.rbegin()}) {
        EXPECT_EQ(SQLFreeEnv(h), SQL_INVALID_HANDLE);
        EXPECT_EQ(SQLFreeConnect(h), SQL_INVALID_HANDLE);
        // Starts at 99 so that the 0 below shows the refused call cleared it.
        Handle dbc = 99;
        EXPECT_EQ(SQLAllocConnect(h, dbc), SQL_INVALID_HANDLE);
        EXPECT_EQ(dbc, 0u);
    }
}

TEST(HandleTable, UnknownAndWrongKindNumbersReachTheDriverManagerAsNull) {
    Handle env = 0, dbc = 0;
    ASSERT_EQ(SQLAllocEnv(env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, dbc), SQL_SUCCESS);
    Handle stmt = 7;
    // The calls run in the order listed while this array is being filled; the loop below only
    // checks the stored results. The environment and the connection must therefore survive the
    // whole list.
    const struct {
        const char* what;
        Return result;
    } cases[] = {
        {"0 as a connection", SQLDisconnect(0)},
        {"never issued", SQLFreeConnect(0x7FFFFFFF)},
        {"beyond 31 bits", SQLFreeEnv(0xFFFFFFFF)},
        {"environment as a connection", SQLFreeConnect(env)},
        {"connection as an environment", SQLFreeEnv(dbc)},
        {"connection as a statement", SQLFetch(dbc)},
        {"environment as a parent of a statement", SQLAllocStmt(env, stmt)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, SQL_INVALID_HANDLE) << c.what;
    EXPECT_EQ(stmt, 0u);
    // The handles misused above are intact.
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

TEST(HandleTable, ADisconnectRetiresTheConnectionsStatements) {
    test::TempDir dir;
    rt::String connect = u"DRIVER=" + test::requireEnvText("NUVA_TEST_SQLITE_DRIVER") +
                         u";Database=" + rt::fromUtf8((dir.path() / "t.db").string());
    Handle env = 0, dbc = 0, stmt = 0;
    ASSERT_EQ(SQLAllocEnv(env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, dbc), SQL_SUCCESS);
    int16_t outLength = 0;
    ASSERT_EQ(SQLDriverConnect(dbc, connect, nullptr, 0, outLength, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, stmt), SQL_SUCCESS);
    // Counted with the environment, the connection and the statement present, so the disconnect
    // must take away exactly one entry.
    const size_t withStatement = HandleTable::instance().size();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    // The driver manager freed the statement with the connection: its number must not reach it.
    EXPECT_EQ(HandleTable::instance().size(), withStatement - 1);
    rt::String sql = u"SELECT 1";
    EXPECT_EQ(SQLExecDirect(stmt, sql), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_INVALID_HANDLE);
    // A disconnect retires the statements but not the connection's own number, which still has to
    // be freed, and before the environment.
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

TEST(HandleTable, ANumberIsNotReusedSoonAfterItIsFreed) {
    HandleTable table;
    // Every add gets the same address: only the numbers matter here.
    int anchor = 0;
    std::set<Handle> numbers;
    constexpr int kCycles = 200000;
    for (int i = 0; i < kCycles; ++i) {
        const Handle h = table.add(HandleKind::Statement, &anchor, 0, nullptr);
        ASSERT_NE(h, 0u);
        numbers.insert(h);
        // Removing at once leaves a free place before each add, the case most likely to bring an
        // old number back. All 200000 numbers must still differ.
        table.remove(h);
    }
    EXPECT_EQ(numbers.size(), size_t(kCycles));
    EXPECT_EQ(table.size(), 0u);
}

// Look-ups take no lock: while one thread adds (growing the table past several chunks) and frees,
// and slots are reused with new generations, a look-up of any number it handed out finds that
// number's own handle or nothing, never another's.
TEST(HandleTable, LookUpsDuringAddsAndFreesFindTheirOwnHandleOrNothing) {
    auto table = std::make_unique<HandleTable>();
    constexpr int kLive = 3000;   // more than a chunk of slots, and than the reuse queue
    constexpr int kRounds = 30;
    static int objects[kLive];
    // number | object index << 32; 0 until the first add.
    std::vector<std::atomic<uint64_t>> published(kLive);
    std::atomic<bool> done{false};
    std::atomic<long> wrong{0}, found{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            // A cheap pseudo-random walk, started differently in each reader; unsigned overflow
            // just wraps. From k = 0 the next value is 12345, which looks at entry 12345 % 3000 =
            // 345.
            for (unsigned k = r; !done.load(); k = k * 1103515245u + 12345u) {
                // Number and index travel in one atomic word, so a reader cannot pair the number
                // of one add with the object of another. Number 7 for object 2 is stored as
                // 0x200000007: the cast gives back 7 and the shift gives 2.
                const uint64_t entry = published[k % kLive].load();
                if (!entry) continue;
                const Handle number = static_cast<Handle>(entry);
                void* handle = table->find(number, HandleKind::Statement, nullptr);
                // Null counts as neither found nor wrong, since the writer may have removed the
                // number after it was published.
                if (handle == &objects[entry >> 32]) ++found;
                else if (handle) ++wrong;
                // These numbers were all added as statements, so asking for a connection must fail
                // whether the number is live or stale.
                if (table->find(number, HandleKind::Connection, nullptr)) ++wrong;
            }
        });
    }
    std::vector<Handle> numbers(kLive);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kLive; ++i) {
            numbers[i] = table->add(HandleKind::Statement, &objects[i], 0, nullptr);
            ASSERT_NE(numbers[i], 0u);
            // The place moves by one each round: in round 1 object 0 goes to place 1 and object
            // 2999 to place 0. Until a place is overwritten, readers keep trying its number from
            // the round before, which is stale by then.
            published[(i + round) % kLive].store(numbers[i] | (uint64_t(i) << 32));
        }
        // All 3000 are removed before the next round adds again, so later rounds run on freed
        // slots while the readers go on.
        for (int i = 0; i < kLive; ++i) table->remove(numbers[i]);
    }
    done.store(true);
    for (auto& reader : readers) reader.join();
    // Read after the joins, so the counts are final.
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0) << "the readers overlapped the writer";
    EXPECT_EQ(table->size(), 0u);
}

TEST(HandleTable, RemovingAParentForgetsItsChildren) {
    HandleTable table;
    int a, b, c;
    const Handle env = table.add(HandleKind::Environment, &a, 0, nullptr);
    const Handle dbc = table.add(HandleKind::Connection, &b, env, nullptr);
    const Handle stmt = table.add(HandleKind::Statement, &c, dbc, nullptr);
    // Only the top is removed: the statement is a grandchild, so the removal has to go down
    // through the connection to reach it.
    table.remove(env);
    EXPECT_EQ(table.find(dbc, HandleKind::Connection, nullptr), nullptr);
    EXPECT_EQ(table.find(stmt, HandleKind::Statement, nullptr), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

// Removals under a parent stop once its live children are found: freeing a child before its parent,
// or a disconnect, must leave the parent's account right for the removals that follow.
TEST(HandleTable, ParentsAndSiblingsOutliveARemovedChild) {
    HandleTable table;
    int x[9];
    const Handle env = table.add(HandleKind::Environment, &x[0], 0, nullptr);
    const Handle dbc1 = table.add(HandleKind::Connection, &x[1], env, nullptr);
    const Handle dbc2 = table.add(HandleKind::Connection, &x[2], env, nullptr);
    const Handle s1 = table.add(HandleKind::Statement, &x[3], dbc1, nullptr);
    const Handle s2 = table.add(HandleKind::Statement, &x[4], dbc1, nullptr);
    const Handle s3 = table.add(HandleKind::Statement, &x[5], dbc2, nullptr);

    // dbc1 goes from two live children to one; the sibling and the parent must not notice.
    table.remove(s1);
    EXPECT_EQ(table.find(s2, HandleKind::Statement, nullptr), &x[4]);
    EXPECT_EQ(table.find(dbc1, HandleKind::Connection, nullptr), &x[1]);

    // dbc1 is back to two children, s2 and s4. Had the removal of s1 not been counted, or been
    // counted twice, the search below could run on too long or stop with one of them still in the
    // table.
    const Handle s4 = table.add(HandleKind::Statement, &x[6], dbc1, nullptr);
    table.removeChildren(dbc1);
    EXPECT_EQ(table.find(s2, HandleKind::Statement, nullptr), nullptr);
    EXPECT_EQ(table.find(s4, HandleKind::Statement, nullptr), nullptr);
    EXPECT_EQ(table.find(dbc1, HandleKind::Connection, nullptr), &x[1]);
    EXPECT_EQ(table.find(s3, HandleKind::Statement, nullptr), &x[5]);

    // A statement added after removeChildren must count as a child again. Five entries are left at
    // this point: env, dbc1, dbc2, s3 and s5; removing env has to clear them all.
    const Handle s5 = table.add(HandleKind::Statement, &x[7], dbc1, nullptr);
    table.remove(env);
    for (Handle gone : {s3, s5}) EXPECT_EQ(table.find(gone, HandleKind::Statement, nullptr), nullptr);
    for (Handle gone : {dbc1, dbc2}) EXPECT_EQ(table.find(gone, HandleKind::Connection, nullptr), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

TEST(HandleTable, HandlesOfAScriptedDriverManagerGoWithIt) {
    const size_t before = HandleTable::instance().size();
    Handle env = 0, dbc = 0;
    {
        // Neither handle is freed in this block; the end of the scripted manager's life is what
        // must take both entries out of the shared table.
        test::ScriptedOdbc fake;
        ASSERT_EQ(SQLAllocEnv(env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env, dbc), SQL_SUCCESS);
        EXPECT_EQ(HandleTable::instance().size(), before + 2);
    }
    EXPECT_EQ(HandleTable::instance().size(), before);
    EXPECT_EQ(SQLFreeConnect(dbc), SQL_INVALID_HANDLE);  // never handed to unixODBC
    EXPECT_EQ(SQLFreeEnv(env), SQL_INVALID_HANDLE);
}

}  // namespace
}  // namespace nuva::odbc
