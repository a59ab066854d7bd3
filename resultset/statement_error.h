// A statement call that failed (execution, fetch, get-data), reported as the component reports
// every such failure: 0x80040032 without a source, the driver's first diagnostic record in two
// lines, "Error Executing SQL Statement" and "ODBC [State::<state>] Error::<message>".
#pragma once

#include <cstdint>

#include "autort/error.hpp"
#include "platform/handle_table.h"
#include "platform/narrow_text.h"
#include "resultset/component_error.h"

namespace nuva {

inline constexpr int32_t kStatementFailed = kErrorBase + 50;  // 0x80040032

// Reads the first diagnostic record of the call that just failed on hStmt, before anything else
// is called on the statement (each call clears its records). The environment and connection go
// with it where the caller holds them; the statement alone names its own records. Text comes in
// codePage. With no record, both parts of the second line are empty.
rt::Error statementError(odbc::Handle hEnv, odbc::Handle hDbc, odbc::Handle hStmt,
                         const platform::CodePage& codePage);

}  // namespace nuva
