#include "resultset/data_column.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "autort/error.hpp"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/data_set.h"
#include "resultset/leading_number.h"
#include "resultset/sql_data_types.h"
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
// held, or cannot tell how much is left.
bool cut(odbc::Return result, int32_t indicator, size_t size) {
    if (result != odbc::SQL_SUCCESS_WITH_INFO || indicator == odbc::SQL_NULL_DATA) return false;
    return indicator < 0 || size_t(indicator) > size - 1;
}

// Bytes of text a read delivered, taken from the lengths the driver reports, so that a NUL inside
// the value is kept like any other byte: a cut read fills the buffer up to its terminator, any
// other read holds as many bytes as its indicator gives. Only a complete read that reports no
// length leaves nothing to go by but its terminator.
size_t delivered(odbc::Return result, int32_t indicator, const char* buffer, size_t size) {
    if (cut(result, indicator, size)) return size - 1;
    if (indicator == odbc::SQL_NULL_DATA) return 0;
    if (indicator < 0) return platform::untilNul(buffer, size - 1).size();
    return std::min(size_t(indicator), size - 1);
}

// The indicator of a cut read is what was left before that read; when the driver does not know,
// the chunks grow.
size_t nextChunkSize(int32_t indicator, size_t delivered, size_t previous) {
    if (indicator == odbc::SQL_NO_TOTAL || indicator < 0 || size_t(indicator) <= delivered)
        return std::clamp(previous * 2, kSmallestChunk, kLargestChunk);
    return std::clamp(size_t(indicator) - delivered + 1, kSmallestChunk, kLargestChunk);
}

// A read that the driver refused, as opposed to one that found nothing left.
bool refused(odbc::Return result) { return result == odbc::SQL_ERROR || result == odbc::SQL_INVALID_HANDLE; }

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
    bNumeric_ = !isTextType(iDataType_);
    readsInteger_ = bNumeric_ && reading_.readsAsInteger(iDataType_);
}

void DataColumn::ReadValuesWith(const ValueReading& reading) {
    reading_ = reading;
    readsInteger_ = bNumeric_ && reading_.readsAsInteger(iDataType_);
}

rt::Variant DataColumn::Value() const {
    if (viewing_) return shownValue();
    switch (vValue_.kind) {
    case CurrentValue::Kind::Number: return rt::Variant(vValue_.number);
    case CurrentValue::Kind::Text: return rt::Variant(rt::StringView(vValue_.units.data(), vValue_.length));
    case CurrentValue::Kind::Empty: break;
    }
    return rt::Variant();
}

namespace {

// The bytes of a text cell that holds its whole value, as delivered() reads the first read of
// SQLGetData; SIZE_MAX when the value did not fit.
size_t textLength(const BoundRows::Cell& cell) noexcept {
    if (cell.indicator >= 0) return cell.indicator <= int64_t(cell.width) - 1 ? size_t(cell.indicator) : SIZE_MAX;
    if (cell.indicator == odbc::SQL_NULL_DATA) return 0;
    if (cell.indicator == odbc::SQL_NO_TOTAL) return SIZE_MAX;
    return platform::untilNul(cell.data, cell.width - 1).size();
}

}  // namespace

inline bool DataColumn::show(const BoundRows::Cell& cell) noexcept {
    if (cellRead_ == CellRead::Integer) {
        shown_.data = cell.indicator == odbc::SQL_NULL_DATA ? nullptr : cell.data;
        return true;
    }
    const size_t length = textLength(cell);
    if (length == SIZE_MAX) return false;
    shown_.data = cell.data;
    shown_.length = length;
    return true;
}

void DataColumn::FetchValue() {
    stopViewing();
    if (refused(read(odbc::ResolvedStatement(hStmt_)))) throw statementError(0, 0, hStmt_, reading_.codePage);
}

void DataColumn::FetchValue(const odbc::ResolvedStatement& rowStatement) {
    // The set's own row, a value that fits its cell, shown from there already: the usual row.
    if (rowStatement.number() == hStmt_ && cellRead_ != CellRead::None && rows_->hasRow() &&
        show(rows_->cell(slot_)) && viewing_)
        return;
    fetchValueSlowly(rowStatement);
}

void DataColumn::fetchValueSlowly(const odbc::ResolvedStatement& rowStatement) {
    if (rowStatement.number() != hStmt_) {
        stopViewing();
        read(odbc::ResolvedStatement(hStmt_));
        return;
    }
    if (cellRead_ != CellRead::None && rows_->hasRow() && show(rows_->cell(slot_))) {
        rows_->watch(*this);
        viewing_ = true;
        return;
    }
    stopViewing();
    // The diagnostics are read before any other call on the statement clears them.
    if (refused(read(rowStatement))) throw statementError(0, 0, hStmt_, reading_.codePage);
}

std::optional<BoundRows::Column> DataColumn::boundColumn() const {
    if (iColumn_ <= 0) return std::nullopt;
    const uint16_t column = static_cast<uint16_t>(iColumn_);
    if (readsInteger_) return BoundRows::Column{column, odbc::SQL_C_SBIGINT, uint32_t(sizeof(int64_t))};
    // Room for what the column is described to hold (text in any code page, a number's text with
    // its sign, point and exponent); a longer value is read again, whole.
    const uint64_t size = lColumnSize_ > 0 ? uint64_t(lColumnSize_) : 0;
    const uint64_t wanted = bNumeric_ ? size + uint64_t(std::max<int16_t>(iDecimalDigits_, 0)) + 8 : size * 4 + 1;
    return BoundRows::Column{column, odbc::SQL_C_CHAR,
                             uint32_t(std::clamp<uint64_t>(wanted, kSmallestCell, kLargestCell))};
}

void DataColumn::ReadFrom(std::shared_ptr<BoundRows> rows, size_t slot) noexcept {
    stopViewing();
    rows_ = std::move(rows);
    slot_ = slot;
    cellRead_ = !rows_ || slot_ == kNotBound ? CellRead::None
                : readsInteger_             ? CellRead::Integer
                : bNumeric_                 ? CellRead::Number
                : reading_.codePage.utf8()  ? CellRead::Utf8
                                            : CellRead::Text;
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
        readCell(rows_->cell(slot_));
    } catch (...) {
        vValue_.kind = CurrentValue::Kind::Empty;  // no memory for the copy
    }
}

// What readCell would keep, made straight from the shown cell (no copy of the text in between).
rt::Variant DataColumn::shownValue() const {
    const std::string_view text(shown_.data, shown_.length);
    switch (cellRead_) {
    case CellRead::Integer: {
        int64_t value = 0;
        if (shown_.data) std::memcpy(&value, shown_.data, sizeof value);
        return rt::Variant(static_cast<double>(value));
    }
    case CellRead::Number: return rt::Variant(leadingNumber(text));
    case CellRead::Utf8: {
        rt::Variant v;
        v.bstrVal = rt::allocBstrFromUtf8(text);
        v.vt = VT_BSTR;
        return v;
    }
    case CellRead::Text: return rt::Variant(reading_.codePage.fromNarrow(text));
    case CellRead::None: break;
    }
    return rt::Variant();
}

// The current row's value from its cell; false when it did not fit the cell.
bool DataColumn::readCell(const BoundRows::Cell& cell) {
    if (readsInteger_) {
        int64_t value = 0;
        std::memcpy(&value, cell.data, sizeof value);
        vValue_.number = cell.indicator == odbc::SQL_NULL_DATA ? 0.0 : static_cast<double>(value);
        vValue_.kind = CurrentValue::Kind::Number;
        return true;
    }
    if (cell.indicator == odbc::SQL_NO_TOTAL || cell.indicator > int64_t(cell.width) - 1) return false;
    // As delivered() reads the first read of SQLGetData.
    const size_t length = cell.indicator == odbc::SQL_NULL_DATA ? 0
                          : cell.indicator < 0                  ? platform::untilNul(cell.data, cell.width - 1).size()
                                                                : size_t(cell.indicator);
    keepText(std::string_view(cell.data, length));
    return true;
}

void DataColumn::keepText(std::string_view text) {
    if (bNumeric_) {
        vValue_.number = leadingNumber(text);
        vValue_.kind = CurrentValue::Kind::Number;
    } else {
        vValue_.length = reading_.codePage.fromNarrow(text, vValue_.units);
        vValue_.kind = CurrentValue::Kind::Text;
    }
}

odbc::Return DataColumn::read(const odbc::ResolvedStatement& hStmt) {
    vValue_.kind = CurrentValue::Kind::Empty;
    if (rows_ && rows_->hasRow()) {
        if (slot_ != kNotBound && readCell(rows_->cell(slot_))) return odbc::SQL_SUCCESS;
        // Too long for its cell, or not bound: read through SQLGetData, the driver on this row.
        if (!rows_->position(hStmt)) return odbc::SQL_ERROR;
    }
    if (readsInteger_) return readInteger(hStmt);
    if (bytes_.size() < size_t(kFirstRead)) bytes_.resize(kFirstRead);
    // A driver that writes nothing leaves no text of an earlier row behind.
    bytes_[0] = '\0';
    int32_t indicator = 0;
    const uint16_t column = static_cast<uint16_t>(iColumn_);
    odbc::Return result =
        odbc::SQLGetData(hStmt, column, odbc::SQL_C_CHAR, bytes_.data(), kFirstRead, indicator);
    if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return result;

    size_t size = kFirstRead;
    size_t length = delivered(result, indicator, bytes_.data(), size);
    // A value longer than the buffer comes in further reads, each written behind the bytes
    // already read; the loop follows the results, since a driver may report the total as unknown.
    size_t chunk = 0;
    while (cut(result, indicator, size)) {
        chunk = nextChunkSize(indicator, size - 1, chunk);
        if (bytes_.size() < length + chunk) bytes_.resize(length + chunk);
        char* at = bytes_.data() + length;
        size = chunk;
        result = odbc::SQLGetData(hStmt, column, odbc::SQL_C_CHAR, at, static_cast<int32_t>(size), indicator);
        if (result == odbc::SQL_NO_DATA_FOUND) break;
        if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return result;
        length += delivered(result, indicator, at, size);
    }

    // The bytes are joined first and converted once, so no character is cut between reads.
    keepText(std::string_view(bytes_.data(), length));
    if (bytes_.size() > kKeptBytes || vValue_.units.size() > kKeptBytes) keepBuffersSmall();
    return odbc::SQL_SUCCESS;
}

// The integer the text would spell, as the driver converts it; a NULL is 0, as its text (none)
// reads. A warning (a fraction cut, which the integer types never have) still delivered a value.
odbc::Return DataColumn::readInteger(const odbc::ResolvedStatement& hStmt) {
    int64_t value = 0;
    int32_t indicator = 0;
    const odbc::Return result = odbc::SQLGetData(hStmt, static_cast<uint16_t>(iColumn_), odbc::SQL_C_SBIGINT,
                                                 &value, sizeof value, indicator);
    if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) return result;
    vValue_.number = indicator == odbc::SQL_NULL_DATA ? 0.0 : static_cast<double>(value);
    vValue_.kind = CurrentValue::Kind::Number;
    return odbc::SQL_SUCCESS;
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
