// How a data set fetches its rows, as the connection that opened it knows its driver: whether the
// columns are bound (the driver writes every row's values into cells the set owns), and how many
// rows one fetch may bring.
#pragma once

#include <cstdint>

namespace nuva {

struct RowFetching {
    // Only a driver that reads a bound column again through SQLGetData, and any column in any
    // order: a value too long for its cell is read whole that way.
    bool bindColumns = false;
    // Double cells for the columns read through the driver's double: only where the driver
    // converts every value of those types (a bound conversion that it refused would fail the
    // row, where a read of its own would fall back to the text).
    bool bindDoubles = false;
    // More than 1 only where the driver reads a long value of any row of a block (SQLSetPos), and
    // where a block never loses rows that a fetch of one row at a time would have delivered.
    uint32_t rowsPerFetch = 1;
};

}  // namespace nuva
