// How the data sets of a connection fetch their rows: asked of the driver once per connection,
// with what the data source's dialect tells.
#include "connection/dialect.h"
#include "connection/odbc_connection.h"
#include "platform/odbc.h"

namespace nuva {

namespace {

// Rows a block may bring at most (past 16 rows a block adds little: bench/README.md).
constexpr uint32_t kMostRowsPerFetch = 100;

}  // namespace

void ODBCConnection::readRowFetching() noexcept {
    rowFetching_ = RowFetching{};
    // A driver manager without the calls of bound reads has nothing to be asked about them.
    if (!odbc::HasBoundReads()) return;
    try {
        uint32_t extensions = 0;
        int16_t length = 0;
        if (odbc::SQLGetInfo(hDbc_.get(), odbc::SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, length) !=
            odbc::SQL_SUCCESS)
            return;
        constexpr uint32_t needed = odbc::SQL_GD_BOUND | odbc::SQL_GD_ANY_COLUMN | odbc::SQL_GD_ANY_ORDER;
        if ((extensions & needed) != needed) return;
        rowFetching_.bindColumns = true;
        const Dialect& dialect = dialectOf(literals_.dialect);
        rowFetching_.bindDoubles = dialect.bindsDoubles;
        if (dialect.readsBlocks && (extensions & odbc::SQL_GD_BLOCK)) rowFetching_.rowsPerFetch = kMostRowsPerFetch;
    } catch (...) {
        rowFetching_ = RowFetching{};
    }
}

}  // namespace nuva
