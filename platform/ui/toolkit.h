// What the connection dialog needs of a window toolkit, and nothing more. The dialog is written
// against these classes only; platform/ui/fltk/ binds them to FLTK, and tests bind them to a fake.
//
// Geometry is in pixels of the window's client area. Fonts are Tahoma (or a sans face when the
// machine has no Tahoma) at a size in points of a 96-dpi screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "autort/string.hpp"

namespace nuva::ui {

struct Color {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Font {
    double points = 8.25;
    int weight = 400;  // 700 is bold
    friend bool operator==(const Font&, const Font&) = default;
};

// An icon file's bytes (the .ico format); the toolkit shows the image that suits the place best.
using IconFile = std::span<const uint8_t>;

// Painted elements are drawn in the order they are added, back to front, and always lie under the
// controls (text boxes and buttons). Colours left empty are the toolkit's own dialog colours.
struct RectangleSpec {
    Bounds bounds;
    Color fill;
    std::optional<Color> border;  // none: no border
};

struct LabelSpec {
    Bounds bounds;
    rt::String text;
    std::optional<Font> font;          // none: the window's font
    std::optional<Color> textColor;
    std::optional<Color> background;   // none: transparent
};

struct PictureSpec {
    Bounds bounds;
    IconFile icon;
};

// Controls take the focus with Tab in the order of their tab index; the first show of a window
// puts the focus on the lowest one.
struct TextBoxSpec {
    Bounds bounds;
    int tabIndex = 0;
    char16_t passwordChar = 0;   // shown for every character when set
    bool inputMethodOff = false; // no input-method composition while the box has the focus
};

struct ButtonSpec {
    Bounds bounds;
    int tabIndex = 0;
    rt::String caption;  // "&" marks the access key (Alt+letter), "&&" is a plain "&"
};

struct WindowSpec {
    rt::String title;
    int clientWidth = 0, clientHeight = 0;
    IconFile icon;
    Font font;  // of the window and of every element that names none
};

class Label {
public:
    virtual ~Label() = default;
    virtual rt::String text() const = 0;
    virtual void setText(rt::StringView text) = 0;
};

// The focus events of text boxes mark moves of the focus between the window's controls: a window
// that is hidden or loses the screen's focus keeps its focused control, and gets it back without
// events when it is shown or activated again.
struct TextBoxEvents {
    std::function<void()> focusGained;
    std::function<void()> keyPress;  // a key that produces a character, before the box sees it
    std::function<void()> focusLost;
};

class TextBox {
public:
    virtual ~TextBox() = default;
    virtual rt::String text() const = 0;
    // Puts the caret at the start, with nothing selected.
    virtual void setText(rt::StringView text) = 0;
    // Start and length in characters (UTF-16 units) of the text; the caret ends up at the end.
    virtual void setSelection(int start, int length) = 0;
    // A string of free use, kept with the box.
    virtual const rt::String& tag() const = 0;
    virtual void setTag(rt::String tag) = 0;

    TextBoxEvents events;
};

class Button {
public:
    virtual ~Button() = default;
    std::function<void()> clicked;  // by mouse, Space, its access key, or Esc for the Esc button
};

class DialogWindow {
public:
    virtual ~DialogWindow() = default;

    virtual void addRectangle(const RectangleSpec& spec) = 0;
    virtual Label& addLabel(const LabelSpec& spec) = 0;
    virtual void addPicture(const PictureSpec& spec) = 0;
    virtual TextBox& addTextBox(const TextBoxSpec& spec) = 0;
    virtual Button& addButton(const ButtonSpec& spec) = 0;
    // The button that Esc presses. No button answers Enter.
    virtual void setEscButton(Button& button) = 0;

    // Shows the window centred on the screen, modal and without an owner, and returns once it
    // has been hidden. While it waits, the calling thread's posted events keep running.
    virtual void showModal() = 0;
    virtual void hide() = 0;

    // The window's own close command (title-bar close box, window menu). Unset: hide.
    std::function<void()> closeRequested;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    // A hidden window with a fixed border and no minimize or maximize button.
    virtual std::unique_ptr<DialogWindow> createDialog(const WindowSpec& spec) = 0;
};

// The toolkit of this platform (FLTK on an X display). Opening the display is deferred to the
// first createDialog, which raises errors::CannotOpenDisplay when there is none.
Toolkit& systemToolkit();

}  // namespace nuva::ui
