// Serves a result set through the scripted driver manager: columns with their descriptions and
// rows of text (or NULL), handed out in pieces the way a driver does for SQLGetData, plus
// results a test scripts for particular calls. Installed over the scripted driver manager for
// the object's lifetime; handles allocated while it is installed belong to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/driver_manager.h"
#include "tests/support/scripted_odbc.h"

namespace nuva::test {

class ScriptedRows {
public:
    struct Column {
        std::string name;
        int16_t type = 12;
        uint64_t size = 255;
        int16_t digits = 0;
    };
    using Row = std::vector<std::optional<std::string>>;

    explicit ScriptedRows(ScriptedOdbc& fake);
    ~ScriptedRows();
    ScriptedRows(const ScriptedRows&) = delete;
    ScriptedRows& operator=(const ScriptedRows&) = delete;

    std::vector<Column> columns;
    std::vector<Row> rows;  // a row shorter than the columns holds NULLs in the rest
    // Report SQL_NO_TOTAL instead of the length left.
    bool unknownTotal = false;
    // A name cut to the buffer reports the length copied, not its own (as SQLite's driver does).
    bool silentNameCut = false;
    // The first fetch result (SQL_SUCCESS_WITH_INFO to report a warning with a row).
    std::optional<int16_t> fetchResult;
    // Called for each SQLGetData before the value is served; a result it returns is given
    // instead, with nothing written (SQL_SUCCESS_WITH_INFO: after serving as usual).
    std::function<std::optional<int16_t>(uint16_t column, int call)> getDataOverride;

    // SQLGetData calls made, and the buffer lengths and target types they passed. A value asked
    // for as SQL_C_SBIGINT or SQL_C_DOUBLE is served as the number its text spells, one asked for
    // as SQL_C_BINARY as its bytes without a terminator.
    std::vector<int64_t> getDataLengths;
    std::vector<int16_t> getDataTypes;

    // The scripted driver manager underneath (calls, live handles, scripted results).
    ScriptedOdbc& fake;

private:
    static ScriptedRows* active_;
    static odbc::dm::SQLRETURN numResultCols(odbc::dm::SQLHANDLE, odbc::dm::SQLSMALLINT*);
    static odbc::dm::SQLRETURN describeCol(odbc::dm::SQLHANDLE, odbc::dm::SQLUSMALLINT, odbc::dm::SQLCHAR*,
                                           odbc::dm::SQLSMALLINT, odbc::dm::SQLSMALLINT*,
                                           odbc::dm::SQLSMALLINT*, odbc::dm::SQLULEN*,
                                           odbc::dm::SQLSMALLINT*, odbc::dm::SQLSMALLINT*);
    static odbc::dm::SQLRETURN fetch(odbc::dm::SQLHANDLE);
    static odbc::dm::SQLRETURN freeStmt(odbc::dm::SQLHANDLE, odbc::dm::SQLUSMALLINT);
    static odbc::dm::SQLRETURN getData(odbc::dm::SQLHANDLE, odbc::dm::SQLUSMALLINT, odbc::dm::SQLSMALLINT,
                                       odbc::dm::SQLPOINTER, odbc::dm::SQLLEN, odbc::dm::SQLLEN*);

    odbc::dm::Api api_;
    odbc::dm::ScopedApi* installed_ = nullptr;
    // Each statement reads the rows from the start.
    struct Cursor {
        size_t row = 0;  // 1-based position of the current row; 0 before the first fetch
        std::vector<size_t> served;
        std::vector<int> calls;
        int fetches = 0;
    };
    std::map<void*, Cursor> cursors_;
};

}  // namespace nuva::test
