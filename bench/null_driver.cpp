#include "bench/null_driver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace nuva::bench {

namespace dm = odbc::dm;

namespace {

constexpr dm::SQLRETURN kSuccess = 0;
constexpr dm::SQLRETURN kSuccessWithInfo = 1;
constexpr dm::SQLRETURN kInvalidHandle = -2;
constexpr dm::SQLRETURN kNoData = 100;
constexpr dm::SQLLEN kNullData = -1;

// What a statement handle points to. The vectors have one entry per column, indexed from 0, while
// the calls number columns from 1.
struct Statement {
    int64_t row = 0;  // 1-based; 0 before the first fetch
    std::vector<size_t> offset;  // bytes of each column's value already served this row
    // Set once a value has been served to its end or reported as NULL. The offset alone could not
    // tell an empty value not yet read from one already served.
    std::vector<bool> done;
};

// Environments and connections need no state, only a distinct non-null address.
struct Plain {
    char unused = 0;
};

}  // namespace

NullDriver* NullDriver::active_ = nullptr;

struct NullDriverCalls {
    // Valid only while a NullDriver exists, since active_ is null before and after.
    static NullDriver& driver() { return *NullDriver::active_; }

    static dm::SQLRETURN allocEnv(dm::SQLHANDLE* env) {
        *env = new Plain;
        return kSuccess;
    }
    static dm::SQLRETURN allocConnect(dm::SQLHANDLE env, dm::SQLHANDLE* dbc) {
        if (!env) return kInvalidHandle;
        *dbc = new Plain;
        return kSuccess;
    }
    static dm::SQLRETURN driverConnect(dm::SQLHANDLE dbc, dm::SQLHANDLE, dm::SQLCHAR*, dm::SQLSMALLINT,
                                       dm::SQLCHAR*, dm::SQLSMALLINT, dm::SQLSMALLINT* outLength,
                                       dm::SQLUSMALLINT) {
        if (!dbc) return kInvalidHandle;
        if (outLength) *outLength = 0;
        return kSuccess;
    }
    static dm::SQLRETURN disconnect(dm::SQLHANDLE dbc) { return dbc ? kSuccess : kInvalidHandle; }
    // Serves both environments and connections, which is possible because both are allocated as
    // Plain. A statement must go through freeStmt, as delete needs the type that was allocated.
    static dm::SQLRETURN freePlain(dm::SQLHANDLE handle) {
        if (!handle) return kInvalidHandle;
        delete static_cast<Plain*>(handle);
        return kSuccess;
    }
    static dm::SQLRETURN allocStmt(dm::SQLHANDLE dbc, dm::SQLHANDLE* stmt) {
        if (!dbc) return kInvalidHandle;
        auto* s = new Statement;
        s->offset.assign(driver().columns_.size(), 0);
        s->done.assign(driver().columns_.size(), false);
        *stmt = s;
        return kSuccess;
    }
    static dm::SQLRETURN setStmtOption(dm::SQLHANDLE stmt, dm::SQLUSMALLINT, dm::SQLULEN) {
        return stmt ? kSuccess : kInvalidHandle;
    }
    static dm::SQLRETURN execDirect(dm::SQLHANDLE stmt, dm::SQLCHAR*, dm::SQLINTEGER length) {
        if (!stmt) return kInvalidHandle;
        // Keeps the length as the caller passed it; the row position of the statement is not
        // touched.
        driver().lastExecLength_ = length;
        return kSuccess;
    }
    static dm::SQLRETURN error(dm::SQLHANDLE, dm::SQLHANDLE, dm::SQLHANDLE, dm::SQLCHAR*, dm::SQLINTEGER*,
                               dm::SQLCHAR*, dm::SQLSMALLINT, dm::SQLSMALLINT*) {
        // Reports no diagnostic record, whatever call came before, so a caller that loops over the
        // records stops at once.
        return kNoData;
    }
    static dm::SQLRETURN numResultCols(dm::SQLHANDLE stmt, dm::SQLSMALLINT* columns) {
        if (!stmt) return kInvalidHandle;
        *columns = static_cast<dm::SQLSMALLINT>(driver().columns_.size());
        return kSuccess;
    }
    static dm::SQLRETURN describeCol(dm::SQLHANDLE stmt, dm::SQLUSMALLINT column, dm::SQLCHAR* name,
                                     dm::SQLSMALLINT nameMax, dm::SQLSMALLINT* nameLength,
                                     dm::SQLSMALLINT* sqlType, dm::SQLULEN* columnSize,
                                     dm::SQLSMALLINT* decimalDigits, dm::SQLSMALLINT* nullable) {
        if (!stmt || column == 0 || column > driver().columns_.size()) return kInvalidHandle;
        const NullDriver::Column& c = driver().columns_[column - 1];
        // Leaves one byte of the buffer for the terminator: with nameMax 3, "name" is cut to "na"
        // and the reported length is 2.
        const size_t n = std::min(c.name.size(), size_t(std::max<int>(nameMax - 1, 0)));
        std::memcpy(name, c.name.data(), n);
        name[n] = 0;
        *nameLength = static_cast<dm::SQLSMALLINT>(n);
        *sqlType = c.type;
        *columnSize = 255;
        *decimalDigits = 0;
        *nullable = 1;
        return kSuccess;
    }
    static dm::SQLRETURN fetch(dm::SQLHANDLE stmt) {
        if (!stmt) return kInvalidHandle;
        auto* s = static_cast<Statement*>(stmt);
        // With rows_ at 2, two fetches succeed and the third ends the set; with 0, the first one
        // does.
        if (s->row >= driver().rows_) return kNoData;
        ++s->row;
        // Every row has the same values, so rewinding the columns is all it takes to serve the
        // next one.
        std::fill(s->offset.begin(), s->offset.end(), 0);
        std::fill(s->done.begin(), s->done.end(), false);
        return kSuccess;
    }
    // The value in pieces, as a driver hands out text longer than the buffer.
    static dm::SQLRETURN getData(dm::SQLHANDLE stmt, dm::SQLUSMALLINT column, dm::SQLSMALLINT,
                                 dm::SQLPOINTER buffer, dm::SQLLEN bufferLength, dm::SQLLEN* indicator) {
        if (!stmt || column == 0 || column > driver().columns_.size()) return kInvalidHandle;
        auto* s = static_cast<Statement*>(stmt);
        const size_t i = column - 1;
        // A further call after the last piece, or after a NULL, gets no data until the next fetch
        // clears the flag.
        if (s->done[i]) return kNoData;
        const auto& value = driver().columns_[i].value;
        if (!value) {
            s->done[i] = true;
            *indicator = kNullData;
            return kSuccess;
        }
        // The indicator tells what was left before this call, not what is copied now. A 300-byte
        // value read with a 256-byte buffer reports 300, copies 255 and returns success with info;
        // the next call reports 45, copies them and returns success.
        const size_t left = value->size() - s->offset[i];
        *indicator = static_cast<dm::SQLLEN>(left);
        char* out = static_cast<char*>(buffer);
        // Without room even for the terminator nothing is written and the offset stays, so the
        // caller learns the length and can still read the whole value.
        if (bufferLength < 1) return kSuccessWithInfo;
        const size_t room = size_t(bufferLength) - 1;
        const size_t n = std::min(left, room);
        std::memcpy(out, value->data() + s->offset[i], n);
        out[n] = 0;
        s->offset[i] += n;
        driver().servedBytes_ += int64_t(n);
        // A value that exactly fills the room is complete, and so is an empty one, which succeeds
        // with indicator 0.
        if (left > room) return kSuccessWithInfo;
        s->done[i] = true;
        return kSuccess;
    }
    static dm::SQLRETURN freeStmt(dm::SQLHANDLE stmt, dm::SQLUSMALLINT option) {
        if (!stmt) return kInvalidHandle;
        // Other options succeed but leave the statement allocated, so its handle stays usable.
        if (option == 1) delete static_cast<Statement*>(stmt);  // SQL_DROP
        return kSuccess;
    }
    static dm::SQLRETURN getInfo(dm::SQLHANDLE dbc, dm::SQLUSMALLINT, dm::SQLPOINTER buffer,
                                 dm::SQLSMALLINT bufferLength, dm::SQLSMALLINT* stringLength) {
        if (!dbc) return kInvalidHandle;
        static constexpr char kName[] = "NullDriver";
        // The kind of information asked for is ignored. The array takes 11 bytes with its
        // terminator, and a smaller buffer is left untouched.
        if (bufferLength < dm::SQLSMALLINT(sizeof kName)) return kSuccessWithInfo;
        std::memcpy(buffer, kName, sizeof kName);
        *stringLength = sizeof kName - 1;
        return kSuccess;
    }

    static const dm::Api& api() {
        static const dm::Api table{
            .SQLAllocEnv = allocEnv,
            .SQLAllocConnect = allocConnect,
            .SQLDriverConnect = driverConnect,
            .SQLDisconnect = disconnect,
            .SQLFreeConnect = freePlain,
            .SQLFreeEnv = freePlain,
            .SQLAllocStmt = allocStmt,
            .SQLSetStmtOption = setStmtOption,
            .SQLExecDirect = execDirect,
            .SQLError = error,
            .SQLNumResultCols = numResultCols,
            .SQLDescribeCol = describeCol,
            .SQLFetch = fetch,
            .SQLGetData = getData,
            .SQLFreeStmt = freeStmt,
            .SQLGetInfo = getInfo,
            .SQLCancel = nullptr,
            .SQLBindCol = nullptr,
            .SQLExtendedFetch = nullptr,
            .SQLSetPos = nullptr,
            .SQLRowCount = nullptr,
        };
        return table;
    }
};

NullDriver::NullDriver(std::vector<Column> columns, int64_t rows) : columns_(std::move(columns)), rows_(rows) {
    // Throwing here leaves the first driver active: the destructor of an object whose constructor
    // threw does not run, so active_ is not cleared.
    if (active_) throw std::logic_error("one NullDriver at a time");
    // Set before the table is installed, because the functions in it dereference active_.
    active_ = this;
    installed_ = new dm::ScopedApi(NullDriverCalls::api());
}

NullDriver::~NullDriver() {
    // The reverse of the constructor's order: the table goes first, while active_ still points to
    // this driver.
    delete installed_;
    active_ = nullptr;
}

// Reading also resets the count to zero. Terminators and NULLs add nothing to it.
int64_t NullDriver::takeServedBytes() noexcept { return std::exchange(servedBytes_, 0); }

}  // namespace nuva::bench
