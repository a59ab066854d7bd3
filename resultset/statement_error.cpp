#include "resultset/statement_error.h"

#include <algorithm>
#include <string_view>

#include "platform/odbc.h"

namespace nuva {

namespace {

// A SQLSTATE comes padded with spaces.
bool isSpace(char16_t c) noexcept { return c == u' '; }

}  // namespace

rt::Error statementError(odbc::Handle hEnv, odbc::Handle hDbc, odbc::Handle hStmt,
                         const platform::CodePage& codePage) {
    char state[255] = {};
    char message[255] = {};
    int32_t nativeError = 0;
    int16_t messageLength = 0;
    odbc::SQLError(hEnv, hDbc, hStmt, state, nativeError, message, sizeof message, messageLength);

    const rt::String stateText(rt::trimBlanks(codePage.fromNarrow(platform::untilNul(state, sizeof state)), isSpace));

    // The reported length, but never past the terminator: at most the 254 bytes before it.
    const std::string_view terminated = platform::untilNul(message, sizeof message - 1);
    const size_t length = std::min<size_t>(std::max<int16_t>(messageLength, 0), terminated.size());
    const rt::String messageText = codePage.fromNarrow(terminated.substr(0, length));

    return rt::Error(kStatementFailed,
                     u"Error Executing SQL Statement\r\nODBC [State::" + stateText + u"] Error::" + messageText);
}

}  // namespace nuva
