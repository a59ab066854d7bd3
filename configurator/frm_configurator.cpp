/*
 * Builds the connection dialog from the layout table and runs it modally. The constructor creates
 * the window, and build() fills it, keeps pointers to the elements used later and attaches the
 * handlers. While the dialog is up, the text box handlers update the status line; both buttons and
 * the close box go through close(), which records the answer and hides the window so that
 * showModal() can return.
 */
#include "configurator/frm_configurator.h"

#include <algorithm>
#include <map>
#include <vector>

#include "autort/error.hpp"

#include "configurator/icons.h"
#include "configurator/layout.h"
#include "platform/ui/errors.h"

namespace nuva::configurator {

namespace {

// Tag of a text box that has had a key press since it last lost the focus.
constexpr std::u16string_view kEdited = u"*";

ui::Bounds boundsOf(const Element& element) {
    return {pixels(element.left), pixels(element.top), pixels(element.width), pixels(element.height)};
}

bool isControl(const Element& element) {
    return element.kind == ElementKind::TextBox || element.kind == ElementKind::Button;
}

}  // namespace

frmConfigurator::frmConfigurator(ui::Toolkit& toolkit) {
    const WindowLayout& layout = windowLayout();
    window_ = toolkit.createDialog({.title = rt::String(layout.title),
                                    .clientWidth = pixels(layout.clientWidth),
                                    .clientHeight = pixels(layout.clientHeight),
                                    .icon = windowIcon(),
                                    .font = layout.font});
    build();
}

frmConfigurator& frmConfigurator::ofThisThread() {
    // One instance per thread, destroyed when the thread ends, so the reference must not outlive
    // or leave it. If construction throws, instance stays null and the next call tries again.
    thread_local std::unique_ptr<frmConfigurator> instance;
    if (!instance) instance = std::make_unique<frmConfigurator>(ui::systemToolkit());
    return *instance;
}

void frmConfigurator::build() {
    // Painted elements go in back to front; the controls lie over them in any case.
    std::vector<const Element*> order;
    for (const Element& element : elements()) order.push_back(&element);
    // false sorts before true, so painted elements precede controls, each group by layer. The
    // stable sort keeps the table's order among equals: Shape1 and Shape3 (layer 0), Shape2 (1),
    // then the labels and the picture (2), then the text boxes and buttons.
    std::stable_sort(order.begin(), order.end(), [](const Element* a, const Element* b) {
        return std::pair(isControl(*a), a->layer) < std::pair(isControl(*b), b->layer);
    });

    std::map<std::string_view, ui::TextBox*> boxes;
    std::map<std::string_view, ui::Label*> labels;
    std::map<std::string_view, ui::Button*> buttons;
    for (const Element* element : order) {
        const ui::Bounds bounds = boundsOf(*element);
        switch (element->kind) {
            case ElementKind::Rectangle:
                window_->addRectangle({.bounds = bounds,
                                       .fill = element->fillColor.value_or(ui::Color{}),
                                       .border = element->borderColor});
                break;
            case ElementKind::Label:
                labels[element->name] = &window_->addLabel({.bounds = bounds,
                                                            .text = rt::String(element->text),
                                                            .font = element->font,
                                                            .textColor = element->foreColor,
                                                            .background = element->fillColor});
                break;
            case ElementKind::Picture:
                window_->addPicture({.bounds = bounds, .icon = pictureIcon()});
                break;
            case ElementKind::TextBox:
                boxes[element->name] = &window_->addTextBox({.bounds = bounds,
                                                             .tabIndex = element->tabIndex,
                                                             .passwordChar = element->passwordChar,
                                                             .inputMethodOff = element->inputMethodOff});
                break;
            case ElementKind::Button: {
                ui::Button& button = window_->addButton(
                    {.bounds = bounds, .tabIndex = element->tabIndex, .caption = rt::String(element->text)});
                buttons[element->name] = &button;
                if (element->escButton) window_->setEscButton(button);
                break;
            }
        }
    }

    // The names must match the layout table exactly: at() throws std::out_of_range for a missing
    // one, so a renamed element makes construction fail instead of leaving a null pointer.
    txtServer_ = boxes.at("txtServer");
    txtDataBase_ = boxes.at("txtDataBase");
    txtUser_ = boxes.at("txtUser");
    txtPassword_ = boxes.at("txtPassword");
    lblStatus_ = labels.at("lblStatus");
    cmdCancel_ = buttons.at("cmdCancel");
    cmdClose_ = buttons.at("cmdClose");

    for (const Field& field : fields()) wireTextBox(*boxes.at(field.textBox), field.statusMessage);
    cmdClose_->clicked = [this] { close(VARIANT_TRUE); };
    cmdCancel_->clicked = [this] { close(VARIANT_FALSE); };
    // The dialog has no handling of its own for the close box; it counts as Cancel.
    window_->closeRequested = [this] { close(VARIANT_FALSE); };
}

// The handlers keep this, the box and the message view beyond this call. That holds because the
// dialog cannot be copied or moved and the messages are literals in the layout's static table.
void frmConfigurator::wireTextBox(ui::TextBox& box, std::u16string_view statusMessage) {
    // Selects the whole text, so that typing replaces it.
    box.events.focusGained = [&box] { box.setSelection(0, static_cast<int>(box.text().size())); };
    box.events.keyPress = [&box] { box.setTag(rt::String(kEdited)); };
    // Leaving a box reports a change if a key was pressed in it, whether or not the text differs;
    // tabbing through leaves the status line alone. Clearing the tag makes the next visit start
    // afresh.
    box.events.focusLost = [this, &box, statusMessage] {
        if (box.tag() == kEdited) lblStatus_->setText(statusMessage);
        box.setTag({});
    };
}

void frmConfigurator::close(VARIANT_BOOL accepted) {
    // Set before hiding, since hiding ends the modal loop and Configure then reads bAccepted().
    bAccepted_ = accepted;
    window_->hide();
}

void frmConfigurator::showModal() {
    if (shown_) rt::raise(ui::errors::AlreadyShown, ui::errors::AlreadyShownText);
    shown_ = true;
    // Resets shown_ even when the window's showModal throws; otherwise every later show on this
    // thread would raise AlreadyShown.
    struct Hidden {
        bool& shown;
        ~Hidden() { shown = false; }
    } hidden{shown_};
    window_->showModal();
}

}  // namespace nuva::configurator
