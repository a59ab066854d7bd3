// The host ends what a connection is held up in, on the real drivers: a statement that would run
// for a minute is cancelled (SQLCancel) when the host asks, from another thread or from a signal
// handler, and the connection goes on working.
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "autort/events.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "tests/resultset/real_drivers.h"

namespace nuva::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kExecuteFailed = 0x80040032;

// A query that runs for about a minute on the data source (SQLite's: for ever).
struct LongQuery {
    const char* name;
    rt::String (*connectionString)(const TempDir&);
    const char16_t* sql;
};

const LongQuery kLongQueries[] = {
    {"SQLite", sqliteConnection,
     u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"},
    {"PostgreSQL", postgresConnection, u"SELECT pg_sleep(60)"},
    {"MariaDB", mariadbConnection, u"SELECT SLEEP(60)"},
};

std::string longQueryName(const ::testing::TestParamInfo<LongQuery>& info) { return info.param.name; }

class EndingWaitsOnRealDrivers : public ConnectedTest<LongQuery> {
protected:
    void SetUp() override {
        ASSERT_EQ(RtEnableCancelling(), S_OK);
        ConnectedTest<LongQuery>::SetUp();
    }
};

// Asks to end this thread's waits every 20 ms while the scope lives (a request that comes before
// the statement started does not cancel it).
class Requests {
public:
    explicit Requests(uint64_t token)
        : thread_([this, token] {
              while (!stop_) {
                  RtEndWait(token);
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~Requests() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::atomic<uint64_t> alarmTarget{0};
void endOnAlarm(int) { RtEndWait(alarmTarget.load()); }

class Alarms {
public:
    Alarms() {
        alarmTarget = RtCurrentThreadToken();
        struct sigaction action {};
        action.sa_handler = endOnAlarm;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &saved_);
        itimerval every{{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Alarms() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &saved_, nullptr);
    }

private:
    struct sigaction saved_ {};
};

// Runs f, which must fail with the driver's error of a cancelled statement well before the
// minute the query would take.
void expectCancelled(const std::function<void()>& f) {
    const auto started = std::chrono::steady_clock::now();
    try {
        f();
        ADD_FAILURE() << "the long statement was not cancelled";
    } catch (const rt::Error& e) {
        EXPECT_EQ(uint32_t(e.number()), kExecuteFailed) << rt::toUtf8(e.description());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_P(EndingWaitsOnRealDrivers, ALongStatementIsCancelledAndTheConnectionGoesOn) {
    {
        Requests requests(RtCurrentThreadToken());
        expectCancelled([&] { exec(GetParam().sql); });
    }
    {
        Alarms alarms;
        expectCancelled([&] { open(GetParam().sql); });
    }
    EXPECT_FALSE(connection->Busy());
    auto set = open(u"SELECT 42");
    ASSERT_FALSE(set->Eof());
    const rt::Variant value = rt::implOf<DataColumn>(set->Columns()->at(1).toObject().get())->Value();
    EXPECT_EQ(value.vt == VT_R8 ? value.dblVal : -1, 42);
    set->CloseStmt();
}

INSTANTIATE_TEST_SUITE_P(RealDrivers, EndingWaitsOnRealDrivers, ::testing::ValuesIn(kLongQueries), longQueryName);

}  // namespace
}  // namespace nuva::test
