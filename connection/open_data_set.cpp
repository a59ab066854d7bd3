// Opening data sets: the placeholder fill over a working copy of the client's text, and the
// query runner that builds the data set standing on its first row.
#include <cstdint>
#include <limits>
#include <string>

#include "autort/error.hpp"
#include "autort/events.hpp"
#include "connection/describe_columns.h"
#include "connection/odbc_connection.h"
#include "connection/value_rendering.h"
#include "resultset/component_error.h"
#include "resultset/data_set.h"

namespace nuva {

namespace {

constexpr int32_t kNoColumns = kErrorBase + 39;  // 0x80040027

// Positions, the index and the bounds are 16-bit signed integers.
int16_t integer16(int64_t value) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        rt::raisePlatform(rt::errors::Overflow);
    return static_cast<int16_t>(value);
}

// Every "?" of the text, the client's quoted literals and comments included, takes the next
// value; an inserted value is never searched again.
void fillPlaceholders(rt::String& text, rt::SafeArrayRef values, const LiteralRules& rules) {
    const int16_t lower = integer16(values.lbound());
    const int16_t upper = integer16(values.ubound());
    int16_t index = lower;
    int16_t search = 1;
    for (;;) {
        const size_t found = text.find(u'?', size_t(search - 1));
        if (found == rt::String::npos) return;
        const int16_t position = integer16(int64_t(found) + 1);
        if (index < lower || index > upper) rt::raisePlatform(rt::errors::SubscriptOutOfRange);
        const rt::String rendered = renderValue(values.at(index), rules);
        text.replace(found, 1, rendered);
        search = integer16(int64_t(position) + int64_t(rendered.size()));
        index = integer16(int64_t(index) + 1);
        if (index > upper) return;
    }
}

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
        rt::String text = sSQL;
        fillPlaceholders(text, SQLParams, literalRules());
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
