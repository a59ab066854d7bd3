/*
 * Plays a driver's result set by replacing five entries in a copy of the scripted driver manager's
 * function table and installing that copy. The replacements are static and get no context
 * argument, so they find their data through active_, which allows one instance at a time. Except
 * for freeStmt, they check that the statement is live and take their result from the fake before
 * serving anything. Position is kept per statement: fetch moves the cursor and clears the
 * per-column progress that getData advances.
 */
#include "tests/resultset/scripted_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nuva::test {

using namespace odbc::dm;

ScriptedRows* ScriptedRows::active_ = nullptr;

ScriptedRows::ScriptedRows(ScriptedOdbc& f) : fake(f), api_(f.api()) {
    api_.SQLNumResultCols = &numResultCols;
    api_.SQLDescribeCol = &describeCol;
    api_.SQLFetch = &fetch;
    api_.SQLGetData = &getData;
    api_.SQLFreeStmt = &freeStmt;
    // Set before the table is installed, because the functions dereference active_ without a
    // check. The destructor uninstalls first for the same reason.
    active_ = this;
    installed_ = new ScopedApi(api_);
}

ScriptedRows::~ScriptedRows() {
    delete installed_;
    active_ = nullptr;
}

SQLRETURN ScriptedRows::numResultCols(SQLHANDLE stmt, SQLSMALLINT* count) {
    ScriptedRows& s = *active_;
    // The comma expression discards what next returns, so a statement that is not live gives -2
    // (SQL_INVALID_HANDLE) whatever the test scripted.
    if (!s.fake.isLive(stmt, "stmt")) return s.fake.next("SQLNumResultCols", -2), -2;
    const SQLRETURN result = s.fake.next("SQLNumResultCols", 0);
    if (result == 0) *count = static_cast<SQLSMALLINT>(s.columns.size());
    return result;
}

SQLRETURN ScriptedRows::describeCol(SQLHANDLE stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                                    SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                                    SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    ScriptedRows& s = *active_;
    if (!s.fake.isLive(stmt, "stmt")) return s.fake.next("SQLDescribeCol", -2), -2;
    const SQLRETURN result = s.fake.next("SQLDescribeCol", 0);
    if (result != 0 || column < 1 || column > s.columns.size()) return result;
    const Column& c = s.columns[column - 1];
    // Leaves room for the terminator. A 10-character name with nameMax 4 copies 3 characters and
    // reports 10, or 3 with silentNameCut; the result is 0 either way.
    const size_t n = std::min<size_t>(c.name.size(), size_t(std::max<int>(nameMax - 1, 0)));
    std::memcpy(name, c.name.data(), n);
    name[n] = 0;
    *nameLength = static_cast<SQLSMALLINT>(s.silentNameCut ? n : c.name.size());
    *type = c.type;
    *size = c.size;
    *digits = c.digits;
    *nullable = 1;
    return result;
}

SQLRETURN ScriptedRows::fetch(SQLHANDLE stmt) {
    ScriptedRows& s = *active_;
    if (!s.fake.isLive(stmt, "stmt")) return s.fake.next("SQLFetch", -2), -2;
    Cursor& c = s.cursors_[stmt];
    const bool more = c.row < s.rows.size();
    SQLRETURN result = s.fake.next("SQLFetch", more ? 0 : 100);
    // Replaces only a plain success, so an empty row list still answers 100 (SQL_NO_DATA) and a
    // different result from the fake wins.
    if (result == 0 && s.fetchResult && c.fetches == 0) result = *s.fetchResult;
    ++c.fetches;
    if (result == 0 || result == 1) {
        // A success scripted past the last row still ends the set, so the cursor cannot move onto
        // a row that does not exist.
        if (!more) return 100;
        ++c.row;
        c.served.assign(s.columns.size(), 0);
        c.calls.assign(s.columns.size(), 0);
    } else {
        // Any other result ends reading for this statement: with 3 rows the cursor goes to 4,
        // where getData answers -1 and fetch finds no more rows.
        c.row = s.rows.size() + 1;
    }
    return result;
}

// A freed statement's address may come back for the next one, which starts afresh.
SQLRETURN ScriptedRows::freeStmt(SQLHANDLE stmt, SQLUSMALLINT option) {
    ScriptedRows& s = *active_;
    // Goes to the fake's own table, because the entry in api_ is this very function.
    const SQLRETURN result = s.fake.api().SQLFreeStmt(stmt, option);
    if (option == 1 && result != -1) s.cursors_.erase(stmt);
    return result;
}

SQLRETURN ScriptedRows::getData(SQLHANDLE stmt, SQLUSMALLINT column, SQLSMALLINT targetType, SQLPOINTER buffer,
                                SQLLEN bufferLength, SQLLEN* indicator) {
    ScriptedRows& s = *active_;
    if (!s.fake.isLive(stmt, "stmt")) return s.fake.next("SQLGetData", -2), -2;
    s.getDataLengths.push_back(bufferLength);
    s.getDataTypes.push_back(targetType);
    SQLRETURN result = s.fake.next("SQLGetData", 0);
    if (result != 0) return result;
    Cursor& cursor = s.cursors_[stmt];
    if (cursor.row == 0 || cursor.row > s.rows.size() || column < 1 || column > s.columns.size()) return -1;
    const int call = ++cursor.calls[column - 1];
    std::optional<int16_t> scripted;
    if (s.getDataOverride) scripted = s.getDataOverride(column, call);
    // Only 1 goes on to serve the value. Another result, even 0, leaves served unchanged, so the
    // next call resumes at the same byte.
    if (scripted && *scripted != 1) return *scripted;
    const Row& row = s.rows[cursor.row - 1];
    static const std::optional<std::string> missing;
    const std::optional<std::string>& value = column <= row.size() ? row[column - 1] : missing;
    if (!value) {
        *indicator = -1;
        return scripted ? *scripted : 0;
    }
    if (targetType == -25) {  // SQL_C_SBIGINT
        const int64_t integer = std::strtoll(value->c_str(), nullptr, 10);
        std::memcpy(buffer, &integer, sizeof integer);
        *indicator = sizeof integer;
        return scripted ? *scripted : 0;
    }
    if (targetType == 8) {  // SQL_C_DOUBLE
        const double number = std::strtod(value->c_str(), nullptr);
        std::memcpy(buffer, &number, sizeof number);
        *indicator = sizeof number;
        return scripted ? *scripted : 0;
    }
    // Text ends with a terminator; bytes (SQL_C_BINARY) do not.
    const size_t terminator = targetType == -2 ? 0 : 1;
    size_t& served = cursor.served[column - 1];
    // The call test lets the first read of an empty value succeed with length 0; only a repeated
    // read finds no data.
    if (served >= value->size() && call > 1) return 100;
    // Ten bytes of text read through a 5-byte buffer come as 4, 4 and 2 bytes, with indicators 10,
    // 6 and 2 and results 1, 1 and 0; a fourth call gives 100. With unknownTotal the first two
    // indicators are -4 and the last is still 2.
    const size_t left = value->size() - served;
    const size_t n = std::min<size_t>(left, size_t(std::max<SQLLEN>(bufferLength - SQLLEN(terminator), 0)));
    std::memcpy(buffer, value->data() + served, n);
    if (terminator) static_cast<char*>(buffer)[n] = 0;
    *indicator = s.unknownTotal && n < left ? -4 : static_cast<SQLLEN>(left);
    served += n;
    return scripted ? *scripted : n < left ? 1 : 0;
}

}  // namespace nuva::test
