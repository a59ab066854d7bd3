// The painted elements of a dialog: filled rectangles, labels and an icon picture. They take no
// events, and draw exactly their bounds (FLTK's own labels add margins).
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/fltk/fonts.h"
#include "platform/ui/ico.h"
#include "platform/ui/toolkit.h"

namespace nuva::ui::fltk {

Fl_Color toFltk(Color color);

class PaintedRectangle final : public Fl_Box {
public:
    explicit PaintedRectangle(const RectangleSpec& spec);
    void draw() override;

private:
    Fl_Color fill_;
    std::optional<Fl_Color> border_;
};

class PaintedLabel final : public Fl_Box, public Label {
public:
    PaintedLabel(const LabelSpec& spec, FltkFont font);
    rt::String text() const override { return text_; }
    void setText(rt::StringView text) override;
    void draw() override;

private:
    rt::String text_;
    std::string utf8_;
    FltkFont font_;
    Fl_Color textColor_;
    std::optional<Fl_Color> background_;
};

// An icon image as FLTK draws it; keeps the pixels that Fl_RGB_Image only points at.
class IconPixels {
public:
    explicit IconPixels(IconImage image);
    Fl_RGB_Image& image() noexcept { return *rgb_; }

private:
    IconImage pixels_;
    std::unique_ptr<Fl_RGB_Image> rgb_;
};

// The image of an icon file that fits a square of this many pixels best: the exact size, then
// the most colours.
IconImage bestImage(std::vector<IconImage> images, int size);

class PaintedPicture final : public Fl_Box {
public:
    explicit PaintedPicture(const PictureSpec& spec);
    void draw() override;

private:
    IconPixels icon_;
};

}  // namespace nuva::ui::fltk
