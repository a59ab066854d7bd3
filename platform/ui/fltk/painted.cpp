/*
 * Draws the passive elements of a dialog from colours, text and pixels prepared beforehand, so
 * that draw() converts nothing. Labels and pictures clip to their bounds, since a text or an icon
 * can be larger than its place. A picture decodes its icon once, at construction, and keeps the
 * image that bestImage() picks.
 */
#include "platform/ui/fltk/painted.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>

namespace nuva::ui::fltk {

Fl_Color toFltk(Color color) { return fl_rgb_color(color.red, color.green, color.blue); }

PaintedRectangle::PaintedRectangle(const RectangleSpec& spec)
    : Fl_Box(spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height),
      fill_(toFltk(spec.fill)) {
    if (spec.border) border_ = toFltk(*spec.border);
}

void PaintedRectangle::draw() {
    fl_color(fill_);
    fl_rectf(x(), y(), w(), h());
    if (border_) {
        fl_color(*border_);
        fl_rect(x(), y(), w(), h());
    }
}

PaintedLabel::PaintedLabel(const LabelSpec& spec, FltkFont font)
    : Fl_Box(spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height),
      font_(font),
      textColor_(spec.textColor ? toFltk(*spec.textColor) : FL_FOREGROUND_COLOR) {
    if (spec.background) background_ = toFltk(*spec.background);
    setText(spec.text);
}

// Keeps the text twice: as given for text(), and as UTF-8 for draw(). The constructor calls this
// too, before the label is in a window, hence the null check.
void PaintedLabel::setText(rt::StringView text) {
    text_.assign(text);
    utf8_ = rt::toUtf8(text);
    // A transparent label shows what lies under it, which must be painted again.
    if (window()) window()->redraw();
}

void PaintedLabel::draw() {
    fl_push_clip(x(), y(), w(), h());
    if (background_) {
        fl_color(*background_);
        fl_rectf(x(), y(), w(), h());
    }
    fl_font(font_.face, font_.size);
    fl_color(textColor_);
    // Words wrap inside the bounds, from the top left; no symbols, no access-key underlines.
    fl_draw(utf8_.c_str(), x(), y(), w(), h(),
            FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP, nullptr, 0);
    fl_pop_clip();
}

IconPixels::IconPixels(IconImage image) : pixels_(std::move(image)) {
    // Built from the member and not from the parameter, whose pixels have been moved away; the 4
    // is the number of bytes per pixel.
    rgb_ = std::make_unique<Fl_RGB_Image>(pixels_.rgba.data(), pixels_.width, pixels_.height, 4);
}

IconImage bestImage(std::vector<IconImage> images, int size) {
    auto score = [size](const IconImage& image) {
        // Pairs compare by size first, then by colour depth. For size 32, a 16-pixel image scores
        // (-16, 32) and two 32-pixel ones (0, 8) and (0, 32); the last wins. The list must not be
        // empty.
        return std::make_pair(-std::abs(image.width - size), image.bitsPerPixel);
    };
    auto best = std::max_element(images.begin(), images.end(),
                                 [&](const IconImage& a, const IconImage& b) { return score(a) < score(b); });
    return std::move(*best);
}

PaintedPicture::PaintedPicture(const PictureSpec& spec)
    : Fl_Box(spec.bounds.left, spec.bounds.top, spec.bounds.width, spec.bounds.height),
      icon_(bestImage(decodeIcon(spec.icon), std::min(spec.bounds.width, spec.bounds.height))) {}

void PaintedPicture::draw() {
    fl_push_clip(x(), y(), w(), h());
    // Drawn unscaled from the top left corner, so a smaller image leaves the rest of the bounds
    // untouched.
    icon_.image().draw(x(), y());
    fl_pop_clip();
}

}  // namespace nuva::ui::fltk
