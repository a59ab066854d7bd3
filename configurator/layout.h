// frmConfigurator's layout as data: the window and every element, in twips (1/1440 inch), in the
// order of the form's design; and the four edited fields with their status messages.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/ui/toolkit.h"

namespace nuva::configurator {

enum class ElementKind { Rectangle, Label, Picture, TextBox, Button };

struct Element {
    ElementKind kind;
    std::string_view name;
    int left = 0, top = 0, width = 0, height = 0;  // twips
    std::u16string_view text = {};                 // label text, button caption
    std::optional<ui::Font> font = {};             // none: the window's font
    std::optional<ui::Color> foreColor = {};       // label text; none: the dialog colour
    std::optional<ui::Color> fillColor = {};       // rectangle fill, label background; none: transparent
    std::optional<ui::Color> borderColor = {};     // rectangle border; none: no border
    int layer = 0;      // painting order of painted elements, back to front
    int tabIndex = -1;  // controls only
    char16_t passwordChar = 0;
    bool inputMethodOff = false;
    bool escButton = false;  // the button that Esc presses
};

struct WindowLayout {
    std::u16string_view title;
    int clientWidth = 0, clientHeight = 0;  // twips
    ui::Font font;
};

// One text box of the dialog and the status line's message when it was edited.
struct Field {
    std::string_view textBox;
    std::u16string_view statusMessage;
};

const WindowLayout& windowLayout();
std::span<const Element> elements();
std::span<const Field> fields();

inline constexpr std::u16string_view kInitialStatus = u"Ready";

// Twips to pixels of a 96-dpi screen.
constexpr int pixels(int twips) { return (twips * 96 + 720) / 1440; }

}  // namespace nuva::configurator
