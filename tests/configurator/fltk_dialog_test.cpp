// The real dialog on FLTK and the X display of the test environment, driven end to end through
// Configure by synthetic keyboard and mouse input (XTEST), from a second thread that plays the
// user while this thread sits in the modal show.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

#include "tests/configurator/fltk_fixture.h"

namespace nuva::configurator {
namespace {

struct MainPath {
    std::string name;
    std::function<void(XUser&, Window)> user;
    bool accepted;
    ConnectionSettings after;
    std::string status;
};

// Test names and failure messages show the case by its name.
void PrintTo(const MainPath& c, std::ostream* out) { *out << c.name; }

const MainPath kMainPaths[] = {
    {"TypeTabTypeAndClickOk",
     [](XUser& x, Window w) {
         x.type("srv");
         x.key("Tab");
         x.type("db");
         clickOk(x, w);
     },
     true, {.UserID = u"sa", .Password = u"", .Server = u"srv", .Database = u"db"}, "\"DataBase\" name changed"},
    {"TabThroughWithoutTypingAndEsc",
     [](XUser& x, Window) {
         for (int i = 0; i < 5; ++i) x.key("Tab");
         x.key("Escape");
     },
     true, kDefaults, "Ready"},
    {"AltCCancelsAfterAnEdit",
     [](XUser& x, Window) {
         x.type("x");
         x.key("Tab");
         x.key("c", /*alt=*/true);
     },
     false, kDefaults, "\"Server\" name changed"},
    // Alt+O presses OK without moving the focus: the edited box writes no message.
    {"AltOTakesTheTextsWithoutMovingTheFocus",
     [](XUser& x, Window) {
         x.key("Tab");
         x.key("Tab");
         x.type("Bob");
         x.key("o", /*alt=*/true);
     },
     true, {.UserID = u"Bob", .Password = u"", .Server = u"(local)", .Database = u"master"}, "Ready"},
    {"BackspaceEmptiesASelectedBoxAndEscKeepsTheEmptyText",
     [](XUser& x, Window) {
         x.key("BackSpace");
         x.key("Escape");
     },
     true, {.UserID = u"sa", .Password = u"", .Server = u"", .Database = u"master"}, "Ready"},
    {"BackspaceInTheEmptyPasswordBoxMarksIt",
     [](XUser& x, Window) {
         for (int i = 0; i < 3; ++i) x.key("Tab");
         x.key("BackSpace");
         x.key("Tab");
         x.key("c", /*alt=*/true);
     },
     false, kDefaults, "\"Password\" name changed"},
    // Delete edits the text but produces no character, so it marks nothing.
    {"DeleteChangesTheTextAndMarksNothing",
     [](XUser& x, Window) {
         x.key("Delete");
         x.key("Tab");
         x.key("o", /*alt=*/true);
     },
     true, {.UserID = u"sa", .Password = u"", .Server = u"", .Database = u"master"}, "Ready"},
    // Enter marks the box and presses no button: the dialog stays up for the click on Cancel.
    {"EnterPressesNoButton",
     [](XUser& x, Window w) {
         x.key("Return");
         clickCancel(x, w);
     },
     false, kDefaults, "\"Server\" name changed"},
    {"ClickOkWhileAnEditedBoxHasTheFocus",
     [](XUser& x, Window w) {
         x.key("Tab");
         x.key("Tab");
         x.key("Tab");
         x.type("pw");
         clickOk(x, w);
     },
     true, {.UserID = u"sa", .Password = u"pw", .Server = u"(local)", .Database = u"master"},
     "\"Password\" name changed"},
    {"TheCloseBoxCancels",
     [](XUser& x, Window w) {
         x.type("gone");
         closeBox(x, w);
     },
     false, kDefaults, "Ready"},
};

class FltkMainPaths : public FltkDialog, public ::testing::WithParamInterface<MainPath> {};

TEST_P(FltkMainPaths, EndToEnd) {
    const MainPath& path = GetParam();
    ConnectionSettings settings = kDefaults;
    const bool accepted = configure(settings, path.user);
    EXPECT_EQ(accepted, path.accepted);
    EXPECT_EQ(utf8(settings.Server), utf8(path.after.Server));
    EXPECT_EQ(utf8(settings.Database), utf8(path.after.Database));
    EXPECT_EQ(utf8(settings.UserID), utf8(path.after.UserID));
    EXPECT_EQ(utf8(settings.Password), utf8(path.after.Password));
    EXPECT_EQ(status(), path.status);
}

INSTANTIATE_TEST_SUITE_P(Configurator, FltkMainPaths, ::testing::ValuesIn(kMainPaths),
                         [](const ::testing::TestParamInfo<MainPath>& info) { return info.param.name; });

// The dark pixels of a text box's inside, cropped to their bounding box: what the box shows.
testing::Screenshot inkOf(const testing::Screenshot& shot, int left, int top) {
    int x0 = kBoxWidth, y0 = kBoxHeight, x1 = -1, y1 = -1;
    auto dark = [&](int x, int y) {
        const testing::Rgb p = shot.at(left + x, top + y);
        return p.red + p.green + p.blue < 3 * 160;
    };
    // Inside the frame only.
    for (int y = 3; y < kBoxHeight - 3; ++y)
        for (int x = 3; x < kBoxWidth - 3; ++x)
            if (dark(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    testing::Screenshot ink;
    if (x1 < 0) return ink;
    ink.width = x1 - x0 + 1;
    ink.height = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) ink.pixels.push_back(dark(x, y) ? testing::Rgb{} : testing::Rgb{255, 255, 255});
    return ink;
}

TEST_F(FltkDialog, PasswordBoxShowsOneStarPerCharacterAndPasswordGetsTheText) {
    ConnectionSettings settings = kDefaults;
    testing::Screenshot shot;
    const bool accepted = configure(settings, [&](XUser& x, Window) {
        // The same number of stars typed into the user box, which shows text as it is.
        x.key("Tab");
        x.key("Tab");
        x.type("*****");
        x.key("Tab");
        x.type("Pa55w");
        x.key("Tab");  // the focus leaves: no caret, no selection in either box
        shot = onDialog([] { return testing::captureDialog(); });
        x.key("o", /*alt=*/true);
    });
    ASSERT_TRUE(accepted);
    EXPECT_EQ(utf8(settings.Password), "Pa55w");
    EXPECT_EQ(utf8(settings.UserID), "*****");
    const testing::Screenshot stars = inkOf(shot, kBoxLeft, kUserTop);
    const testing::Screenshot masked = inkOf(shot, kBoxLeft, kPasswordTop);
    ASSERT_GT(stars.width, 0);
    EXPECT_EQ(masked.width, stars.width);
    EXPECT_EQ(masked.height, stars.height);
    EXPECT_TRUE(masked.pixels == stars.pixels) << "the password box does not show five stars";
}

// One dialog per thread: another thread's first Configure starts from "Ready" and txtServer,
// and this thread's dialog keeps its own state meanwhile.
TEST_F(FltkDialog, EachThreadHasADialogOfItsOwn) {
    ConnectionSettings settings = kDefaults;
    EXPECT_FALSE(configure(settings, [](XUser& x, Window) {
        x.key("Tab");
        x.type("x");
        x.key("Tab");
        x.key("c", /*alt=*/true);
    }));
    ASSERT_EQ(status(), "\"DataBase\" name changed");

    std::string otherShown, otherAfter;
    ConnectionSettings other = kDefaults;
    bool otherAccepted = false;
    std::thread thread([&] {
        otherAccepted = withUser(
            [&](XUser& x, Window) {
                otherShown = onDialog([this] { return status(); });
                x.type("there");
                x.key("Escape");
            },
            [&] { return Configure(other); });
        otherAfter = status();
    });
    thread.join();
    EXPECT_EQ(otherShown, "Ready");
    EXPECT_TRUE(otherAccepted);
    EXPECT_EQ(utf8(other.Server), "there");
    EXPECT_EQ(otherAfter, "Ready");
    EXPECT_EQ(status(), "\"DataBase\" name changed");
}

}  // namespace
}  // namespace nuva::configurator
