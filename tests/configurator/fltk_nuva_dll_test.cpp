// Configure through NUVA.dll, which links no window library: the first Configure loads the dialog
// library beside it, and the dialog shown is the connection's, its texts taken back on Ok.
#include <gtest/gtest.h>

#include "NUVA.h"
#include "autort/ptr.hpp"
#include "autort/string.hpp"
#include "tests/automation/nuva_client.hpp"
#include "tests/configurator/fltk_fixture.h"

namespace nuva::configurator {
namespace {

class ConfigureThroughNuvaDll : public FltkDialog {
protected:
    void SetUp() override {
        test::ToolRun run = test::registerNuva();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        connection_ = rt::ComPtr<IDispatch>::attach(test::newConnection()).as<_ODBCConnection>();
        ASSERT_TRUE(connection_);
    }
    void TearDown() override {
        connection_.reset();
        CoUninitialize();
    }

    std::string get(HRESULT (_ODBCConnection::*getter)(BSTR*)) {
        rt::Bstr value;
        EXPECT_EQ((connection_.get()->*getter)(value.put()), S_OK);
        return utf8(value.str());
    }

    TempRegistry registry_;
    rt::ComPtr<_ODBCConnection> connection_;
};

TEST_F(ConfigureThroughNuvaDll, ShowsTheConnectionsSettingsAndOkTakesThem) {
    rt::Bstr server(u"srv1");
    ASSERT_EQ(connection_->put_Server(server.get()), S_OK);
    HRESULT hr = E_FAIL;
    withUser(
        [](XUser& x, Window) {
            x.type("srv2");  // the server box has the focus, its text selected
            x.key("o", /*alt=*/true);
        },
        [&] {
            hr = connection_->Configure();
            return true;
        });
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(get(&_ODBCConnection::get_Server), "srv2");
    EXPECT_EQ(get(&_ODBCConnection::get_Database), "master");
    EXPECT_EQ(get(&_ODBCConnection::get_UserID), "sa");
}

}  // namespace
}  // namespace nuva::configurator
