#include "resultset/data_column.h"

#include <algorithm>
#include <cstring>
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

// Bytes of text in a buffer that SQLGetData filled completely with SQL_SUCCESS: the indicator
// counts them (a NULL has none), but never past the buffer's terminator.
size_t finalLength(int32_t indicator, const char* buffer, size_t size) {
    if (indicator == odbc::SQL_NULL_DATA) return 0;
    if (indicator == odbc::SQL_NO_TOTAL || indicator < 0) return strnlen(buffer, size - 1);
    return std::min(size_t(indicator), size - 1);
}

// A truncated chunk fills the buffer up to its terminator; a driver that stops short of a
// character it would otherwise cut terminates earlier.
size_t truncatedLength(const char* buffer, size_t size) { return strnlen(buffer, size - 1); }

// The indicator of a truncated read is what was left before that read; when the driver does not
// know, the chunks grow.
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

    std::string text;
    if (result == odbc::SQL_SUCCESS) {
        text.assign(first, finalLength(indicator, first, kFirstRead));
    } else if (result == odbc::SQL_SUCCESS_WITH_INFO) {
        // A value longer than the buffer comes in further reads; the loop follows the results,
        // since a driver may report the total as unknown.
        size_t delivered = truncatedLength(first, kFirstRead);
        text.assign(first, delivered);
        std::vector<char> chunk;
        while (result == odbc::SQL_SUCCESS_WITH_INFO) {
            chunk.assign(nextChunkSize(indicator, delivered, chunk.size()), '\0');
            const auto size = static_cast<int32_t>(chunk.size());
            result = odbc::SQLGetData(hStmt_, column, odbc::SQL_C_CHAR, chunk.data(), size, indicator);
            if (result == odbc::SQL_SUCCESS) {
                text.append(chunk.data(), finalLength(indicator, chunk.data(), chunk.size()));
            } else if (result == odbc::SQL_SUCCESS_WITH_INFO) {
                delivered = truncatedLength(chunk.data(), chunk.size());
                if (delivered == 0) break;  // no progress: what came so far is the value
                text.append(chunk.data(), delivered);
            } else if (result != odbc::SQL_NO_DATA_FOUND) {
                vValue_.clear();
                return;
            }
        }
    } else {
        vValue_.clear();
        return;
    }

    // The bytes are joined first and converted once, so no character is cut between reads.
    if (bNumeric_) vValue_ = rt::Variant(leadingNumber(text));
    else vValue_ = rt::Variant(platform::fromNarrow(text));
}

}  // namespace nuva
