// The query runner's description of a result's columns: one AddColumn per column, in order.
#pragma once

#include <cstdint>

#include "platform/handle_table.h"
#include "platform/narrow_text.h"

namespace nuva {

class DataSet;

// Describes columns 1 to `columns` of the set's statement into the set. A column whose
// description or AddColumn fails is left out and the next one follows; host events run after each
// column. Never raises.
void describeColumns(DataSet& set, odbc::Handle hStmt, int16_t columns, const platform::CodePage& codePage) noexcept;

}  // namespace nuva
