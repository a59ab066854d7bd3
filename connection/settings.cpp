// Settings and the connection string.
#include <array>
#include <utility>

#include "autort/error.hpp"
#include "connection/odbc_connection.h"
#include "platform/host.h"
#include "platform/narrow_text.h"

namespace nuva {

namespace {

constexpr rt::StringView kTemplate =
    u"DRIVER=SQL Server;UID=%uid%;PWD=%pwd%;Server=%svr%;Database=%db%;WSID=%wsid%";

// A value holding ";", "{" or "}" is written in ODBC's brace form, so that no setting can add or
// change a key of the connection string; any other value is written as it is.
rt::String connectionValue(const rt::String& value) {
    if (value.find_first_of(u";{}") == rt::String::npos) return value;
    rt::String quoted = u"{";
    for (char16_t c : value) {
        quoted += c;
        if (c == u'}') quoted += u'}';
    }
    quoted += u'}';
    return quoted;
}

// Positions in the connection string are 16-bit, counted from 1.
int16_t position(size_t value) {
    if (value > 32767) rt::raisePlatform(rt::errors::Overflow);
    return static_cast<int16_t>(value);
}

}  // namespace

rt::String ODBCConnection::UserID() const { return sUserID; }
void ODBCConnection::UserID(const rt::String& value) {
    sUserID = value;
    sConnectionStr.clear();
}
rt::String ODBCConnection::Password() const { return sPassword; }
void ODBCConnection::Password(const rt::String& value) {
    sPassword = value;
    sConnectionStr.clear();
}
rt::String ODBCConnection::Server() const { return sServer; }
void ODBCConnection::Server(const rt::String& value) {
    sServer = value;
    sConnectionStr.clear();
}
rt::String ODBCConnection::Database() const { return sDatabase; }
void ODBCConnection::Database(const rt::String& value) {
    sDatabase = value;
    sConnectionStr.clear();
}
rt::String ODBCConnection::DSN() const { return sDSN; }
void ODBCConnection::DSN(const rt::String& value) {
    sDSN = value;
    sConnectionStr.clear();
}
rt::String ODBCConnection::WorkStationID() const { return sWorkStationID; }
int32_t ODBCConnection::TimeOut() const { return lTimeOut; }
void ODBCConnection::TimeOut(int32_t value) { lTimeOut = value; }
int16_t ODBCConnection::RowSet_Size() const { return iRowSetSize; }
void ODBCConnection::RowSet_Size(int16_t value) { iRowSetSize = value; }

rt::String ODBCConnection::ConnectionStr() {
    if (sConnectionStr.empty()) BuildConnectionStr();
    return sConnectionStr;
}

void ODBCConnection::ConnectionStr(const rt::String& value) {
    sConnectionStr = value;
    ParseConnectionStr();
}

// One pass over the template: text inserted from a setting is never searched for placeholders.
rt::String ODBCConnection::BuildConnectionStr() {
    const std::array<std::pair<rt::StringView, const rt::String*>, 5> fills{{
        {u"%uid%", &sUserID},
        {u"%pwd%", &sPassword},
        {u"%svr%", &sServer},
        {u"%db%", &sDatabase},
        {u"%wsid%", &sWorkStationID},
    }};
    rt::String built;
    for (size_t i = 0; i < kTemplate.size();) {
        bool filled = false;
        for (const auto& [placeholder, value] : fills) {
            if (kTemplate.substr(i).starts_with(placeholder)) {
                built += connectionValue(*value);
                i += placeholder.size();
                filled = true;
                break;
            }
        }
        if (!filled) built += kTemplate[i++];
    }
    sConnectionStr = built;
    return built;
}

namespace {

// A plain substring search: a key is also found inside a longer key, and values are not unquoted.
// `upper` is the text upper-cased, once for all the keys looked for in it.
rt::String valueAfterKey(const rt::String& key, const rt::String& text, const rt::String& upper) {
    const size_t found = upper.find(rt::toUpper(key));
    if (found == rt::String::npos) return {};
    const int16_t keyAt = position(found + 1);
    const int16_t start = position(size_t(keyAt) + key.size());
    const size_t semicolon = text.find(u';', size_t(start) - 1);
    if (semicolon == rt::String::npos) return text.substr(size_t(start) - 1);
    const int16_t end = position(semicolon + 1);
    return text.substr(size_t(start) - 1, size_t(end - start));
}

}  // namespace

void ODBCConnection::ParseConnectionStr() {
    const rt::String upper = rt::toUpper(sConnectionStr);
    sDSN = valueAfterKey(u"DSN=", sConnectionStr, upper);
    sUserID = valueAfterKey(u"UID=", sConnectionStr, upper);
    sPassword = valueAfterKey(u"PWD=", sConnectionStr, upper);
    sDatabase = valueAfterKey(u"DATABASE=", sConnectionStr, upper);
    sServer = valueAfterKey(u"SERVER=", sConnectionStr, upper);
    sWorkStationID = valueAfterKey(u"WSID=", sConnectionStr, upper);
}

rt::String ODBCConnection::GetWorkstationName() {
    char buffer[256] = {};
    uint32_t size = 255;
    platform::getComputerName(buffer, size);
    return platform::fromNarrow(platform::untilNul(buffer, sizeof buffer));
}

}  // namespace nuva
