/*
 * Carries out the component's ODBC calls by turning handle numbers into driver-manager handles and
 * calling through the current table. A typical call takes the table once, looks its number up
 * against that same table, and widens or clamps values on the way in and out. Allocations enter
 * the new handle in the handle table; releases remove it only after the driver manager reports
 * success. Text passes through InOutText, which holds the narrow copy for the length of the call.
 * ResolvedStatement keeps a finished look-up for repeated row reads, while CancellableStatement
 * keeps just the number and looks it up when a cancel arrives.
 */
#include "platform/odbc.h"

#include <limits>
#include <string>

#include "autort/error.hpp"
#include "platform/narrow_text.h"

namespace nuva::odbc {

namespace {

using dm::SQLCHAR;
using dm::SQLHANDLE;
using dm::SQLLEN;
using dm::SQLULEN;

HandleTable& table() { return HandleTable::instance(); }

// Number 0 means no handle and skips the table. Passing &api makes a number registered through
// another driver manager come back as null too.
void* lookup(Handle number, HandleKind kind, const dm::Api& api) {
    return number ? table().find(number, kind, &api) : nullptr;
}

bool freed(Return result) { return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO; }

// Registers what an allocation wrote. A handle that finds no number (a full table) is given back
// and the allocation reported as failed.
Return registerAllocated(const dm::Api& api, HandleKind kind, SQLHANDLE handle, Handle parent,
                         Return result, Handle& number) {
    // add also returns 0 for a null handle, so number 0 alone does not mean a full table; the next
    // test needs both.
    number = table().add(kind, handle, parent, &api);
    if (handle && number == 0) {
        switch (kind) {
        case HandleKind::Environment: api.SQLFreeEnv(handle); break;
        case HandleKind::Connection: api.SQLFreeConnect(handle); break;
        // SQL_DROP frees the statement itself; SQL_CLOSE would only close its cursor and leave the
        // handle allocated without a number.
        case HandleKind::Statement: api.SQLFreeStmt(handle, SQL_DROP); break;
        }
        return SQL_ERROR;
    }
    return result;
}

SQLCHAR* bytes(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// Text that a call reads and that goes back to the caller as converted: converted once, and back
// only where the narrow form may read back as another text.
class InOutText {
public:
    // Keeps references to both arguments, so the text and the code page must outlive this object.
    InOutText(rt::String& text, const platform::CodePage& page) : text_(text), page_(page) {
        narrow_ = page_.toNarrow(text, readsBack_);
    }
    std::string& narrow() noexcept { return narrow_; }
    void convertBack() {
        // When the narrow form is sure to read back the same, the caller's text is left alone and
        // a second conversion is saved. Otherwise the caller sees what was sent, for example "?"
        // where UTF-8 could not hold a lone surrogate.
        if (!readsBack_) text_ = page_.fromNarrow(narrow_);
    }

private:
    rt::String& text_;
    const platform::CodePage& page_;
    std::string narrow_;
    bool readsBack_ = false;
};

}  // namespace

Return SQLAllocEnv(Handle& hEnv) {
    const dm::Api& api = dm::current();
    SQLHANDLE handle = nullptr;
    const Return result = api.SQLAllocEnv(&handle);
    return registerAllocated(api, HandleKind::Environment, handle, 0, result, hEnv);
}

Return SQLAllocConnect(Handle hEnv, Handle& hDbc) {
    const dm::Api& api = dm::current();
    SQLHANDLE handle = nullptr;
    // An unknown environment goes down as null; when the call then writes no handle, hDbc ends up
    // 0 and the result is passed on unchanged.
    const Return result = api.SQLAllocConnect(lookup(hEnv, HandleKind::Environment, api), &handle);
    return registerAllocated(api, HandleKind::Connection, handle, hEnv, result, hDbc);
}

Return SQLAllocStmt(Handle hDbc, Handle& hStmt) {
    const dm::Api& api = dm::current();
    SQLHANDLE handle = nullptr;
    const Return result = api.SQLAllocStmt(lookup(hDbc, HandleKind::Connection, api), &handle);
    return registerAllocated(api, HandleKind::Statement, handle, hDbc, result, hStmt);
}

Return SQLDisconnect(Handle hDbc) {
    const dm::Api& api = dm::current();
    const Return result = api.SQLDisconnect(lookup(hDbc, HandleKind::Connection, api));
    // The connection's own number stays live, because SQLFreeConnect still has to look it up.
    // After a failed disconnect the statements keep their numbers as well.
    if (freed(result)) table().removeChildren(hDbc);
    return result;
}

Return SQLFreeConnect(Handle hDbc) {
    const dm::Api& api = dm::current();
    const Return result = api.SQLFreeConnect(lookup(hDbc, HandleKind::Connection, api));
    if (freed(result)) table().remove(hDbc);
    return result;
}

Return SQLFreeEnv(Handle hEnv) {
    const dm::Api& api = dm::current();
    const Return result = api.SQLFreeEnv(lookup(hEnv, HandleKind::Environment, api));
    if (freed(result)) table().remove(hEnv);
    return result;
}

Return SQLFreeStmt(Handle hStmt, uint16_t option) {
    const dm::Api& api = dm::current();
    const Return result = api.SQLFreeStmt(lookup(hStmt, HandleKind::Statement, api), option);
    // SQL_CLOSE and SQL_UNBIND leave the statement allocated, so its number must stay valid after
    // them.
    if (option == SQL_DROP && freed(result)) table().remove(hStmt);
    return result;
}

Return SQLDriverConnect(Handle hDbc, rt::String& connectionString, char* outBuffer, int16_t outMax,
                        int16_t& outLength, uint16_t completion) {
    const dm::Api& api = dm::current();
    // Taken once, so that the text is converted back in the same code page even if the locale
    // changes during the call.
    const platform::CodePage page = platform::CodePage::current();
    InOutText text(connectionString, page);
    std::string& narrow = text.narrow();
    // Checked before the cast to 16 bits: 32,767 bytes pass, while 32,768 would turn into a
    // negative length. The caller's text is still untouched when this raises.
    if (narrow.size() > size_t(std::numeric_limits<int16_t>::max())) rt::raisePlatform(rt::errors::Overflow);
    const Return result =
        api.SQLDriverConnect(lookup(hDbc, HandleKind::Connection, api), nullptr, bytes(narrow),
                             static_cast<int16_t>(narrow.size()), reinterpret_cast<SQLCHAR*>(outBuffer),
                             outMax, &outLength, completion);
    // Runs whatever the result was, so a failed connect also hands back the text as converted.
    text.convertBack();
    return result;
}

Return SQLSetStmtOption(Handle hStmt, uint16_t option, uint32_t value) {
    const dm::Api& api = dm::current();
    return api.SQLSetStmtOption(lookup(hStmt, HandleKind::Statement, api), option, SQLULEN{value});
}

Return SQLExecDirect(Handle hStmt, rt::String& text) {
    // The temporary code page lives until the inner call has returned, which InOutText's reference
    // to it relies on.
    return SQLExecDirect(hStmt, text, platform::CodePage::current());
}

Return SQLExecDirect(Handle hStmt, rt::String& text, const platform::CodePage& codePage) {
    const dm::Api& api = dm::current();
    InOutText sql(text, codePage);
    std::string& narrow = sql.narrow();
    // The length parameter is 32-bit and signed here, so the limit is 2,147,483,647 bytes.
    if (narrow.size() > size_t(std::numeric_limits<int32_t>::max())) rt::raisePlatform(rt::errors::Overflow);
    const Return result = api.SQLExecDirect(lookup(hStmt, HandleKind::Statement, api), bytes(narrow),
                                            static_cast<int32_t>(narrow.size()));
    sql.convertBack();
    return result;
}

Return SQLError(Handle hEnv, Handle hDbc, Handle hStmt, char* state, int32_t& nativeError,
                char* message, int16_t messageMax, int16_t& messageLength) {
    // Each number is looked up on its own; a caller passes 0 for the levels it does not ask about,
    // and they go down as null.
    const dm::Api& api = dm::current();
    return api.SQLError(lookup(hEnv, HandleKind::Environment, api),
                        lookup(hDbc, HandleKind::Connection, api),
                        lookup(hStmt, HandleKind::Statement, api), reinterpret_cast<SQLCHAR*>(state),
                        &nativeError, reinterpret_cast<SQLCHAR*>(message), messageMax, &messageLength);
}

Return SQLNumResultCols(Handle hStmt, int16_t& columns) {
    const dm::Api& api = dm::current();
    return api.SQLNumResultCols(lookup(hStmt, HandleKind::Statement, api), &columns);
}

Return SQLDescribeCol(Handle hStmt, uint16_t column, char* name, int16_t nameMax, int16_t& nameLength,
                      int16_t& sqlType, uint32_t& columnSize, int16_t& decimalDigits,
                      int16_t& nullable) {
    const dm::Api& api = dm::current();
    // Starts from the caller's value, so that a size the driver does not write comes back
    // unchanged.
    SQLULEN size = columnSize;
    const Return result = api.SQLDescribeCol(lookup(hStmt, HandleKind::Statement, api), column,
                                             reinterpret_cast<SQLCHAR*>(name), nameMax, &nameLength,
                                             &sqlType, &size, &decimalDigits, &nullable);
    // Clamped rather than cut: 0x100000000 becomes 0xFFFFFFFF, where a plain cast would give 0.
    columnSize = size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(size);
    return result;
}

Return SQLFetch(Handle hStmt) { return SQLFetch(ResolvedStatement(hStmt)); }

Return SQLGetData(Handle hStmt, uint16_t column, int16_t targetType, void* buffer, int32_t bufferLength,
                  int32_t& indicator) {
    return SQLGetData(ResolvedStatement(hStmt), column, targetType, buffer, bufferLength, indicator);
}

// handle_ is initialised from *api_, so api_ must stay declared before it. Both are a snapshot: a
// later free of the statement or a change of table is not noticed, and the object must not be used
// past either.
ResolvedStatement::ResolvedStatement(Handle hStmt) noexcept
    : number_(hStmt), api_(&dm::current()), handle_(lookup(hStmt, HandleKind::Statement, *api_)) {}

bool HasBoundReads() noexcept {
    const dm::Api& api = dm::current();
    // All four are required together, since the wrappers for them call their pointers without a
    // null check. Ask this before using any of them.
    return api.SQLBindCol && api.SQLExtendedFetch && api.SQLSetPos && api.SQLRowCount;
}

Return SQLRowCount(Handle hStmt, int64_t& count) {
    const dm::Api& api = dm::current();
    dm::SQLLEN n = count;
    const Return result = api.SQLRowCount(lookup(hStmt, HandleKind::Statement, api), &n);
    count = n;
    return result;
}

// The indicators go down unconverted because the driver manager keeps the pointer and fills them
// during later fetches, after this function has returned.
Return SQLBindCol(Handle hStmt, uint16_t column, int16_t targetType, void* cells, int64_t cellWidth,
                  dm::SQLLEN* indicators) {
    const dm::Api& api = dm::current();
    return api.SQLBindCol(lookup(hStmt, HandleKind::Statement, api), column, targetType, cells, cellWidth,
                          indicators);
}


Return SQLGetInfo(Handle hDbc, uint16_t infoType, void* buffer, int16_t bufferLength,
                  int16_t& stringLength) {
    const dm::Api& api = dm::current();
    return api.SQLGetInfo(lookup(hDbc, HandleKind::Connection, api), infoType, buffer, bufferLength,
                          &stringLength);
}

namespace {

// Looks the number up at the moment of the cancel, so a statement already freed resolves to null
// instead of a stale pointer. The result is dropped, as the callback has nowhere to return it.
void cancelStatement(void* number) { SQLCancel(static_cast<Handle>(reinterpret_cast<uintptr_t>(number))); }

}  // namespace

// The number itself travels in the pointer argument, widened through uintptr_t, so there is no
// allocation to own or free.
CancellableStatement::CancellableStatement(Handle hStmt) noexcept
    : call_(cancelStatement, reinterpret_cast<void*>(static_cast<uintptr_t>(hStmt))) {}

Return SQLCancel(Handle hStmt) {
    const dm::Api& api = dm::current();
    // A table may leave this entry null, so it is tested before the call.
    if (!api.SQLCancel) return SQL_ERROR;
    return api.SQLCancel(lookup(hStmt, HandleKind::Statement, api));
}

}  // namespace nuva::odbc
