/*
 * Builds a dialog window from specs and runs it modally. Rectangles, labels and pictures come
 * first in the window's child list, text boxes and buttons follow in tab order; the window owns
 * them, while controls_ and buttons_ hold plain pointers. showModal() loops in Fl::wait() under
 * the display lock, and meanwhile clicks, keys and focus changes come back through run(),
 * pressByKey() and focusArrived(). An exception from a handler is parked in failure_, ends the
 * loop and is raised again by showModal(). The methods that build, show or hide the window take
 * the lock first.
 */
#include "platform/ui/fltk/dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <cctype>
#include <utility>

#include "autort/error.hpp"
#include "autort/events.hpp"
#include "platform/ui/errors.h"
#include "platform/ui/fltk/button.h"
#include "platform/ui/fltk/display.h"
#include "platform/ui/fltk/painted.h"
#include "platform/ui/fltk/text_box.h"
#include "platform/ui/ico.h"

namespace nuva::ui::fltk {

class ModalWindow final : public Fl_Double_Window {
public:
    ModalWindow(int width, int height, FltkDialog& owner) : Fl_Double_Window(width, height), owner_(owner) {}

    int handle(int event) override {
        // This check comes before the base class passes the event to the children, so a key that
        // pressByKey() takes goes no further.
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && owner_.pressByKey()) return 1;
        return Fl_Double_Window::handle(event);
    }

private:
    FltkDialog& owner_;
};

namespace {

// Widgets created here are placed into the window explicitly, never into whatever group the
// host's own FLTK code has left open.
class NoCurrentGroup {
public:
    NoCurrentGroup() : previous_(Fl_Group::current()) { Fl_Group::current(nullptr); }
    ~NoCurrentGroup() { Fl_Group::current(previous_); }
    NoCurrentGroup(const NoCurrentGroup&) = delete;
    NoCurrentGroup& operator=(const NoCurrentGroup&) = delete;

private:
    Fl_Group* previous_;
};

// For the length of a modal show: no grab held by another window, no current group, and the
// thread's posted events run whenever their queue becomes readable.
class ModalScope {
public:
    ModalScope() : grab_(Fl::grab()), queue_(rt::currentEventQueue()) {
        if (grab_) Fl::grab(nullptr);
        // A show nested in a handler of this thread shares the registration of the outer one.
        if (depth_++ == 0) Fl::add_fd(queue_->fd(), FL_READ, runPostedEvents, nullptr);
    }
    ~ModalScope() {
        if (--depth_ == 0) Fl::remove_fd(queue_->fd(), FL_READ);
        // The grab goes back to its window only while FLTK may still be called.
        if (grab_ && Display::usable()) Fl::grab(grab_);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    static void runPostedEvents(int, void*) {
        try {
            rt::ProcessPendingEvents();
        } catch (...) {
            // An event's failure is its own; the dialog goes on.
        }
    }

    NoCurrentGroup group_;
    Fl_Window* grab_;
    // Holding the queue keeps its descriptor valid until the destructor has removed the
    // registration.
    std::shared_ptr<rt::EventQueue> queue_;
    static inline thread_local int depth_ = 0;
};

// Window managers read the Motif hints for the decorations and functions a window offers:
// border, title and window menu; move and close, no resizing, no minimize, no maximize.
void setFixedDecorations(Fl_Window& window) {
    constexpr long kFunctionsAndDecorations = 1 | 2;
    constexpr long kMoveAndClose = 4 | 32;
    constexpr long kBorderTitleAndMenu = 2 | 8 | 16;
    // Xlib reads property data of format 32 as an array of long, even where long has 64 bits, so
    // the element type must stay long.
    long hints[5] = {kFunctionsAndDecorations, kMoveAndClose, kBorderTitleAndMenu, 0, 0};
    const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(&window), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

}  // namespace

FltkDialog::FltkDialog(const WindowSpec& spec) : font_(toFltk(spec.font)) {
    auto held = Display::lock();
    Display::checkUsable();
    {
        NoCurrentGroup top;
        window_.reset(new ModalWindow(spec.clientWidth, spec.clientHeight, *this));
        // The window's constructor makes it the current group; end() closes that again, so that
        // later widgets are not added to it by themselves.
        window_->end();
    }
    window_->copy_label(rt::toUtf8(spec.title).c_str());
    // Equal minimum and maximum sizes keep the window from being resized.
    window_->size_range(spec.clientWidth, spec.clientHeight, spec.clientWidth, spec.clientHeight);
    window_->callback([](Fl_Widget*, void* self) { static_cast<FltkDialog*>(self)->closeCommand(); }, this);

    if (!spec.icon.empty()) {
        std::vector<const Fl_RGB_Image*> images;
        for (IconImage& image : decodeIcon(spec.icon)) {
            icons_.push_back(std::make_unique<IconPixels>(std::move(image)));
            images.push_back(&icons_.back()->image());
        }
        window_->icons(images.data(), static_cast<int>(images.size()));
    }
}

void FltkDialog::WindowDeleter::operator()(ModalWindow* window) const noexcept {
    auto held = Display::lock();
    if (Display::usable()) delete window;  // with every element in it
}

FltkDialog::~FltkDialog() = default;

// Painted widgets fill child positions 0 to paintedCount_ - 1. FLTK draws children in order, so
// they lie below the controls, and a later one covers an earlier one.
void FltkDialog::insertPainted(std::unique_ptr<Fl_Widget> widget) {
    window_->insert(*widget, paintedCount_);
    widget.release();
    ++paintedCount_;
    window_->redraw();
}

void FltkDialog::insertControl(Control& control, std::unique_ptr<Fl_Widget> widget) {
    const auto at = std::upper_bound(controls_.begin(), controls_.end(), control.tabIndex(),
                                     [](int index, const Control* c) { return index < c->tabIndex(); });
    // With 3 painted widgets and controls of tab index 0, 1 and 2, a new control of index 1 goes
    // after its equal: at is 2, the child position 5. This is worked out before
    // controls_.insert(), which invalidates at.
    const int position = paintedCount_ + static_cast<int>(at - controls_.begin());
    controls_.insert(at, &control);
    window_->insert(*widget, position);
    widget.release();
    window_->redraw();
}

void FltkDialog::addRectangle(const RectangleSpec& spec) {
    auto held = Display::lock();
    NoCurrentGroup group;
    insertPainted(std::make_unique<PaintedRectangle>(spec));
}

Label& FltkDialog::addLabel(const LabelSpec& spec) {
    auto held = Display::lock();
    NoCurrentGroup group;
    auto label = std::make_unique<PaintedLabel>(spec, spec.font ? toFltk(*spec.font) : font_);
    Label& result = *label;
    insertPainted(std::move(label));
    return result;
}

void FltkDialog::addPicture(const PictureSpec& spec) {
    auto held = Display::lock();
    NoCurrentGroup group;
    insertPainted(std::make_unique<PaintedPicture>(spec));
}

TextBox& FltkDialog::addTextBox(const TextBoxSpec& spec) {
    auto held = Display::lock();
    NoCurrentGroup group;
    auto box = std::make_unique<FltkTextBox>(spec, font_, host());
    FltkTextBox& result = *box;
    insertControl(result, std::move(box));
    return result;
}

Button& FltkDialog::addButton(const ButtonSpec& spec) {
    auto held = Display::lock();
    NoCurrentGroup group;
    auto button = std::make_unique<FltkButton>(spec, font_, host());
    FltkButton& result = *button;
    // Making room first means that push_back() cannot fail once the window has taken the button.
    buttons_.reserve(buttons_.size() + 1);
    insertControl(result, std::move(button));
    buttons_.push_back(&result);
    return result;
}

// A button of another implementation fails the cast and one of another dialog fails the search;
// either raises the error and leaves the previous Esc button in place.
void FltkDialog::setEscButton(Button& button) {
    auto* own = dynamic_cast<FltkButton*>(&button);
    if (!own || std::find(buttons_.begin(), buttons_.end(), own) == buttons_.end())
        rt::raisePlatform(rt::errors::InvalidProcedureCall);
    escButton_ = own;
}

void FltkDialog::focusArrived(Control& control) {
    // A control that gets the focus back, as after a switch to another window, is still focused_
    // and sends no events.
    if (&control == focused_) return;
    // focused_ changes before the handlers run, so a focus move made inside one of them starts
    // from the new state. The old control hears of its loss before the new one hears of its gain.
    Control* previous = std::exchange(focused_, &control);
    if (previous) previous->focusLost();
    control.focusGained();
}

void FltkDialog::run(const std::function<void()>& handler) noexcept {
    // After one handler has failed, further ones are skipped until the next showModal() clears
    // failure_, so the first exception is the one reported.
    if (!handler || failure_) return;
    try {
        handler();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

bool FltkDialog::pressByKey() {
    const int key = Fl::event_key();
    const int state = Fl::event_state();
    if (key == FL_Escape) {
        // Esc presses the Esc button and never closes the window by itself.
        if (escButton_ && !(state & (FL_ALT | FL_CTRL | FL_META))) escButton_->press();
        return true;
    }
    // The range check keeps FLTK's codes for special keys away from tolower(). Alt+C gives 99,
    // which matches the access key of "&Close"; if two buttons share a letter, the one added first
    // is pressed.
    if ((state & FL_ALT) && !(state & (FL_CTRL | FL_META)) && key > 0 && key < 0x80) {
        const int letter = std::tolower(key);
        for (FltkButton* button : buttons_) {
            if (button->accessKey() == letter) {
                button->press();
                return true;
            }
        }
    }
    return false;
}

void FltkDialog::closeCommand() {
    // FLTK also calls the window's callback for an Esc that no widget took.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    // With a closeRequested handler the window stays open unless something hides it; without one
    // it closes at once.
    if (closeRequested)
        run(closeRequested);
    else
        window_->hide();
}

void FltkDialog::showModal() {
    auto held = Display::lock();
    Display::checkUsable();
    // The display lock is recursive and lets a handler of this thread through, so this flag is
    // what stops a second show of the same dialog.
    if (showing_) rt::raise(errors::AlreadyShown, errors::AlreadyShownText);
    showing_ = true;
    // Clears the flag on every way out, exceptions included.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{showing_};
    failure_ = nullptr;

    ModalScope scope;
    int screenX = 0, screenY = 0, screenW = 0, screenH = 0;
    Fl::screen_xywh(screenX, screenY, screenW, screenH, 0);
    // Centres the window: on a screen 1920 wide that starts at 0, a window 400 wide gets x = 760.
    window_->position(screenX + (screenW - window_->w()) / 2, screenY + (screenH - window_->h()) / 2);
    window_->set_modal();
    window_->show();
    // Has to follow show(), which creates the X window that the hints are set on.
    setFixedDecorations(*window_);

    // The first show starts at the first control; later ones give the focus back to the
    // control that had it, which sends no focus events.
    Control* target = focused_ ? focused_ : (controls_.empty() ? nullptr : controls_.front());
    if (target) target->widget().take_focus();

    waitWhileShown();
}

void FltkDialog::waitWhileShown() {
    while (window_->shown() && Display::usable() && !failure_) Fl::wait();
    // Comes before the failure check because hide() calls FLTK; a lost display is therefore
    // reported in place of a handler's exception.
    Display::checkUsable();
    if (failure_) {
        window_->hide();
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void FltkDialog::hide() {
    auto held = Display::lock();
    // Hiding makes shown() false, which ends the loop in waitWhileShown().
    if (Display::usable() && window_->shown()) window_->hide();
}

}  // namespace nuva::ui::fltk
