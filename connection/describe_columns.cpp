#include "connection/describe_columns.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "autort/events.hpp"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/data_set.h"

namespace nuva {

namespace {

// The width of the first name buffer.
constexpr int16_t kNameBuffer = 255;
// The widest buffer a 16-bit buffer length can give.
constexpr int16_t kWidestNameBuffer = 32767;

// One description, reused for every column: a call that writes nothing leaves the previous
// column's values.
struct Description {
    char name[kNameBuffer] = {};
    int16_t nameLength = 0;
    int16_t sqlType = 0;
    uint32_t columnSize = 0;
    int16_t decimalDigits = 0;
    int16_t nullable = 0;
    // A name that did not fit the buffer.
    std::string longName;

    odbc::Return describe(odbc::Handle hStmt, uint16_t column, char* buffer, int16_t bufferLength) {
        return odbc::SQLDescribeCol(hStmt, column, buffer, bufferLength, nameLength, sqlType, columnSize,
                                    decimalDigits, nullable);
    }
};

// The name's bytes: as many as the reported length gives, never past the terminator.
std::string_view reported(const char* buffer, size_t size, int16_t length) {
    return platform::untilNul(buffer, size).substr(0, size_t(std::max<int16_t>(length, 0)));
}

// A name that filled the buffer may go on: the driver reports a longer length, or (SQLite's
// driver) reports only what it copied. Describe the column again with a buffer that leaves room
// beyond the reported length, until the name ends inside it.
std::string_view describeName(Description& d, odbc::Handle hStmt, uint16_t column) {
    d.describe(hStmt, column, d.name, kNameBuffer);
    std::string_view name = reported(d.name, sizeof d.name, d.nameLength);
    int32_t size = kNameBuffer;
    std::string wider;
    while (d.nameLength >= size - 1 && size < kWidestNameBuffer) {
        size = std::min<int32_t>(std::max<int32_t>(int32_t(d.nameLength) + 2, size * 2), kWidestNameBuffer);
        wider.assign(size_t(size), '\0');
        const int16_t before = d.nameLength;
        const odbc::Return result = d.describe(hStmt, column, wider.data(), static_cast<int16_t>(size));
        // A call that failed may have written nothing: the name read so far stands.
        if (result != odbc::SQL_SUCCESS && result != odbc::SQL_SUCCESS_WITH_INFO) {
            d.nameLength = before;
            break;
        }
        d.longName.swap(wider);
        name = reported(d.longName.data(), d.longName.size(), d.nameLength);
    }
    return name;
}

}  // namespace

void describeColumns(DataSet& set, odbc::Handle hStmt, int16_t columns, const platform::CodePage& codePage) noexcept {
    Description d;
    for (int16_t column = 1; column > 0 && column <= columns; ++column) {
        try {
            // Not padded to the buffer's width: AddColumn removes trailing blanks all the same.
            const rt::String name = codePage.fromNarrow(describeName(d, hStmt, static_cast<uint16_t>(column)));
            set.AddColumn(name, column, d.sqlType, static_cast<int32_t>(d.columnSize), d.decimalDigits);
        } catch (...) {
        }
        try {
            rt::ProcessPendingEvents();
        } catch (...) {
        }
    }
}

}  // namespace nuva
