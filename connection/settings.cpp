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

rt::String ODBCConnection::UserID() const { return sUserID_; }
void ODBCConnection::UserID(const rt::String& value) {
    sUserID_ = value;
    sConnectionStr_.clear();
}
rt::String ODBCConnection::Password() const { return sPassword_; }
void ODBCConnection::Password(const rt::String& value) {
    sPassword_ = value;
    sConnectionStr_.clear();
}
rt::String ODBCConnection::Server() const { return sServer_; }
void ODBCConnection::Server(const rt::String& value) {
    sServer_ = value;
    sConnectionStr_.clear();
}
rt::String ODBCConnection::Database() const { return sDatabase_; }
void ODBCConnection::Database(const rt::String& value) {
    sDatabase_ = value;
    sConnectionStr_.clear();
}
rt::String ODBCConnection::DSN() const { return sDSN_; }
void ODBCConnection::DSN(const rt::String& value) {
    sDSN_ = value;
    sConnectionStr_.clear();
}
rt::String ODBCConnection::WorkStationID() const { return sWorkStationID_; }
int32_t ODBCConnection::TimeOut() const { return lTimeOut_; }
void ODBCConnection::TimeOut(int32_t value) { lTimeOut_ = value; }
int16_t ODBCConnection::RowSet_Size() const { return iRowSetSize_; }
void ODBCConnection::RowSet_Size(int16_t value) { iRowSetSize_ = value; }

rt::String ODBCConnection::ConnectionStr() {
    if (sConnectionStr_.empty()) BuildConnectionStr();
    return sConnectionStr_;
}

void ODBCConnection::ConnectionStr(const rt::String& value) {
    sConnectionStr_ = value;
    ParseConnectionStr();
}

// One pass over the template: text inserted from a setting is never searched for placeholders.
rt::String ODBCConnection::BuildConnectionStr() {
    const std::array<std::pair<rt::StringView, const rt::String*>, 5> fills{{
        {u"%uid%", &sUserID_},
        {u"%pwd%", &sPassword_},
        {u"%svr%", &sServer_},
        {u"%db%", &sDatabase_},
        {u"%wsid%", &sWorkStationID_},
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
    sConnectionStr_ = built;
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
    const rt::String upper = rt::toUpper(sConnectionStr_);
    sDSN_ = valueAfterKey(u"DSN=", sConnectionStr_, upper);
    sUserID_ = valueAfterKey(u"UID=", sConnectionStr_, upper);
    sPassword_ = valueAfterKey(u"PWD=", sConnectionStr_, upper);
    sDatabase_ = valueAfterKey(u"DATABASE=", sConnectionStr_, upper);
    sServer_ = valueAfterKey(u"SERVER=", sConnectionStr_, upper);
    sWorkStationID_ = valueAfterKey(u"WSID=", sConnectionStr_, upper);
}

rt::String ODBCConnection::GetWorkstationName() {
    char buffer[256] = {};
    uint32_t size = 255;
    platform::getComputerName(buffer, size);
    return platform::fromNarrow(platform::untilNul(buffer, sizeof buffer));
}

}  // namespace nuva
