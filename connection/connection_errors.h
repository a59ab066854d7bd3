// Numbers and texts of the errors the connection raises. Some numbers stand for two failures;
// only the description tells them apart.
#pragma once

#include <cstdint>

#include "autort/string.hpp"
#include "resultset/component_error.h"
#include "resultset/statement_error.h"

namespace nuva::connection_errors {

// The offsets are decimal and the remarks hexadecimal: 30 is 0x1E. As int32_t these values are
// negative, here -2147221474, so a test for a failed HRESULT recognises them.
inline constexpr int32_t kUnableToInitialize = kErrorBase + 30;  // 0x8004001E
inline constexpr int32_t kNoConnectionHandle = kErrorBase + 31;  // 0x8004001F
inline constexpr int32_t kConnectFailed = kErrorBase + 32;       // 0x80040020, also kFreeEnvironmentOnConnect
inline constexpr int32_t kUnloadDrivers = kErrorBase + 34;       // 0x80040022
inline constexpr int32_t kFreeEnvironment = kErrorBase + 35;     // 0x80040023
inline constexpr int32_t kNotConnected = kErrorBase + 36;        // 0x80040024
inline constexpr int32_t kNoStatementHandle = kErrorBase + 37;   // 0x80040025
// Takes the resultset's constant instead of an offset of its own, so a failed statement has one
// number on both sides; 0x32 is offset 50, just below kBusy.
inline constexpr int32_t kExecuteFailed = kStatementFailed;       // 0x80040032
inline constexpr int32_t kBusy = kErrorBase + 51;                // 0x80040033, also kNotOwner
// An alias, like kNotOwner below: comparing numbers cannot separate the two failures, and a switch
// with a case for each name would not compile.
inline constexpr int32_t kFreeEnvironmentOnConnect = kConnectFailed;
inline constexpr int32_t kNotOwner = kBusy;

// The texts are paired with the numbers by name only. kExecuteFailed and kFreeEnvironmentOnConnect
// have no text constant of their own here.
inline constexpr rt::StringView kUnableToInitializeText = u"Unable to initialize ODBC API drivers!";
inline constexpr rt::StringView kNoConnectionHandleText = u"Could not allocate memory for connection Handle!";
inline constexpr rt::StringView kFreeEnvironmentText = u"Error Freeing Environment From ODBC Drivers";
inline constexpr rt::StringView kConnectFailedText = u"Could not establish connection to ODBC driver!";
inline constexpr rt::StringView kUnloadDriversText = u"Error unloading ODBC drivers!";
inline constexpr rt::StringView kNotConnectedText = u"Connection not established!";
inline constexpr rt::StringView kNoStatementHandleText = u"Could not allocate memory for a statement handle!";
inline constexpr rt::StringView kBusyText = u"Connection is busy with another Stmt.";
inline constexpr rt::StringView kNotOwnerText = u"You could not close this connection from this instance!";

}  // namespace nuva::connection_errors
