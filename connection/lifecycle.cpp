// Creation, connect and close, the open data set list and the busy rule, destruction.
#include "autort/error.hpp"
#include "autort/events.hpp"
#include "connection/connection_errors.h"
#include "connection/odbc_connection.h"
#include "platform/host.h"

namespace nuva {

using namespace connection_errors;

namespace {

[[noreturn]] void fail(int32_t number, rt::StringView description) {
    rt::raise(number, rt::String(description));
}

}  // namespace

ODBCConnection::ODBCConnection() : colDataSets_(rt::Collection::create()) {
    sUserID_ = u"sa";
    sServer_ = u"(local)";
    sDatabase_ = u"master";
    sWorkStationID_ = GetWorkstationName();
}

// Errors are ignored here. Busy only when the list holds objects that do not keep this
// connection alive; nobody could end a wait for them, so none starts. The close is tried once: what
// a failing step of it kept, or what a busy connection holds, is let go unreleased.
ODBCConnection::~ODBCConnection() {
    try {
        if (hDbc_ && !bSharedConnection() && !Busy()) closeOwnedHandles();
    } catch (...) {
    }
    hDbc_.release();
    hEnv_.release();
    colDataSets_.reset();
}

bool ODBCConnection::Busy() const { return colDataSets_->Count() > 0; }

int32_t ODBCConnection::ConectionID() const { return static_cast<int32_t>(hDbc_.get()); }

ODBCConnection::EventToken ODBCConnection::subscribeBeforeConnect(std::function<void()> handler) {
    return evBeforeConnect_.subscribe(std::move(handler));
}

void ODBCConnection::unsubscribeBeforeConnect(EventToken token) noexcept {
    evBeforeConnect_.unsubscribe(token);
}

bool ODBCConnection::DoConnection(int32_t lUseCnID) {
    // Event handlers and host events may drop the caller's last reference.
    rt::ComPtr<ODBCConnection> keepAlive(this);
    return withReRaiseRule([&] {
        if (Busy()) WaitWhileBusy();
        // An environment kept by a failed release is this object's too.
        if ((hDbc_ || hEnv_) && !bSharedConnection()) CloseConnection();
        codePage_ = platform::CodePage::current();
        if (lUseCnID != 0) {
            // Used unchecked: a number that is not a live connection answers SQL_INVALID_HANDLE
            // wherever it is used.
            hDbc_ = odbc::Connection::borrowed(static_cast<odbc::Handle>(lUseCnID));
            return true;
        }
        evBeforeConnect_.raise();
        // A handler, or a call served while the event waited on another apartment, may have
        // connected this object meanwhile: a live handle is never overwritten, so what such a
        // call opened is closed as an earlier connection is (and a set it opened keeps the
        // connection busy).
        if (Busy()) WaitWhileBusy();
        if ((hDbc_ || hEnv_) && !bSharedConnection()) CloseConnection();
        // An allocation refused with information still wrote a handle: it goes before the error.
        if (odbc::SQLAllocEnv(hEnv_.slot()) != odbc::SQL_SUCCESS) {
            hEnv_.reset();
            fail(kUnableToInitialize, kUnableToInitializeText);
        }
        // What hDbc holds from here is this object's own, no longer an adopted handle.
        if (odbc::SQLAllocConnect(hEnv_.get(), hDbc_.slot()) != odbc::SQL_SUCCESS) {
            hDbc_.reset();
            if (hEnv_.free() == odbc::SQL_ERROR) fail(kFreeEnvironmentOnConnect, kFreeEnvironmentText);
            fail(kNoConnectionHandle, kNoConnectionHandleText);
        }
        sConnectionStr_ = ConnectionStr();
        rt::String text = sConnectionStr_;
        int16_t outLength = 0;
        const odbc::Return connected =
            odbc::SQLDriverConnect(hDbc_.get(), text, nullptr, 0, outLength, odbc::SQL_DRIVER_COMPLETE);
        sConnectionStr_ = text;
        if (connected == odbc::SQL_SUCCESS || connected == odbc::SQL_SUCCESS_WITH_INFO) {
            readLiteralRules();
            return true;
        }
        fail(kConnectFailed, kConnectFailedText);
    });
}

bool ODBCConnection::CloseConnection() {
    rt::ComPtr<ODBCConnection> keepAlive(this);
    return withReRaiseRule([&] {
        if (Busy()) WaitWhileBusy();
        if (bSharedConnection()) fail(kNotOwner, kNotOwnerText);
        closeOwnedHandles();
        return true;
    });
}

// The connection's release is asked also when there is none; a release that fails keeps its
// handle for the next close.
void ODBCConnection::closeOwnedHandles() {
    if (hDbc_) odbc::SQLDisconnect(hDbc_.get());
    if (hDbc_.free() == odbc::SQL_ERROR) fail(kUnloadDrivers, kUnloadDriversText);
    if (hEnv_ && hEnv_.free() == odbc::SQL_ERROR) fail(kFreeEnvironment, kFreeEnvironmentText);
}

// Ends when the host's events have closed every open data set, or when the host ends the wait
// (RtEndWait: Ctrl-C, another thread, the host's pump), and then still fails: the caller never
// goes on with its own work.
void ODBCConnection::WaitWhileBusy() {
    const rt::EndableWait wait;
    while (Busy() && !wait.ended()) {
        rt::ProcessPendingEvents();
        if (!Busy() || wait.ended()) break;
        platform::sleepMilliseconds(10);
    }
    fail(kBusy, kBusyText);
}

// Entries are compared by identity without a call on them: releasing a reference taken for the
// comparison could close a forgotten set in the middle of the walk.
void ODBCConnection::RemoveDataSet(rt::Object& dataSet) {
    const int32_t count = colDataSets_->Count();
    if (count > 32767) rt::raisePlatform(rt::errors::Overflow);  // positions are 16-bit
    for (int16_t i = 1; i <= static_cast<int16_t>(count); ++i) {
        if (dataSet.heldIn(colDataSets_->at(i))) {
            colDataSets_->removeAt(i);
            return;
        }
    }
}

uint32_t ODBCConnection::openListEntries(const rt::Object& dataSet) const noexcept {
    if (!colDataSets_) return 0;
    uint32_t entries = 0;
    for (int32_t i = 1, count = colDataSets_->Count(); i <= count; ++i) entries += dataSet.heldIn(colDataSets_->at(i));
    return entries;
}

void ODBCConnection::addOpenDataSet(rt::Object& dataSet) {
    colDataSets_->Add(rt::Variant(static_cast<IUnknown*>(&dataSet)));
}

}  // namespace nuva
