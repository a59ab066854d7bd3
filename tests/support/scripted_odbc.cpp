/*
 * Stands in for an ODBC driver manager with a table of free functions that the constructor
 * installs. The functions reach the one ScriptedOdbc object through the static active pointer, so
 * it must exist before any of them runs. Apart from allocEnv and error, they first look the handle
 * up among the live ones and answer kInvalidHandle for a dead one or one of another kind. The
 * return code otherwise comes from next(), which logs the call and takes a queued result or the
 * default; that code then decides whether handles are made or deleted and which outputs are
 * written.
 */
#include "tests/support/scripted_odbc.h"

#include <algorithm>
#include <cstring>

namespace nuva::test {

using namespace nuva::odbc::dm;

ScriptedOdbc* ScriptedOdbc::active = nullptr;

namespace {

constexpr SQLRETURN kSuccess = 0;
constexpr SQLRETURN kInvalidHandle = -2;
constexpr SQLRETURN kNoData = 100;

ScriptedOdbc& fake() { return *ScriptedOdbc::active; }

// A null parentKind skips the parent check, as for an environment, which has no parent.
SQLRETURN allocate(const char* function, const char* kind, const char* parentKind, SQLHANDLE parent,
                   SQLHANDLE* out) {
    ScriptedOdbc& f = fake();
    if (parentKind && !f.isLive(parent, parentKind)) {
        // The call is logged and a queued result is used up, but not returned: with 0 queued and a
        // stale parent, the caller still gets -2.
        f.next(function, kInvalidHandle);
        return kInvalidHandle;
    }
    // 1 is ODBC's success with information, so it yields a handle just as 0 does. Other results
    // set the output to null and add nothing to the live set.
    const SQLRETURN result = f.next(function, kSuccess);
    *out = (result == kSuccess || result == 1) ? f.allocate(kind, parent) : nullptr;
    return result;
}

SQLRETURN release(const char* function, const char* kind, SQLHANDLE handle) {
    ScriptedOdbc& f = fake();
    if (!f.isLive(handle, kind)) {
        f.next(function, kInvalidHandle);
        return kInvalidHandle;
    }
    const SQLRETURN result = f.next(function, kSuccess);
    // Only -1, SQL_ERROR, leaves the handle live, so that a later release can succeed. Other
    // results delete it.
    if (result != -1) f.destroy(handle);
    return result;
}

SQLRETURN onStatement(const char* function, SQLHANDLE stmt, SQLRETURN byDefault = kSuccess) {
    ScriptedOdbc& f = fake();
    if (!f.isLive(stmt, "stmt")) {
        f.next(function, kInvalidHandle);
        return kInvalidHandle;
    }
    return f.next(function, byDefault);
}

SQLRETURN allocEnv(SQLHANDLE* env) { return allocate("SQLAllocEnv", "env", nullptr, nullptr, env); }
SQLRETURN allocConnect(SQLHANDLE env, SQLHANDLE* dbc) {
    return allocate("SQLAllocConnect", "dbc", "env", env, dbc);
}
SQLRETURN allocStmt(SQLHANDLE dbc, SQLHANDLE* stmt) {
    return allocate("SQLAllocStmt", "stmt", "dbc", dbc, stmt);
}
SQLRETURN freeEnv(SQLHANDLE env) { return release("SQLFreeEnv", "env", env); }
SQLRETURN freeConnect(SQLHANDLE dbc) { return release("SQLFreeConnect", "dbc", dbc); }

// Option 1 is SQL_DROP and deletes the statement; other options leave it live. Both kinds share
// one name, hence one queue and one count.
SQLRETURN freeStmt(SQLHANDLE stmt, SQLUSMALLINT option) {
    if (option == 1) return release("SQLFreeStmt", "stmt", stmt);
    return onStatement("SQLFreeStmt", stmt);
}

SQLRETURN driverConnect(SQLHANDLE dbc, SQLHANDLE window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                        SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
    ScriptedOdbc& f = fake();
    if (!f.isLive(dbc, "dbc")) {
        f.next("SQLDriverConnect", kInvalidHandle);
        return kInvalidHandle;
    }
    // A negative length such as SQL_NTS (-3) is recorded as empty text instead of turning into a
    // huge size. The arguments are kept even when the connect is scripted to fail.
    f.lastConnectText.assign(reinterpret_cast<const char*>(in), std::max<int>(inLength, 0));
    f.lastConnect = {window != nullptr, out != nullptr, outMax, outLength != nullptr, completion};
    return f.next("SQLDriverConnect", kSuccess);
}

SQLRETURN disconnect(SQLHANDLE dbc) {
    ScriptedOdbc& f = fake();
    if (!f.isLive(dbc, "dbc")) {
        f.next("SQLDisconnect", kInvalidHandle);
        return kInvalidHandle;
    }
    const SQLRETURN result = f.next("SQLDisconnect", kSuccess);
    // Only the statements go; the connection itself stays live until freeConnect.
    if (result == kSuccess || result == 1) f.destroyChildren(dbc);  // as a driver manager does
    return result;
}

SQLRETURN setStmtOption(SQLHANDLE stmt, SQLUSMALLINT, SQLULEN value) {
    const SQLRETURN result = onStatement("SQLSetStmtOption", stmt);
    // The option number is ignored, so this holds the last value set for any option, even if the
    // call was scripted to return -1.
    if (result != kInvalidHandle) fake().lastTimeout = value;
    return result;
}

SQLRETURN execDirect(SQLHANDLE stmt, SQLCHAR* text, SQLINTEGER length) {
    const SQLRETURN result = onStatement("SQLExecDirect", stmt);
    if (result != kInvalidHandle) {
        fake().lastExecText.assign(reinterpret_cast<const char*>(text), std::max(length, 0));
        // The raw length is kept beside the text because the text alone can't show a negative one:
        // -3 gives empty text here and -3 in lastExecLength.
        fake().lastExecLength = length;
    }
    return result;
}

SQLRETURN error(SQLHANDLE, SQLHANDLE, SQLHANDLE, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                SQLSMALLINT messageMax, SQLSMALLINT* messageLength) {
    ScriptedOdbc& f = fake();
    // Reading does not use up the record. A caller that loops until no data needs queued results
    // such as {0, 100} to come to an end.
    if (!f.haveDiagnostic()) return f.next("SQLError", kNoData);
    const ScriptedOdbc::Diagnostic& d = f.diagnostic_;
    // Copies at most five characters and the byte after them, so state needs room for six. For a
    // longer state that sixth byte is a character, which the next line overwrites with the
    // terminator.
    std::memcpy(state, d.state.c_str(), std::min<size_t>(d.state.size(), 5) + 1);
    state[std::min<size_t>(d.state.size(), 5)] = 0;
    *native = 42;
    if (messageMax > 0) {
        // With messageMax 10 and a message of 20 characters, 9 are copied plus the terminator,
        // while the reported length stays 20 unless reportedLength replaces it.
        const size_t n = std::min<size_t>(d.message.size(), size_t(messageMax - 1));
        std::memcpy(message, d.message.data(), n);
        message[n] = 0;
    }
    *messageLength = d.reportedLength >= 0 ? d.reportedLength : static_cast<SQLSMALLINT>(d.message.size());
    return f.next("SQLError", kSuccess);
}

SQLRETURN numResultCols(SQLHANDLE stmt, SQLSMALLINT* columns) {
    const SQLRETURN result = onStatement("SQLNumResultCols", stmt);
    // Zero columns means no result set. A scripted 1 leaves the caller's variable untouched.
    if (result == kSuccess) *columns = 0;
    return result;
}

SQLRETURN describeCol(SQLHANDLE stmt, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                      SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT*, SQLSMALLINT*) {
    const SQLRETURN result = onStatement("SQLDescribeCol", stmt);
    // The hook also runs after a scripted -1, so a test can pair a failure with written outputs.
    // Without a hook nothing is written.
    if (result != kInvalidHandle && fake().onDescribeCol) fake().onDescribeCol(size, type);
    return result;
}

SQLRETURN fetch(SQLHANDLE stmt) { return onStatement("SQLFetch", stmt, kNoData); }

SQLRETURN getData(SQLHANDLE stmt, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER buffer, SQLLEN, SQLLEN* indicator) {
    const SQLRETURN result = onStatement("SQLGetData", stmt);
    // The hook is not told the buffer's size, so it must itself write no more than the caller
    // provided.
    if (result != kInvalidHandle && fake().onGetData) fake().onGetData(indicator, buffer);
    return result;
}

SQLRETURN getInfo(SQLHANDLE dbc, SQLUSMALLINT, SQLPOINTER buffer, SQLSMALLINT size, SQLSMALLINT* length) {
    ScriptedOdbc& f = fake();
    if (!f.isLive(dbc, "dbc")) {
        f.next("SQLGetInfo", kInvalidHandle);
        return kInvalidHandle;
    }
    const SQLRETURN result = f.next("SQLGetInfo", kSuccess);
    if (result == kSuccess && !f.dbmsName.empty() && buffer && size > 0) {
        // The copy is cut to fit, but length gets the full size: a ten-character name in an 8-byte
        // buffer gives 7 characters and length 10.
        const size_t n = std::min(f.dbmsName.size(), size_t(size - 1));
        std::memcpy(buffer, f.dbmsName.data(), n);
        static_cast<char*>(buffer)[n] = '\0';
        if (length) *length = SQLSMALLINT(f.dbmsName.size());
    }
    return result;
}

}  // namespace

// The entries are positional and must follow the order of dm::Api's members. Swapping two with the
// same signature, such as allocConnect and allocStmt, would still compile.
ScriptedOdbc::ScriptedOdbc()
    : api_{allocEnv,   allocConnect, driverConnect, disconnect,   freeConnect, freeEnv,
           allocStmt,  setStmtOption, execDirect,   error,        numResultCols, describeCol,
           fetch,      getData,      freeStmt,      getInfo,
           nullptr /* SQLCancel: the fake serves one thread, and no statement of it blocks */,
           // No bound reads: every value goes through getData, which the scripts drive.
           nullptr,    nullptr,      nullptr,       nullptr} {
    // Set before the table is installed, and cleared only after it is removed, so no installed
    // function finds a null pointer. One object at a time: the destructor does not bring back an
    // earlier one.
    active = this;
    installed_ = new ScopedApi(api_);
}

ScriptedOdbc::~ScriptedOdbc() {
    delete installed_;
    active = nullptr;
    // Handles the tested code forgot are deleted here, so such leaks show through live(), not as
    // lost memory.
    for (FakeHandle* h : handles_) delete h;
}

// Appends to what is still queued: {-1} followed by {0} gives -1, then 0.
void ScriptedOdbc::script(const std::string& function, std::vector<int16_t> results) {
    auto& queue = scripted_[function];
    queue.insert(queue.end(), results.begin(), results.end());
}

// Once the queue is empty the default applies again: with {0, 0} queued for SQLFetch, two fetches
// succeed and the third returns 100.
int16_t ScriptedOdbc::next(const std::string& function, int16_t byDefault) {
    calls_.push_back(function);
    auto it = scripted_.find(function);
    if (it == scripted_.end() || it->second.empty()) return byDefault;
    const int16_t result = it->second.front();
    it->second.pop_front();
    return result;
}

size_t ScriptedOdbc::count(const std::string& function) const {
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), function));
}

size_t ScriptedOdbc::live(const std::string& kind) const {
    return static_cast<size_t>(
        std::count_if(handles_.begin(), handles_.end(), [&](FakeHandle* h) { return h->kind == kind; }));
}

bool ScriptedOdbc::isLive(void* handle, const char* kind) const {
    auto* h = static_cast<FakeHandle*>(handle);
    // Membership is tested before kind is read, so a pointer to a deleted handle is never
    // dereferenced.
    return h && handles_.count(h) && h->kind == kind;
}

void* ScriptedOdbc::allocate(const char* kind, void* parent) {
    auto* h = new FakeHandle{kind, static_cast<FakeHandle*>(parent)};
    handles_.insert(h);
    return h;
}

void ScriptedOdbc::destroyChildren(void* parent) {
    for (auto it = handles_.begin(); it != handles_.end();) {
        if ((*it)->parent == parent) {
            delete *it;
            // erase returns the following element, which keeps the loop valid while the set
            // shrinks.
            it = handles_.erase(it);
        } else {
            ++it;
        }
    }
}

// The handle must be live, which release checks first; a second call would delete it twice.
// Children are not touched.
void ScriptedOdbc::destroy(void* handle) {
    auto* h = static_cast<FakeHandle*>(handle);
    handles_.erase(h);
    delete h;
}

}  // namespace nuva::test
