/*
 * Holds the dialog's design as constant tables: the window, its elements and the status messages
 * of the edited fields. frmConfigurator reads them once while it builds itself, converting twips
 * to pixels and finding elements by name. A change of position, text or colour is therefore made
 * here, while a changed name must also be changed where the dialog looks it up.
 */
#include "configurator/layout.h"

namespace nuva::configurator {

namespace {

using enum ElementKind;

// White is both the header band's fill and the status line's text, which lies on the grey bottom
// band.
constexpr ui::Color kWhite{255, 255, 255};
constexpr ui::Color kNavy{0, 0, 128};
constexpr ui::Color kGrey{128, 128, 128};
constexpr ui::Font kWindowFont{8.25, 400};
constexpr ui::Font kTitleFont{12, 700};
constexpr ui::Font kStatusFont{8.25, 700};

// Layers: 0 the bands, 1 the rule over the header band's lower edge, 2 labels and picture.
// Text boxes and buttons lie over all of them.
constexpr Element kElements[] = {
    {.kind = Rectangle, .name = "Shape1", .left = 0, .top = 0, .width = 4575, .height = 795,
     .fillColor = kWhite, .borderColor = kWhite, .layer = 0},
    {.kind = Label, .name = "lblTitle", .left = 120, .top = 0, .width = 5355, .height = 315,
     .text = u"Connection Configurator", .font = kTitleFont, .foreColor = kNavy, .layer = 2},
    {.kind = Label, .name = "lblDescription", .left = 120, .top = 420, .width = 3675, .height = 315,
     .text = u"Select the proper connection profile to configure.", .layer = 2},
    {.kind = Picture, .name = "imgIcon", .left = 3900, .top = 120, .width = 480, .height = 480, .layer = 2},
    {.kind = Rectangle, .name = "Shape2", .left = 0, .top = 780, .width = 4575, .height = 45,
     .fillColor = kNavy, .borderColor = kNavy, .layer = 1},
    {.kind = Label, .name = "lblServer", .left = 120, .top = 900, .width = 1200, .height = 315,
     .text = u"Server", .layer = 2},
    {.kind = TextBox, .name = "txtServer", .left = 1380, .top = 900, .width = 1650, .height = 315, .tabIndex = 0},
    {.kind = Label, .name = "lblDatabase", .left = 120, .top = 1260, .width = 1200, .height = 315,
     .text = u"DataBase", .layer = 2},
    {.kind = TextBox, .name = "txtDataBase", .left = 1380, .top = 1260, .width = 1650, .height = 315, .tabIndex = 1},
    {.kind = Label, .name = "lblUser", .left = 120, .top = 1620, .width = 1200, .height = 315,
     .text = u"User", .layer = 2},
    {.kind = TextBox, .name = "txtUser", .left = 1380, .top = 1620, .width = 1650, .height = 315, .tabIndex = 2},
    {.kind = Button, .name = "cmdCancel", .left = 3300, .top = 1620, .width = 1200, .height = 330,
     .text = u"&Cancel", .tabIndex = 4},
    {.kind = Label, .name = "lblPassword", .left = 120, .top = 1980, .width = 1200, .height = 315,
     .text = u"Password", .layer = 2},
    {.kind = TextBox, .name = "txtPassword", .left = 1380, .top = 1980, .width = 1650, .height = 315, .tabIndex = 3,
     .passwordChar = u'*', .inputMethodOff = true},
    {.kind = Button, .name = "cmdClose", .left = 3300, .top = 1980, .width = 1200, .height = 330,
     .text = u"&Ok", .tabIndex = 5, .escButton = true},
    {.kind = Rectangle, .name = "Shape3", .left = 0, .top = 2400, .width = 4635, .height = 300,
     .fillColor = kGrey, .layer = 0},
    {.kind = Label, .name = "lblStatus", .left = 120, .top = 2460, .width = 4515, .height = 255,
     .text = kInitialStatus, .font = kStatusFont, .foreColor = kWhite, .layer = 2},
};

// Each name must be that of a TextBox in kElements, because the dialog looks the box up by it and
// fails to build otherwise. A text box without an entry here would get no focus or key handlers.
constexpr Field kFields[] = {
    {"txtServer", u"\"Server\" name changed"},
    {"txtDataBase", u"\"DataBase\" name changed"},
    {"txtUser", u"\"User\" name changed"},
    {"txtPassword", u"\"Password\" name changed"},
};

// At 96 dpi the client area is 305 x 179 pixels: 4575 * 96 / 1440 and 2685 * 96 / 1440. The bottom
// band ends at 2400 + 300 = 2700 twips, one pixel lower, so it fills the window down to its edge.
constexpr WindowLayout kWindow{u"Tavelin Configurator", 4575, 2685, kWindowFont};

}  // namespace

const WindowLayout& windowLayout() { return kWindow; }

// The span refers to a static array, so the pointers and names taken from it stay valid for the
// whole run.
std::span<const Element> elements() { return kElements; }

std::span<const Field> fields() { return kFields; }

}  // namespace nuva::configurator
