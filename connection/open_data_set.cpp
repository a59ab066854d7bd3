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
#include "resultset/sql_data_types.h"

namespace nuva {

namespace {

constexpr int32_t kNoColumns = kErrorBase + 39;  // 0x80040027

// From the moment the data set owns the statement, a failing step leaves the set as it is and
// the next step runs; only a first row that the driver fails to deliver ends the call.
template <class Step>
void ignoringErrors(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

// The type codes that the data source's columns read otherwise than by default: its dialect's.
ValueReading ODBCConnection::valueReading() const {
    return ValueReading(codePage_, dialectOf(literals_.dialect).reads);
}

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
    odbc::Statement hStmt;
    AllocAndExecute(hStmt, sSQL);

    int16_t columns = 0;
    odbc::SQLNumResultCols(hStmt.get(), columns);
    if (columns == 0) {
        hStmt.reset();
        rt::raise(kNoColumns, u"No Columns Returned!!");
    }

    rt::ComPtr<DataSet> set = resultSetFactory_->newDataSet();
    const odbc::Handle statement = hStmt.release();
    set->StatementHandle(statement);
    set->Connection(rt::ComPtr<DataSetOwner>(this));
    set->ReadValuesWith(valueReading());
    set->FetchRowsWith(rowFetching_);

    describeColumns(*set, statement, columns, codePage_);
    // A first row that the driver fails to deliver fails the call: no data set, and the
    // statement released (the diagnostics are in the error already). The first fetch may be
    // where the data source does the query's work (a sort): it can be cancelled as the execution
    // can. The fetches of MoveNext, one a row, are not: the check would cost every row.
    try {
        const odbc::CancellableStatement cancellable(statement);
        set->MoveNext();
    } catch (...) {
        ignoringErrors([&] { set->CloseStmt(); });
        throw;
    }
    ignoringErrors([&] { set->CaptureFirstRow(); });
    ignoringErrors([&] { addOpenDataSet(*set); });
    return set;
}

}  // namespace nuva
