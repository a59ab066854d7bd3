// Opening data sets: the placeholder fill of the client's text, and the query runner that builds
// the data set standing on its first row.
#include <cstdint>
#include <limits>
#include <string>

#include "autort/error.hpp"
#include "autort/events.hpp"
#include "connection/describe_columns.h"
#include "connection/odbc_connection.h"
#include "connection/placeholder_fill.h"
#include "resultset/component_error.h"
#include "resultset/data_set.h"

namespace nuva {

namespace {

constexpr int32_t kNoColumns = kErrorBase + 39;  // 0x80040027

// From the moment the data set owns the statement, a failing step leaves the set as it is and
// the next step runs.
template <class Step>
void ignoringErrors(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

rt::ComPtr<DataSet> ODBCConnection::OpenDataSet(const rt::String& sSQL, rt::SafeArrayRef SQLParams) {
    // Host events run inside; they may drop the caller's last reference.
    rt::ComPtr<ODBCConnection> keepAlive(this);
    return withReRaiseRule([&] {
        if (Busy()) WaitWhileBusy();
        rt::String text = fillPlaceholders(sSQL, SQLParams, literalRules(sSQL, SQLParams));
        return RunQuery(text);
    });
}

rt::ComPtr<DataSet> ODBCConnection::RunQuery(rt::String& sSQL) {
    odbc::OwnedStatement hStmt;
    AllocAndExecute(hStmt.slot(), sSQL);

    int16_t columns = 0;
    odbc::SQLNumResultCols(hStmt.get(), columns);
    if (columns == 0) {
        hStmt.drop();
        rt::raise(kNoColumns, u"No Columns Returned!!");
    }

    rt::ComPtr<DataSet> set = resultSetFactory->newDataSet();
    const odbc::Handle statement = hStmt.release();
    set->StatementHandle(statement);
    set->Connection(rt::ComPtr<DataSetOwner>(this));

    describeColumns(*set, statement, columns);
    ignoringErrors([&] { set->MoveNext(); });
    ignoringErrors([&] { set->CaptureFirstRow(); });
    ignoringErrors([&] { addOpenDataSet(*set); });
    return set;
}

}  // namespace nuva
