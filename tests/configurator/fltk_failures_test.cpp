// Failures of the display and of the caller: each is an error raised from Configure, and the
// process goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "autort/error.hpp"
#include "platform/ui/errors.h"
#include "tests/configurator/fltk_fixture.h"
#include "tests/support/test_env.h"

namespace nuva::configurator {
namespace {

struct NoDisplay {
    std::string name;
    const char* display;  // null: unset
};

// Test names and failure messages show the case by its name.
void PrintTo(const NoDisplay& c, std::ostream* out) { *out << c.name; }

const NoDisplay kNoDisplays[] = {
    {"Unset", nullptr},
    {"NoServerOnThatDisplay", ":4999"},
    {"TcpConnectionRefused", "127.0.0.1:4999"},
};

class FltkNoDisplay : public FltkDialog, public ::testing::WithParamInterface<NoDisplay> {};

TEST_P(FltkNoDisplay, RaisesCannotOpenDisplayAndALaterCallTriesAgain) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test environment exports DISPLAY";
    nuva::test::SavedEnv display("DISPLAY");
    display.set(GetParam().display);
    ConnectionSettings settings = kDefaults;
    try {
        Configure(settings);
        FAIL() << "Configure returned without a display";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), static_cast<int32_t>(0x80040200));
        EXPECT_EQ(utf8(e.description()), "Cannot open display");
    }
    EXPECT_TRUE(settings == kDefaults);

    display.restore();
    EXPECT_TRUE(configure(settings, [](XUser& x, Window) {
        x.type("later");
        x.key("Escape");
    }));
    EXPECT_EQ(utf8(settings.Server), "later");
}

INSTANTIATE_TEST_SUITE_P(Configurator, FltkNoDisplay, ::testing::ValuesIn(kNoDisplays),
                         [](const ::testing::TestParamInfo<NoDisplay>& info) { return info.param.name; });

// The X server drops the dialog's connection while it is shown (as when the server goes away):
// Xlib's fatal I/O error ends the show with an error instead of the process.
TEST_F(FltkDialog, LosingTheDisplayDuringTheShowRaisesAndTheProcessGoesOn) {
    ConnectionSettings settings = kDefaults;
    std::atomic<bool> killed{false};
    std::thread user([&] {
        try {
            XUser x;
            const Window window = onDialog([] { return testing::shownDialogWindow(); });
            XKillClient(x.display(), window);
            x.sync();
        } catch (...) {
            ADD_FAILURE() << "the user could not reach the dialog";
        }
        killed = true;
    });
    try {
        Configure(settings);
        ADD_FAILURE() << "Configure returned after the display was lost";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), static_cast<int32_t>(0x80040201));
        EXPECT_EQ(utf8(e.description()), "Connection to the display lost");
    }
    while (!killed) {
        rt::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    user.join();
    EXPECT_TRUE(settings == kDefaults);
    // FLTK cannot start over on a dead connection: later calls say so instead of crashing.
    try {
        Configure(settings);
        ADD_FAILURE() << "Configure returned on a lost display";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), static_cast<int32_t>(0x80040201));
    }
}

// A host event that runs inside the show and calls Configure again gets an error, and the shown
// dialog keeps its texts.
TEST_F(FltkDialog, ConfigureFromAnEventDuringTheShowRaisesAlreadyShown) {
    ConnectionSettings settings = kDefaults;
    int32_t nested = 0;
    std::string nestedText;
    EXPECT_TRUE(configure(settings, [&](XUser& x, Window) {
        std::tie(nested, nestedText) = onDialog([] {
            ConnectionSettings other;
            try {
                Configure(other);
                return std::pair<int32_t, std::string>(0, "");
            } catch (const rt::Error& e) {
                return std::pair<int32_t, std::string>(e.number(), utf8(e.description()));
            }
        });
        x.key("Escape");
    }));
    EXPECT_EQ(nested, 400);
    EXPECT_EQ(nestedText, "Form already displayed; can't show modally");
    EXPECT_TRUE(settings == kDefaults) << utf8(settings.Server) << "|" << utf8(settings.Database);
}

// Between shows the dialog is hidden, not closed: the status line and the focus stay.
TEST_F(FltkDialog, ASecondConfigureKeepsTheStatusAndTheFocus) {
    ConnectionSettings settings = kDefaults;
    EXPECT_FALSE(configure(settings, [](XUser& x, Window) {
        x.type("x");
        x.key("Tab");
        x.key("c", /*alt=*/true);
    }));
    EXPECT_EQ(status(), "\"Server\" name changed");
    std::string shownStatus;
    EXPECT_TRUE(configure(settings, [&](XUser& x, Window) {
        shownStatus = onDialog([this] { return status(); });
        // The focus is still in txtDataBase, the caret at the start of its new text.
        x.type("Z");
        x.key("o", /*alt=*/true);
    }));
    EXPECT_EQ(shownStatus, "\"Server\" name changed");
    EXPECT_EQ(utf8(settings.Database), "Zmaster");
    EXPECT_EQ(utf8(settings.Server), "(local)");
}

}  // namespace
}  // namespace nuva::configurator
