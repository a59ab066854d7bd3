// How a column's values are read from the driver: chosen once per column, when it is described,
// from its type code and what the data source is known to deliver for it (value_reading.h).
#pragma once

#include <cstdint>

#include "platform/odbc.h"
#include "resultset/sql_data_types.h"

namespace nuva {

enum class ReadKind : uint8_t {
    Text,     // the driver's text, as a String
    Number,   // the number that the driver's text gives (column_number.h): a Double or a DECIMAL
    Integer,  // the driver's conversion to a 64-bit integer: a Double, or a DECIMAL beyond 15 digits
    Double,   // the driver's conversion to a double; where the driver refuses it, as Number
    Bytes,    // the driver's bytes, as an array of bytes
};

// The C type that a read of the kind asks the driver for first.
constexpr int16_t cTypeOf(ReadKind kind) noexcept {
    switch (kind) {
    case ReadKind::Integer: return odbc::SQL_C_SBIGINT;
    case ReadKind::Double: return odbc::SQL_C_DOUBLE;
    case ReadKind::Bytes: return odbc::SQL_C_BINARY;
    case ReadKind::Text:
    case ReadKind::Number: break;
    }
    return odbc::SQL_C_CHAR;
}

constexpr bool isNumberKind(ReadKind kind) noexcept {
    return kind == ReadKind::Number || kind == ReadKind::Integer || kind == ReadKind::Double;
}

// What a type code reads as where the data source says nothing else: the character, date, time
// and GUID types as text, the binary types as bytes, the double-precision floating types through
// the driver's double, and every other code (the integers, bit, and codes nobody knows) as the
// number its text gives.
constexpr ReadKind defaultReadKind(int32_t code) noexcept {
    if (isTextType(code) || code == kGuid) return ReadKind::Text;
    switch (code) {
    case kBinary:
    case kVarBinary:
    case kLongVarBinary: return ReadKind::Bytes;
    case SQLFloat:
    case SQLDouble: return ReadKind::Double;
    default: return ReadKind::Number;
    }
}

}  // namespace nuva
