// Column type codes as the driver reports them (ODBC SQL type codes). A code outside this list is
// kept and returned unchanged.
#pragma once

#include <cstdint>

namespace nuva {

enum SQLDataTypes : int32_t {
    SQLSysName = -9,  // SQL_WVARCHAR
    SQLChar = 1,
    SQLNumeric = 2,
    SQLDecimal = 3,
    SQLInteger = 4,
    SQLSmallInt = 5,
    SQLFloat = 6,
    SQLReal = 7,
    SQLDouble = 8,
    SQLDate = 9,
    SQLTime = 10,
    SQLTimeStamp = 11,
    SQLVarchar = 12,
};

// Character types that drivers report and the enumeration does not name: every TEXT column of
// SQLite, PostgreSQL and MariaDB is SQL_LONGVARCHAR.
inline constexpr int32_t kLongVarchar = -1;    // SQL_LONGVARCHAR
inline constexpr int32_t kWChar = -8;          // SQL_WCHAR
inline constexpr int32_t kWLongVarchar = -10;  // SQL_WLONGVARCHAR
// Integer types beside the enumeration's.
inline constexpr int32_t kBigInt = -5;   // SQL_BIGINT
inline constexpr int32_t kTinyInt = -6;  // SQL_TINYINT
inline constexpr int32_t kBit = -7;      // SQL_BIT
// Raw bytes, and the GUID type.
inline constexpr int32_t kBinary = -2;         // SQL_BINARY
inline constexpr int32_t kVarBinary = -3;      // SQL_VARBINARY
inline constexpr int32_t kLongVarBinary = -4;  // SQL_LONGVARBINARY
inline constexpr int32_t kGuid = -11;          // SQL_GUID

// The character, date and time types (read_kind.h says how every code is read).
constexpr bool isTextType(int32_t code) noexcept {
    switch (code) {
    case SQLSysName:
    case SQLChar:
    case SQLDate:
    case SQLTime:
    case SQLTimeStamp:
    case SQLVarchar:
    case kLongVarchar:
    case kWChar:
    case kWLongVarchar: return true;
    default: return false;
    }
}

}  // namespace nuva
