// The dialog's rules (markers, status messages, buttons, the state kept between shows) and
// Configure's fill and take-over, with a headless toolkit playing the user.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "autort/string.hpp"
#include "configurator/configure.h"
#include "tests/configurator/fake_toolkit.h"

namespace nuva::configurator {
namespace {

using testing::FakeDialog;
using Script = FakeDialog::Script;

// Turns a list of actions into one script for one show. The list is captured by value because the
// script runs later, inside Configure, when the temporaries that built it are gone; the actions
// run in list order.
Script steps(std::vector<std::function<void(FakeDialog&)>> actions) {
    return [actions](FakeDialog& dialog) {
        for (const auto& action : actions) action(dialog);
    };
}
// The six focus stops form a ring, so the count depends on the start: tab(5) from txtServer ends
// on cmdClose, while tab(5) from txtDataBase passes cmdClose and comes round to txtServer.
auto tab(int times = 1) {
    return [times](FakeDialog& d) {
        for (int i = 0; i < times; ++i) d.tab();
    };
}
// Control characters go through here as keys too: u"\b" is Backspace and u"\r" is Enter, and both
// mark the box although Enter leaves its text alone.
auto type(std::u16string keys) { return [keys](FakeDialog& d) { d.type(keys); }; }
// Changes the text without a key press, which is how a case gets an edited box that carries no
// marker.
auto paste(std::u16string text) { return [text](FakeDialog& d) { d.paste(text); }; }
auto click(std::u16string caption) { return [caption](FakeDialog& d) { d.click(caption); }; }
auto esc() { return [](FakeDialog& d) { d.pressEsc(); }; }
auto closeBox() { return [](FakeDialog& d) { d.closeBox(); }; }

// These strings must stay above kCases: objects in one source file are initialised in order of
// definition, and the table copies them while it is being built.
const std::u16string kOk = u"&Ok";
const std::u16string kCancel = u"&Cancel";
const std::u16string kReady = u"Ready";
const std::u16string kServerChanged = u"\"Server\" name changed";
const std::u16string kDataBaseChanged = u"\"DataBase\" name changed";
const std::u16string kUserChanged = u"\"User\" name changed";
const std::u16string kPasswordChanged = u"\"Password\" name changed";

// Both the input of each case and the base of its expected result. The designated initialisers
// have to follow the member order of ConnectionSettings.
const ConnectionSettings kDefaults{.UserID = u"sa", .Password = u"", .Server = u"(local)", .Database = u"master"};

// Takes the settings by value, so kDefaults stays untouched and calls can be nested: setting
// Server to "srv" and then Database to "db" gives sa, an empty password, srv, db.
ConnectionSettings with(ConnectionSettings s, std::u16string ConnectionSettings::*field, std::u16string value) {
    s.*field = std::move(value);
    return s;
}

struct Case {
    // Also becomes part of the GoogleTest test name, so it has to be unique in the table and made
    // of letters, digits or underscores.
    std::string name;
    std::vector<Script> shows;  // one Configure each, on the same dialog
    bool accepted;              // what the last Configure returned
    // The settings after the last show, including what an earlier accepted show took over: in
    // TheCloseBoxCountsAsCancel the first show stores "x", and the cancelled second one leaves it
    // there.
    ConnectionSettings after;
    std::u16string status;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The focus starts in txtServer; Tab goes txtServer, txtDataBase, txtUser, txtPassword,
// cmdCancel, cmdClose. Typing into a box just focused replaces its whole text.
const Case kCases[] = {
    {"TabThroughWithoutTypingWritesNoMessage", {steps({tab(5), click(kOk)})}, true, kDefaults, kReady},
    {"OneKeyThenLeavingWritesThatBoxsMessage", {steps({type(u"x"), tab(), click(kCancel)})}, false, kDefaults,
     kServerChanged},
    {"TwoBoxesEditedShowTheLastBoxLeft",
     {steps({type(u"srv"), tab(), type(u"db"), tab(), click(kOk)})}, true,
     with(with(kDefaults, &ConnectionSettings::Server, u"srv"), &ConnectionSettings::Database, u"db"),
     kDataBaseChanged},
    {"TheLastBoxLeftWinsNotTheFirstEdited",
     {steps({tab(), type(u"db"), tab(5), type(u"srv"), tab(), click(kCancel)})}, false, kDefaults, kServerChanged},
    {"OkWhileAnEditedBoxHasTheFocusWritesItsMessageFirst",
     {steps({tab(2), type(u"bob"), click(kOk)})}, true, with(kDefaults, &ConnectionSettings::UserID, u"bob"),
     kUserChanged},
    {"BackspaceInAnEmptyBoxMarksIt", {steps({tab(3), type(u"\b"), tab(), click(kCancel)})}, false, kDefaults,
     kPasswordChanged},
    {"EnterMarksTheBoxAndChangesNothing", {steps({tab(), type(u"\r"), tab(), click(kOk)})}, true, kDefaults,
     kDataBaseChanged},
    {"AChangeWithoutAKeyPressMarksNothing", {steps({paste(u"pasted"), tab(), click(kOk)})}, true,
     with(kDefaults, &ConnectionSettings::Server, u"pasted"), kReady},
    {"ASecondShowKeepsTheLastStatusMessage",
     {steps({type(u"x"), tab(), click(kCancel)}), steps({tab(), click(kOk)})}, true, kDefaults, kServerChanged},
    {"AMarkerLeftSetWhenHiddenWritesOnTheNextFocusLoss",
     {steps({type(u"x"), esc()}), steps({tab(), click(kCancel)})}, false,
     with(kDefaults, &ConnectionSettings::Server, u"x"), kServerChanged},
    {"CancelLeavesTheFourSettings",
     {steps({type(u"s"), tab(), type(u"d"), tab(), type(u"u"), tab(), type(u"p"), tab(), click(kCancel)})}, false,
     kDefaults, kPasswordChanged},
    {"OkTakesAllFourTextsEmptyOnesIncluded",
     {steps({type(u"\b"), tab(), type(u"\b"), tab(), type(u"\b"), tab(), type(u"pw"), click(kOk)})}, true,
     ConnectionSettings{.UserID = u"", .Password = u"pw", .Server = u"", .Database = u""}, kPasswordChanged},
    // Esc presses OK without moving the focus: the password box keeps its marker.
    {"EscTakesAllFourTextsLikeOk",
     {steps({type(u"s2"), tab(), type(u"d2"), tab(), type(u"u2"), tab(), type(u"p2"), esc()})}, true,
     ConnectionSettings{.UserID = u"u2", .Password = u"p2", .Server = u"s2", .Database = u"d2"}, kUserChanged},
    {"TheCloseBoxCountsAsCancel", {steps({type(u"x"), esc()}), steps({type(u"y"), closeBox()})}, false,
     with(kDefaults, &ConnectionSettings::Server, u"x"), kReady},
};

// Holds no state: each case builds its own toolkit and form, so markers, focus and status cannot
// leak from one case to the next.
class HandlerRules : public ::testing::TestWithParam<Case> {};

TEST_P(HandlerRules, Apply) {
    const Case& c = GetParam();
    testing::FakeToolkit toolkit;
    // Declared after the toolkit so that it is destroyed first, and before toolkit.last is read
    // for the dialog that belongs to it.
    frmConfigurator form(toolkit);
    FakeDialog& dialog = *toolkit.last;
    EXPECT_EQ(rt::toUtf8(form.lblStatus().text()), "Ready");
    for (const Script& show : c.shows) dialog.scripts.push_back(show);

    // One object goes through all shows of the case, so a later Configure starts from what the
    // earlier one left.
    ConnectionSettings settings = kDefaults;
    bool accepted = false;
    // Each pass overwrites the result, so the value of the last show is what gets compared.
    for (size_t i = 0; i < c.shows.size(); ++i) accepted = Configure(settings, form);

    EXPECT_EQ(accepted, c.accepted);
    // VARIANT_TRUE is -1, not 1, so the flag is compared with the named constants and not with a
    // bool.
    EXPECT_EQ(form.bAccepted(), c.accepted ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(rt::toUtf8(settings.Server), rt::toUtf8(c.after.Server));
    EXPECT_EQ(rt::toUtf8(settings.Database), rt::toUtf8(c.after.Database));
    EXPECT_EQ(rt::toUtf8(settings.UserID), rt::toUtf8(c.after.UserID));
    EXPECT_EQ(rt::toUtf8(settings.Password), rt::toUtf8(c.after.Password));
    EXPECT_EQ(rt::toUtf8(form.lblStatus().text()), rt::toUtf8(c.status));
}

INSTANTIATE_TEST_SUITE_P(Configurator, HandlerRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Configure fills the boxes from the settings it is given, not from an earlier show.
TEST(Configure, EachShowRefillsTheBoxesFromTheSettings) {
    testing::FakeToolkit toolkit;
    frmConfigurator form(toolkit);
    toolkit.last->scripts.push_back(steps({type(u"first"), click(kOk)}));
    std::u16string seen;
    // Written out instead of using steps because it reads the form while it is shown. Capturing by
    // reference works since the script runs inside the second Configure below, while the locals
    // are alive.
    toolkit.last->scripts.push_back([&](FakeDialog& d) {
        seen = form.txtServer().text() + u"|" + form.txtDataBase().text() + u"|" + form.txtUser().text() + u"|" +
               form.txtPassword().text();
        d.click(kCancel);
    });
    ConnectionSettings first = kDefaults;
    ASSERT_TRUE(Configure(first, form));
    // Four different values, none of them a default or the "first" typed earlier, so a stale or
    // swapped box would show up in the joined text.
    ConnectionSettings second{.UserID = u"u", .Password = u"p", .Server = u"s", .Database = u"d"};
    EXPECT_FALSE(Configure(second, form));
    // The text is joined in box order, server, database, user, password, which differs from the
    // order of the initialisers above.
    EXPECT_EQ(rt::toUtf8(seen), "s|d|u|p");
}

}  // namespace
}  // namespace nuva::configurator
