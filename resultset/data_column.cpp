#include "resultset/data_column.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "autort/error.hpp"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/data_set.h"
#include "resultset/leading_number.h"
#include "resultset/sql_data_types.h"

namespace nuva {

namespace {

// The first read of every value; at most 254 bytes of text fit before the terminator.
constexpr int32_t kFirstRead = 255;
// Later reads of a long value are sized from the length the driver reports, within these bounds.
constexpr size_t kSmallestChunk = 4096;
constexpr size_t kLargestChunk = size_t(1) << 20;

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

}  // namespace

DataColumn::DataColumn() = default;

DataColumn::~DataColumn() {
    if (oParent_) oParent_->columnLeft(*this);
}

rt::ComPtr<DataSet> DataColumn::oParent() const { return oParent_; }

// The set a column names observes the column's releases; the set it named before is let go last,
// when the column already counts towards the new one.
void DataColumn::oParent(rt::ComPtr<DataSet> parent) {
    if (parent) parent->columnJoined(*this);
    rt::ComPtr<DataSet> before = std::exchange(oParent_, std::move(parent));
    if (before) before->columnLeft(*this);
    if (!oParent_) observeReleases(nullptr);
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
}

void DataColumn::FetchValue() {
    char first[kFirstRead] = {};
    int32_t indicator = 0;
    const uint16_t column = static_cast<uint16_t>(iColumn_);
    odbc::Return result = odbc::SQLGetData(hStmt_, column, odbc::SQL_C_CHAR, first, kFirstRead, indicator);
    if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) {
        vValue_.clear();
        return;
    }

    size_t size = kFirstRead;
    std::string text(first, delivered(result, indicator, first, size));
    // A value longer than the buffer comes in further reads; the loop follows the results, since
    // a driver may report the total as unknown.
    std::vector<char> chunk;
    while (cut(result, indicator, size)) {
        chunk.assign(nextChunkSize(indicator, size - 1, chunk.size()), '\0');
        size = chunk.size();
        result = odbc::SQLGetData(hStmt_, column, odbc::SQL_C_CHAR, chunk.data(), static_cast<int32_t>(size),
                                  indicator);
        if (result == odbc::SQL_NO_DATA_FOUND) break;
        if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) {
            vValue_.clear();
            return;
        }
        text.append(chunk.data(), delivered(result, indicator, chunk.data(), size));
    }

    // The bytes are joined first and converted once, so no character is cut between reads.
    if (bNumeric_) vValue_ = rt::Variant(leadingNumber(text));
    else vValue_ = rt::Variant(platform::fromNarrow(text));
}

}  // namespace nuva
