// ODBCConnection.Configure end to end: the dialog shows the connection's settings and gives them
// back directly, so that a cached connection string stays cached and is what connects.
#include <gtest/gtest.h>

#include <string>

#include "autort/object.hpp"
#include "connection/odbc_connection.h"
#include "tests/configurator/fltk_fixture.h"
#include "tests/support/test_env.h"

namespace nuva::configurator {
namespace {

class ConnectionConfigure : public FltkDialog {
protected:
    // ODBCConnection::Configure on this thread while the user plays on another.
    void configure(ODBCConnection& connection, const User& user) {
        withUser(user, [&connection] {
            connection.Configure();
            return true;
        });
    }

    std::string shownTexts() {
        return onDialog([] {
            frmConfigurator& f = frmConfigurator::ofThisThread();
            return utf8(f.txtServer().text() + u"|" + f.txtDataBase().text() + u"|" + f.txtUser().text() + u"|" +
                        f.txtPassword().text());
        });
    }
};

TEST_F(ConnectionConfigure, ShowsTheSettingsAndOkTakesThemWithoutClearingTheCachedString) {
    auto connection = rt::make<ODBCConnection>();
    connection->Server(u"srv1");
    connection->Password(u"secret");
    const rt::String cached = u"DSN=somewhere;UID=someone;PWD=x;SERVER=srv1;DATABASE=master";
    connection->ConnectionStr(cached);  // parsed: UserID someone, Password x
    std::string shown;
    configure(*connection, [&](XUser& x, Window) {
        shown = shownTexts();
        x.type("srv2");
        x.key("Tab");
        x.key("BackSpace");  // the database box, its text selected: emptied
        x.key("o", /*alt=*/true);
    });
    EXPECT_EQ(shown, "srv1|master|someone|x");
    EXPECT_EQ(utf8(connection->Server()), "srv2");
    EXPECT_EQ(utf8(connection->Database()), "");
    EXPECT_EQ(utf8(connection->UserID()), "someone");
    EXPECT_EQ(utf8(connection->Password()), "x");
    EXPECT_EQ(utf8(connection->DSN()), "somewhere");
    EXPECT_EQ(utf8(connection->ConnectionStr()), utf8(cached));
    // A let still empties the cache, and the next string is built from the values taken over.
    connection->Password(u"new");
    EXPECT_NE(utf8(connection->ConnectionStr()).find("UID=someone;PWD=new;Server=srv2;Database=;"), std::string::npos);
}

TEST_F(ConnectionConfigure, CancelLeavesTheSettingsAndTheCachedString) {
    auto connection = rt::make<ODBCConnection>();
    const rt::String built = connection->ConnectionStr();
    configure(*connection, [](XUser& x, Window) {
        x.type("elsewhere");
        x.key("Tab");
        x.type("otherdb");
        x.key("c", /*alt=*/true);
    });
    EXPECT_EQ(utf8(connection->Server()), "(local)");
    EXPECT_EQ(utf8(connection->Database()), "master");
    EXPECT_EQ(utf8(connection->UserID()), "sa");
    EXPECT_EQ(utf8(connection->ConnectionStr()), utf8(built));
}

// The string cached before Configure keeps being the one that connects: the dialog's server
// name would not reach the SQLite driver, and the template would name another driver.
TEST_F(ConnectionConfigure, TheCachedStringStillConnectsAfterOk) {
    test::TempDir dir;
    auto connection = rt::make<ODBCConnection>();
    connection->ConnectionStr(u"DRIVER=" + test::requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
                              rt::fromUtf8((dir.path() / "configured.db").string()));
    configure(*connection, [](XUser& x, Window) {
        x.type("no-such-server");
        x.key("Escape");
    });
    EXPECT_EQ(utf8(connection->Server()), "no-such-server");
    EXPECT_TRUE(connection->DoConnection());
    EXPECT_TRUE(connection->CloseConnection());
}

}  // namespace
}  // namespace nuva::configurator
