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
// The cells of bound columns hold this much at least and at most.
constexpr uint64_t kSmallestCell = 32;
constexpr uint64_t kLargestCell = 4096;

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
    stopViewing();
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
    if (viewing_) return shownValue();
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
    stopViewing();
    RowReads row;
    read(odbc::ResolvedStatement(hStmt_), &row);
    if (row.refused) throw *row.refused;
}

namespace {

// The bytes of a cell that holds its whole value, as delivered() reads the first read of
// SQLGetData (room: the cell less a text's terminator); SIZE_MAX when the value did not fit.
size_t cellLength(const BoundRows::Cell& cell, bool text) noexcept {
    const size_t room = cell.width - (text ? 1 : 0);
    if (cell.indicator >= 0) return uint64_t(cell.indicator) <= room ? size_t(cell.indicator) : SIZE_MAX;
    if (cell.indicator == odbc::SQL_NULL_DATA) return 0;
    if (cell.indicator == odbc::SQL_NO_TOTAL) return SIZE_MAX;
    return text ? platform::untilNul(cell.data, room).size() : room;
}

}  // namespace

inline bool DataColumn::show(const BoundRows::Cell& cell) noexcept {
    if (cellRead_ == CellRead::Integer || cellRead_ == CellRead::Double) {
        shown_.data = cell.indicator == odbc::SQL_NULL_DATA ? nullptr : cell.data;
        return true;
    }
    const size_t length = cellLength(cell, cellRead_ != CellRead::Bytes);
    if (length == SIZE_MAX) return false;
    shown_.data = cell.data;
    shown_.length = length;
    return true;
}

void DataColumn::FetchValue(const odbc::ResolvedStatement& rowStatement, RowReads& row) {
    // The set's own row, a value that fits its cell, shown from there already: the usual row.
    if (rowStatement.number() == hStmt_ && cellRead_ != CellRead::None && rows_->hasRow() &&
        show(rows_->cell(place_)) && viewing_)
        return;
    fetchValueSlowly(rowStatement, row);
}

void DataColumn::fetchValueSlowly(const odbc::ResolvedStatement& rowStatement, RowReads& row) {
    if (rowStatement.number() != hStmt_) {
        stopViewing();
        readOwnStatement();
        return;
    }
    if (cellRead_ != CellRead::None && rows_->hasRow() && show(rows_->cell(place_))) {
        rows_->watch(*this);
        viewing_ = true;
        return;
    }
    stopViewing();
    read(rowStatement, &row);
}

void DataColumn::ClearValue() noexcept {
    stopViewing();
    vValue_.kind = CurrentValue::Kind::Empty;
}

void DataColumn::stopViewing() noexcept {
    if (!viewing_) return;
    viewing_ = false;
    rows_->unwatch(*this);
}

// The set moves on without this column, or closes: what it shows becomes its own copy.
void DataColumn::keepCurrentValue() noexcept {
    if (!viewing_) return;
    viewing_ = false;
    try {
        readCell(rows_->cell(place_));
    } catch (...) {
        vValue_.kind = CurrentValue::Kind::Empty;  // no memory for the copy
    }
}

std::optional<BoundRows::Column> DataColumn::boundColumn(bool bindDoubles) const {
    if (iColumn_ <= 0) return std::nullopt;
    const uint16_t column = static_cast<uint16_t>(iColumn_);
    const uint64_t size = lColumnSize_ > 0 ? uint64_t(lColumnSize_) : 0;
    // Room for what the column is described to hold (text in any code page, a number's text with
    // its sign, point and exponent); a longer value is read again, whole.
    const auto cell = [&](int16_t cType, uint64_t wanted) {
        return BoundRows::Column{column, cType, uint32_t(std::clamp<uint64_t>(wanted, kSmallestCell, kLargestCell))};
    };
    switch (readKind_) {
    case ReadKind::Integer:
        // MariaDB's driver writes a BIT one byte wide into a bound integer cell (SQLGetData gets
        // all eight): bits are read one value at a time.
        if (iDataType_ == kBit) return std::nullopt;
        return BoundRows::Column{column, odbc::SQL_C_SBIGINT, uint32_t(sizeof(int64_t))};
    case ReadKind::Double:
        if (!bindDoubles) return std::nullopt;
        return BoundRows::Column{column, odbc::SQL_C_DOUBLE, uint32_t(sizeof(double))};
    case ReadKind::Number: return cell(odbc::SQL_C_CHAR, size + uint64_t(std::max<int16_t>(iDecimalDigits_, 0)) + 8);
    case ReadKind::Text: return cell(odbc::SQL_C_CHAR, size * 4 + 1);
    case ReadKind::Bytes: return cell(odbc::SQL_C_BINARY, size);
    }
    return std::nullopt;
}

void DataColumn::ReadFrom(std::shared_ptr<BoundRows> rows, size_t slot) noexcept {
    stopViewing();
    rows_ = std::move(rows);
    slot_ = slot;
    cellRead_ = CellRead::None;
    if (!rows_ || slot_ == kNotBound) return;
    place_ = rows_->place(slot_);
    switch (readKind_) {
    case ReadKind::Integer: cellRead_ = CellRead::Integer; break;
    case ReadKind::Double: cellRead_ = CellRead::Double; break;
    case ReadKind::Number: cellRead_ = CellRead::Number; break;
    case ReadKind::Text: cellRead_ = reading_.codePage.utf8() ? CellRead::Utf8 : CellRead::Text; break;
    case ReadKind::Bytes: cellRead_ = CellRead::Bytes; break;
    }
}

namespace {

rt::Variant numberValue(const ColumnNumber& number) {
    if (!number.decimal) return rt::Variant(number.number);
    rt::Variant v;
    v.decVal = number.exact;
    v.vt = VT_DECIMAL;
    return v;
}

}  // namespace

// What readCell would keep, made straight from the shown cell (no copy of text or bytes between).
rt::Variant DataColumn::shownValue() const {
    switch (cellRead_) {
    case CellRead::Integer: {
        int64_t value = 0;
        if (shown_.data) std::memcpy(&value, shown_.data, sizeof value);
        return numberValue(numberOfInteger(value));
    }
    case CellRead::Double: {
        double value = 0;
        if (shown_.data) std::memcpy(&value, shown_.data, sizeof value);
        return rt::Variant(value);
    }
    case CellRead::Number: return numberValue(numberOfText(std::string_view(shown_.data, shown_.length)));
    case CellRead::Utf8: {
        rt::Variant v;
        v.bstrVal = rt::allocBstrFromUtf8(std::string_view(shown_.data, shown_.length));
        v.vt = VT_BSTR;
        return v;
    }
    case CellRead::Text: return rt::Variant(reading_.codePage.fromNarrow(std::string_view(shown_.data, shown_.length)));
    case CellRead::Bytes: return byteArray(shown_.data, shown_.length);
    case CellRead::None: break;
    }
    return rt::Variant();
}

bool DataColumn::readCell(const BoundRows::Cell& cell) {
    if (!show(cell)) return false;
    const std::string_view data(shown_.data, shown_.length);
    switch (cellRead_) {
    case CellRead::Integer: {
        int64_t value = 0;
        if (shown_.data) std::memcpy(&value, shown_.data, sizeof value);
        keepNumber(numberOfInteger(value));
        break;
    }
    case CellRead::Double: {
        double value = 0;
        if (shown_.data) std::memcpy(&value, shown_.data, sizeof value);
        vValue_.number = value;
        vValue_.kind = CurrentValue::Kind::Number;
        break;
    }
    case CellRead::Number: keepNumber(numberOfText(data)); break;
    case CellRead::Utf8:
    case CellRead::Text:
        vValue_.length = reading_.codePage.fromNarrow(data, vValue_.units);
        vValue_.kind = CurrentValue::Kind::Text;
        break;
    case CellRead::Bytes:
        bytes_.assign(data);
        vValue_.length = data.size();
        vValue_.kind = CurrentValue::Kind::Bytes;
        break;
    case CellRead::None: return false;
    }
    return true;
}

void DataColumn::readOwnStatement() { read(odbc::ResolvedStatement(hStmt_), nullptr); }

void DataColumn::noValue(odbc::Return result, RowReads* row) const {
    if (row && !row->refused && (result == odbc::SQL_ERROR || result == odbc::SQL_INVALID_HANDLE))
        row->refused = std::make_unique<rt::Error>(statementError(0, 0, hStmt_, reading_.codePage));
}

void DataColumn::read(const odbc::ResolvedStatement& hStmt, RowReads* row) {
    vValue_.kind = CurrentValue::Kind::Empty;
    if (bytes_.size() > kKeptBytes || vValue_.units.size() > kKeptBytes) keepBuffersSmall();
    if (rows_ && rows_->hasRow()) {
        if (cellRead_ != CellRead::None && readCell(rows_->cell(place_))) return;
        // Too long for its cell, or not bound: read through SQLGetData, the driver on this row.
        if (!rows_->position(hStmt)) return noValue(odbc::SQL_ERROR, row);
    }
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
