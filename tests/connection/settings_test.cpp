// Settings and the connection string: defaults, the cache, parsing and building.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unistd.h>

#include "autort/error.hpp"
#include "connection/odbc_connection.h"
#include "tests/connection/expect_error.h"

namespace nuva {
namespace {

rt::String hostName() {
    // Zeroed and read with one byte less than its size, so the name ends in a NUL even if
    // gethostname cuts it short without writing one.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return rt::fromUtf8(name);
}

// Filled by position throughout, with server before database. The row with database=d;SERVER=e
// therefore expects e before d.
struct Settings {
    rt::String dsn, uid, pwd, server, database, wsid;
};

Settings settingsOf(ODBCConnection& c) {
    return {c.DSN(), c.UserID(), c.Password(), c.Server(), c.Database(), c.WorkStationID()};
}

// Compares as UTF-8 so that a failure prints readable text, and labels each setting because
// several often hold the same value.
void expectSettings(const Settings& actual, const Settings& expected) {
    EXPECT_EQ(rt::toUtf8(actual.dsn), rt::toUtf8(expected.dsn)) << "DSN";
    EXPECT_EQ(rt::toUtf8(actual.uid), rt::toUtf8(expected.uid)) << "UserID";
    EXPECT_EQ(rt::toUtf8(actual.pwd), rt::toUtf8(expected.pwd)) << "Password";
    EXPECT_EQ(rt::toUtf8(actual.server), rt::toUtf8(expected.server)) << "Server";
    EXPECT_EQ(rt::toUtf8(actual.database), rt::toUtf8(expected.database)) << "Database";
    EXPECT_EQ(rt::toUtf8(actual.wsid), rt::toUtf8(expected.wsid)) << "WorkStationID";
}

// Inserts its arguments as they are. Rows whose values need braces pass them already quoted, so
// the quoting under test is not repeated here. There is no argument for the DSN because the built
// string has no place for it.
rt::String built(const rt::String& uid, const rt::String& pwd, const rt::String& server,
                 const rt::String& database, const rt::String& wsid) {
    return u"DRIVER=SQL Server;UID=" + uid + u";PWD=" + pwd + u";Server=" + server + u";Database=" +
           database + u";WSID=" + wsid;
}

// One row: a connection with default settings, the calls made on it, and what its string and its
// six settings must be afterwards.
struct Case {
    const char* name;
    std::function<void(ODBCConnection&)> act;
    rt::String connectionStr;  // read after act
    Settings settings;
};

// The string is either one that was assigned, returned exactly as given, or one built from the
// settings and kept until a setting that is part of it changes. An assigned string sets all six
// settings, emptying those it lacks. An empty assigned string leaves nothing to return, so the
// next read builds the template from six empty values.
TEST(ConnectionSettings, Table) {
    const rt::String host = hostName();
    // After 32,759 characters UID= takes positions 32,760 to 32,763, its value 32,764 and the
    // closing ; 32,765, all within the 16-bit limit of 32,767.
    const rt::String padding(32759, u'x');  // puts the key after it at position 32,760
    // With no closing ; there is no end position to store, so a value longer than 32,767
    // characters is accepted.
    const rt::String longValue(40000, u'v');
    const Case cases[] = {
        {"defaults, with the computer's name", [](ODBCConnection&) {},
         built(u"sa", u"", u"(local)", u"master", host), {u"", u"sa", u"", u"(local)", u"master", host}},
        {"built string cached; TimeOut and RowSet_Size leave it alone",
         [](ODBCConnection& c) {
             // The first read builds the string and caches it, before the two lets that must not
             // disturb it.
             const rt::String first = c.ConnectionStr();
             c.TimeOut(30);
             c.RowSet_Size(5);
             EXPECT_EQ(c.ConnectionStr(), first);
             EXPECT_EQ(c.TimeOut(), 30);
             EXPECT_EQ(c.RowSet_Size(), 5);
         },
         built(u"sa", u"", u"(local)", u"master", host), {u"", u"sa", u"", u"(local)", u"master", host}},
        {"a let after a read empties the cache",
         [](ODBCConnection& c) {
             // Read for its effect alone: it fills the cache, so the row would fail if the let of
             // Server did not empty it.
             c.ConnectionStr();
             c.Server(u"db1");
         },
         built(u"sa", u"", u"db1", u"master", host), {u"", u"sa", u"", u"db1", u"master", host}},
        {"DSN is no part of the template", [](ODBCConnection& c) { c.DSN(u"Sales"); },
         built(u"sa", u"", u"(local)", u"master", host), {u"Sales", u"sa", u"", u"(local)", u"master", host}},
        {"assigned string reads back unchanged; missing keys empty their settings",
         [](ODBCConnection& c) { c.ConnectionStr(u"DSN=Sales;UID=bob"); }, u"DSN=Sales;UID=bob",
         {u"Sales", u"bob", u"", u"", u"", u""}},
        {"a let after an assignment discards it",
         [](ODBCConnection& c) {
             // The settings parsed here outlive the string. The rebuilt one has bob and the new
             // password, with server, database and WSID empty instead of back at their defaults.
             c.ConnectionStr(u"DSN=Sales;UID=bob");
             c.Password(u"pw");
         },
         built(u"bob", u"pw", u"", u"", u""), {u"Sales", u"bob", u"pw", u"", u"", u""}},
        {"keys in any case",
         [](ODBCConnection& c) { c.ConnectionStr(u"dsn=a;Uid=b;pWd=c;database=d;SERVER=e;wsid=f"); },
         u"dsn=a;Uid=b;pWd=c;database=d;SERVER=e;wsid=f", {u"a", u"b", u"c", u"e", u"d", u"f"}},
        {"a blank before = hides the key", [](ODBCConnection& c) { c.ConnectionStr(u"UID =x;PWD=y"); },
         u"UID =x;PWD=y", {u"", u"", u"y", u"", u"", u""}},
        {"first occurrence wins", [](ODBCConnection& c) { c.ConnectionStr(u"UID=a;UID=b"); }, u"UID=a;UID=b",
         {u"", u"a", u"", u"", u"", u""}},
        {"a key inside a longer key is found", [](ODBCConnection& c) { c.ConnectionStr(u"FILEDSN=x.dsn;UID=u"); },
         u"FILEDSN=x.dsn;UID=u", {u"x.dsn", u"u", u"", u"", u"", u""}},
        {"nothing after = at the end; a last pair runs to the end",
         [](ODBCConnection& c) { c.ConnectionStr(u"PWD=secret;UID="); }, u"PWD=secret;UID=",
         {u"", u"", u"secret", u"", u"", u""}},
        {"values keep blanks, case and braces",
         [](ODBCConnection& c) { c.ConnectionStr(u"UID= Mixed Case ;PWD={a}"); }, u"UID= Mixed Case ;PWD={a}",
         {u"", u" Mixed Case ", u"{a}", u"", u"", u""}},
        {"empty string empties all six; the template then has nothing filled in",
         [](ODBCConnection& c) { c.ConnectionStr(u""); }, built(u"", u"", u"", u"", u""),
         {u"", u"", u"", u"", u"", u""}},
        {"key at position 32,760 fits 16 bits",
         [&](ODBCConnection& c) { c.ConnectionStr(padding + u"UID=u;"); }, padding + u"UID=u;",
         {u"", u"u", u"", u"", u"", u""}},
        {"a value past 32,767 without a closing ; runs to the end",
         [&](ODBCConnection& c) { c.ConnectionStr(u"UID=" + longValue); }, u"UID=" + longValue,
         {u"", longValue, u"", u"", u"", u""}},
        // Ruling: every value is inserted in one pass, in brace form where it holds ; { or }.
        {"a value cannot add a key",
         [](ODBCConnection& c) { c.Password(u"x;DRIVER=Other"); },
         built(u"sa", u"{x;DRIVER=Other}", u"(local)", u"master", host),
         {u"", u"sa", u"x;DRIVER=Other", u"(local)", u"master", host}},
        {"braces in values are quoted, } doubled",
         [](ODBCConnection& c) {
             // Only the closing brace is doubled: a}b becomes {a}}b}, while {db becomes {{db}.
             c.UserID(u"a}b");
             c.Database(u"{db");
         },
         built(u"{a}}b}", u"", u"(local)", u"{{db}", host), {u"", u"a}b", u"", u"(local)", u"{db", host}},
        {"inserted text is not searched for later placeholders",
         [](ODBCConnection& c) {
             // If the placeholders were replaced one after another, %svr% in the user ID would
             // turn into the server's text; both values must come out as typed.
             c.UserID(u"%svr%");
             c.Server(u"%uid%%wsid%");
         },
         built(u"%svr%", u"", u"%uid%%wsid%", u"master", host),
         {u"", u"%svr%", u"", u"%uid%%wsid%", u"master", host}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each row, so no cached string or setting carries over from the row
        // before.
        auto connection = rt::make<ODBCConnection>();
        c.act(*connection);
        EXPECT_EQ(connection->ConnectionStr(), c.connectionStr);
        expectSettings(settingsOf(*connection), c.settings);
    }
}

// A key, or the ; that ends its value, beyond position 32,767 overflows the 16-bit position. The
// string is cached by then, and the keys parsed before the failing one keep their new values.
TEST(ConnectionSettings, PositionsBeyond16BitsOverflow) {
    // Long enough to push whatever follows it past the limit. After the six characters of DSN=d;
    // the key UID is at position 32,774; after DSN=d;UID= the closing ; is at 32,778.
    const rt::String padding(32767, u'x');
    // The expected settings also fix the order of parsing: DSN, UID, PWD and DATABASE come before
    // the server. In the last row DATABASE is found at 32,767, which still fits, but its value
    // starts at 32,776. By then DSN and PWD have been emptied and UID is u, while server, database
    // and WSID are still old.
    const struct {
        const char* name;
        rt::String text;
        Settings after;
    } cases[] = {
        {"UID found past 32,767", u"DSN=d;" + padding + u"UID=u", {u"d", u"old", u"old", u"old", u"old", u"old"}},
        {"the ; after UID past 32,767", u"DSN=d;UID=" + padding + u";",
         {u"d", u"old", u"old", u"old", u"old", u"old"}},
        {"DATABASE value starting past 32,767", u"UID=u;" + rt::String(32760, u'x') + u"DATABASE=z",
         {u"", u"u", u"", u"old", u"old", u"old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = rt::make<ODBCConnection>();
        // Has to come first, since assigning a string empties the settings it does not name and
        // would wipe out the lets below.
        connection->ConnectionStr(u"WSID=old");  // WorkStationID has no let of its own
        connection->UserID(u"old");
        connection->Password(u"old");
        connection->Server(u"old");
        connection->Database(u"old");
        connection->DSN(u"old");
        test::expectError([&] { connection->ConnectionStr(c.text); }, rt::errors::Overflow, u"Overflow");
        // Reading returns the cached text without parsing it again, so the overflow is not raised
        // a second time.
        EXPECT_EQ(connection->ConnectionStr(), c.text);
        expectSettings(settingsOf(*connection), c.after);
    }
}

}  // namespace
}  // namespace nuva
