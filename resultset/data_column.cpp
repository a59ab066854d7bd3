#include "resultset/data_column.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "autort/error.hpp"
#include "autort/safearray.hpp"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/column_number.h"
#include "resultset/data_set.h"
#include "resultset/statement_error.h"

namespace nuva {

namespace {

// The first read of every value; at most 254 bytes of text fit before the terminator.
constexpr int32_t kFirstRead = 255;
// Later reads of a long value are sized from the length the driver reports, within these bounds.
constexpr size_t kSmallestChunk = 4096;
constexpr size_t kLargestChunk = size_t(1) << 20;
// Buffers up to this size stay from row to row.
constexpr size_t kKeptBytes = 64 * 1024;

// Whether a read left more of the value for the next one: the driver reports more than the buffer
// could take (`room`: its size, less the terminator of a text), or cannot tell how much is left.
bool cut(odbc::Return result, int32_t indicator, size_t room) {
    if (result != odbc::SQL_SUCCESS_WITH_INFO || indicator == odbc::SQL_NULL_DATA) return false;
    return indicator < 0 || size_t(indicator) > room;
}

// Bytes a read delivered, taken from the lengths the driver reports, so that a NUL inside the
// value is kept like any other byte: a cut read fills the buffer (up to a text's terminator), any
// other read holds as many bytes as its indicator gives. Only a complete read that reports no
// length leaves nothing to go by but a text's terminator.
size_t delivered(odbc::Return result, int32_t indicator, const char* buffer, size_t room, bool text) {
    if (cut(result, indicator, room)) return room;
    if (indicator == odbc::SQL_NULL_DATA) return 0;
    if (indicator < 0) return text ? platform::untilNul(buffer, room).size() : room;
    return std::min(size_t(indicator), room);
}

// The indicator of a cut read is what was left before that read; when the driver does not know,
// the chunks grow.
size_t nextChunkSize(int32_t indicator, size_t delivered, size_t previous) {
    if (indicator == odbc::SQL_NO_TOTAL || indicator < 0 || size_t(indicator) <= delivered)
        return std::clamp(previous * 2, kSmallestChunk, kLargestChunk);
    return std::clamp(size_t(indicator) - delivered + 1, kSmallestChunk, kLargestChunk);
}

// The whole value into `bytes`, as text (SQL_C_CHAR, each read ending with a terminator) or as
// bytes (SQL_C_BINARY): SQL_SUCCESS, or the result of the read that failed. One instance for
// each, in the row's loop.
template <bool text>
odbc::Return readWhole(const odbc::ResolvedStatement& hStmt, uint16_t column, std::string& bytes, size_t& length) {
    constexpr int16_t cType = text ? odbc::SQL_C_CHAR : odbc::SQL_C_BINARY;
    constexpr size_t terminator = text ? 1 : 0;
    if (bytes.size() < size_t(kFirstRead)) bytes.resize(kFirstRead);
    // A driver that writes nothing leaves no text of an earlier row behind.
    bytes[0] = '\0';
    int32_t indicator = 0;
    odbc::Return result = odbc::SQLGetData(hStmt, column, cType, bytes.data(), kFirstRead, indicator);
    if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return result;

    size_t room = kFirstRead - terminator;
    length = delivered(result, indicator, bytes.data(), room, text);
    // A value longer than the buffer comes in further reads, each written behind the bytes
    // already read; the loop follows the results, since a driver may report the total as unknown.
    // The bytes are joined first and converted once, so no character is cut between reads.
    size_t chunk = 0;
    while (cut(result, indicator, room)) {
        chunk = nextChunkSize(indicator, room, chunk);
        if (bytes.size() < length + chunk) bytes.resize(length + chunk);
        char* at = bytes.data() + length;
        result = odbc::SQLGetData(hStmt, column, cType, at, static_cast<int32_t>(chunk), indicator);
        if (result == odbc::SQL_NO_DATA_FOUND) break;
        if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return result;
        room = chunk - terminator;
        length += delivered(result, indicator, at, room, text);
    }
    return odbc::SQL_SUCCESS;
}

rt::Variant byteArray(const char* bytes, size_t length) {
    rt::SafeArray array(VT_UI1, 0, static_cast<uint32_t>(length));
    if (length) std::memcpy(array.get()->pvData, bytes, length);
    rt::Variant v;
    v.parray = array.detach();
    v.vt = VT_ARRAY | VT_UI1;
    return v;
}

}  // namespace

DataColumn::DataColumn() = default;

DataColumn::~DataColumn() {
    if (oParent_) oParent_->columnLeft(*this);
}

rt::ComPtr<DataSet> DataColumn::oParent() const { return oParent_; }

// The set it named before is let go last, when the column already counts towards the new one.
void DataColumn::oParent(rt::ComPtr<DataSet> parent) {
    if (parent) parent->columnJoined(*this);
    rt::ComPtr<DataSet> before = std::exchange(oParent_, std::move(parent));
    if (before) before->columnLeft(*this);
}

int32_t DataColumn::Length() const {
    int32_t length;
    if (__builtin_add_overflow(lColumnSize_, int32_t(iDecimalDigits_), &length))
        rt::raisePlatform(rt::errors::Overflow);
    return length;
}

void DataColumn::Describe(const rt::String& name, int16_t column, int32_t sqlType, int32_t columnSize,
                          int16_t decimalDigits, odbc::Handle hStmt) {
    sName_ = name;
    iColumn_ = column;
    lColumnSize_ = columnSize;
    iDecimalDigits_ = decimalDigits;
    hStmt_ = hStmt;
    if (sqlType < std::numeric_limits<int16_t>::min() || sqlType > std::numeric_limits<int16_t>::max())
        rt::raisePlatform(rt::errors::Overflow);
    iDataType_ = static_cast<int16_t>(sqlType);
    readKind_ = reading_.kindOf(iDataType_);
}

void DataColumn::ReadValuesWith(const ValueReading& reading) {
    reading_ = reading;
    readKind_ = reading_.kindOf(iDataType_);
}

rt::Variant DataColumn::Value() const {
    if (vValue_.kind == CurrentValue::Kind::Number) return rt::Variant(vValue_.number);
    if (vValue_.kind == CurrentValue::Kind::Text) return rt::Variant(rt::StringView(vValue_.units.data(), vValue_.length));
    return otherValue();
}

rt::Variant DataColumn::otherValue() const {
    switch (vValue_.kind) {
    case CurrentValue::Kind::Decimal: {
        rt::Variant v;
        v.decVal = vValue_.decimal;
        v.vt = VT_DECIMAL;
        return v;
    }
    case CurrentValue::Kind::Bytes: return byteArray(bytes_.data(), vValue_.length);
    case CurrentValue::Kind::Number:
    case CurrentValue::Kind::Text:
    case CurrentValue::Kind::Empty: break;
    }
    return rt::Variant();
}

void DataColumn::FetchValue() {
    RowReads row;
    read(odbc::ResolvedStatement(hStmt_), &row);
    if (row.refused) throw *row.refused;
}

void DataColumn::FetchValue(const odbc::ResolvedStatement& rowStatement, RowReads& row) {
    if (rowStatement.number() == hStmt_) return read(rowStatement, &row);
    readOwnStatement();
}

void DataColumn::readOwnStatement() { read(odbc::ResolvedStatement(hStmt_), nullptr); }

void DataColumn::noValue(odbc::Return result, RowReads* row) const {
    if (row && !row->refused && (result == odbc::SQL_ERROR || result == odbc::SQL_INVALID_HANDLE))
        row->refused = std::make_unique<rt::Error>(statementError(0, 0, hStmt_, reading_.codePage));
}

void DataColumn::read(const odbc::ResolvedStatement& hStmt, RowReads* row) {
    vValue_.kind = CurrentValue::Kind::Empty;
    if (bytes_.size() > kKeptBytes || vValue_.units.size() > kKeptBytes) keepBuffersSmall();
    switch (readKind_) {
    case ReadKind::Integer: return readInteger(hStmt, row);
    case ReadKind::Double:
        if (readDouble(hStmt)) return;
        break;  // refused: the number its text gives
    case ReadKind::Text:
    case ReadKind::Number:
    case ReadKind::Bytes: break;
    }
    size_t length = 0;
    const uint16_t column = static_cast<uint16_t>(iColumn_);
    const odbc::Return result = readKind_ == ReadKind::Bytes ? readWhole<false>(hStmt, column, bytes_, length)
                                                             : readWhole<true>(hStmt, column, bytes_, length);
    if (result != odbc::SQL_SUCCESS) return noValue(result, row);
    const std::string_view data(bytes_.data(), length);
    switch (readKind_) {
    case ReadKind::Text:
        vValue_.length = reading_.codePage.fromNarrow(data, vValue_.units);
        vValue_.kind = CurrentValue::Kind::Text;
        break;
    case ReadKind::Bytes:
        vValue_.length = length;
        vValue_.kind = CurrentValue::Kind::Bytes;
        break;
    case ReadKind::Number:
    case ReadKind::Integer:
    case ReadKind::Double: keepNumber(numberOfText(data)); break;
    }
}

// The integer the text would spell, as the driver converts it; a NULL is 0, as its text (none)
// reads. A warning (a fraction cut, which the integer types never have) still delivered a value.
void DataColumn::readInteger(const odbc::ResolvedStatement& hStmt, RowReads* row) {
    int64_t value = 0;
    int32_t indicator = 0;
    const odbc::Return result = odbc::SQLGetData(hStmt, static_cast<uint16_t>(iColumn_), odbc::SQL_C_SBIGINT,
                                                 &value, sizeof value, indicator);
    if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return noValue(result, row);
    keepNumber(numberOfInteger(indicator == odbc::SQL_NULL_DATA ? 0 : value));
}

// The double the driver converts the value to (its special values included); a NULL is 0.
bool DataColumn::readDouble(const odbc::ResolvedStatement& hStmt) {
    double value = 0;
    int32_t indicator = 0;
    const odbc::Return result = odbc::SQLGetData(hStmt, static_cast<uint16_t>(iColumn_), odbc::SQL_C_DOUBLE,
                                                 &value, sizeof value, indicator);
    if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return false;
    vValue_.number = indicator == odbc::SQL_NULL_DATA ? 0.0 : value;
    vValue_.kind = CurrentValue::Kind::Number;
    return true;
}

void DataColumn::keepNumber(const ColumnNumber& number) noexcept {
    if (number.decimal) {
        vValue_.decimal = number.exact;
        vValue_.kind = CurrentValue::Kind::Decimal;
    } else {
        vValue_.number = number.number;
        vValue_.kind = CurrentValue::Kind::Number;
    }
}

// A long value's buffers are not kept for the rows after it.
void DataColumn::keepBuffersSmall() noexcept {
    if (bytes_.size() > kKeptBytes) std::string().swap(bytes_);
    if (vValue_.units.size() > kKeptBytes && vValue_.length * 2 < vValue_.units.size()) {
        vValue_.units.resize(vValue_.length);
        vValue_.units.shrink_to_fit();
    }
}

}  // namespace nuva
