#include "resultset/statement_error.h"

#include <algorithm>
#include <string_view>

#include "platform/odbc.h"

namespace nuva {

namespace {

rt::String trimBlanks(const rt::String& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == rt::String::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

rt::Error statementError(odbc::Handle hEnv, odbc::Handle hDbc, odbc::Handle hStmt,
                         const platform::CodePage& codePage) {
    char state[255] = {};
    char message[255] = {};
    int32_t nativeError = 0;
    int16_t messageLength = 0;
    odbc::SQLError(hEnv, hDbc, hStmt, state, nativeError, message, sizeof message, messageLength);

    const rt::String stateText = trimBlanks(codePage.fromNarrow(platform::untilNul(state, sizeof state)));

    // The reported length, but never past the terminator: at most the 254 bytes before it.
    const std::string_view terminated = platform::untilNul(message, sizeof message - 1);
    const size_t length = std::min<size_t>(std::max<int16_t>(messageLength, 0), terminated.size());
    const rt::String messageText = codePage.fromNarrow(terminated.substr(0, length));

    return rt::Error(kStatementFailed,
                     u"Error Executing SQL Statement\r\nODBC [State::" + stateText + u"] Error::" + messageText);
}

}  // namespace nuva
