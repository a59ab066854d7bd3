// A scripted driver manager for the failures no real driver produces on demand. Installed for the
// object's lifetime in place of unixODBC. By default it behaves like a small, healthy driver
// manager (handles are real heap objects, so a use after free shows under the sanitizer); a test
// queues the results that the next calls of a function give, and may hook the outputs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/driver_manager.h"

namespace nuva::test {

namespace dm = nuva::odbc::dm;

class ScriptedOdbc {
public:
    ScriptedOdbc();
    ~ScriptedOdbc();
    ScriptedOdbc(const ScriptedOdbc&) = delete;
    ScriptedOdbc& operator=(const ScriptedOdbc&) = delete;

    // The next calls of `function` (e.g. "SQLFreeEnv") return these results, in order. An
    // allocation scripted to fail writes no handle; a release scripted to fail keeps the handle.
    void script(const std::string& function, std::vector<int16_t> results);

    // What SQLGetInfo writes (as SQL_DBMS_NAME); empty: nothing.
    std::string dbmsName;

    // The record SQLError reports; without one it answers SQL_NO_DATA and writes nothing.
    struct Diagnostic {
        std::string state;
        std::string message;
        int16_t reportedLength = -1;  // -1: the message's own length
    };
    void diagnostic(Diagnostic record) { diagnostic_ = std::move(record); }

    // Every call, in order, by function name.
    const std::vector<std::string>& calls() const { return calls_; }
    size_t count(const std::string& function) const;
    void clearCalls() { calls_.clear(); }

    // Handles alive in this driver manager, by kind ("env", "dbc", "stmt").
    size_t live(const std::string& kind) const;

    // What the last calls received.
    std::string lastConnectText;
    std::string lastExecText;
    int32_t lastExecLength = 0;
    dm::SQLULEN lastTimeout = 0;
    struct ConnectArguments {
        bool window = false;
        bool outBuffer = false;
        int outMax = -1;
        bool outLength = false;
        int completion = -1;
    } lastConnect;

    // Optional hooks that fill the outputs of a call once the fake decided its result.
    std::function<void(dm::SQLLEN* indicator, void* buffer)> onGetData;
    std::function<void(dm::SQLULEN* size, dm::SQLSMALLINT* type)> onDescribeCol;

    const dm::Api& api() const { return api_; }

    // The fake that is installed (the thunks dispatch to it).
    static ScriptedOdbc* active;

    struct FakeHandle {
        std::string kind;
        FakeHandle* parent;
    };
    // Takes the scripted result of the next call, or the default one.
    int16_t next(const std::string& function, int16_t byDefault);
    bool isLive(void* handle, const char* kind) const;
    void* allocate(const char* kind, void* parent);
    void destroy(void* handle);
    void destroyChildren(void* parent);

    Diagnostic diagnostic_;
    bool haveDiagnostic() const { return !diagnostic_.state.empty() || !diagnostic_.message.empty(); }

private:
    dm::Api api_;
    std::map<std::string, std::deque<int16_t>> scripted_;
    std::vector<std::string> calls_;
    std::set<FakeHandle*> handles_;
    dm::ScopedApi* installed_ = nullptr;
};

}  // namespace nuva::test
