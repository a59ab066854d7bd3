/*
 * Brings FLTK and the X server into step, then lets a test find, photograph or hide the dialog
 * that is shown. The functions work on FLTK's first window and its global display, so they belong
 * on the thread that runs the dialog. Settling comes before a capture, because the picture is read
 * from the X window itself and shows just what has been drawn there. A Screenshot owns its pixels
 * and can be compared or saved after the dialog has gone.
 */
#include "tests/configurator/dialog_thread.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>

namespace nuva::testing {

void settleToolkit() {
    if (!fl_display) return;  // never opened
    // The round trip puts every event the server generated so far into FLTK's queue.
    XSync(fl_display, False);
    // check handles the queued events and flush draws the damage they caused. The second XSync
    // then waits until the server has carried out that drawing, so a capture afterwards sees it.
    Fl::check();
    Fl::flush();
    XSync(fl_display, False);
}

Window shownDialogWindow() {
    Fl_Window* window = Fl::first_window();
    if (!window) throw std::runtime_error("no FLTK window is shown");
    return fl_xid(window);
}

bool hideAllWindows() {
    bool any = false;
    // Hiding a window takes it off FLTK's list of shown windows, so first_window moves on to the
    // next and finally returns null.
    while (Fl_Window* window = Fl::first_window()) {
        window->hide();
        any = true;
    }
    return any;
}

Screenshot captureDialog() {
    Fl_Window* window = Fl::first_window();
    if (!window) throw std::runtime_error("no FLTK window is shown");
    Screenshot shot;
    shot.width = window->w();
    shot.height = window->h();
    XImage* image = XGetImage(fl_display, fl_xid(window), 0, 0, static_cast<unsigned>(shot.width),
                              static_cast<unsigned>(shot.height), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("XGetImage failed");
    shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // With such a visual the pixel 0x336699 gives red 0x33, green 0x66 and blue 0x99.
            const unsigned long p = XGetPixel(image, x, y);
            // A TrueColor visual of 8 bits a channel, as Xvfb's 24-bit screen has.
            shot.pixels.push_back(Rgb{static_cast<uint8_t>((p & image->red_mask) >> 16),
                                      static_cast<uint8_t>((p & image->green_mask) >> 8),
                                      static_cast<uint8_t>(p & image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return shot;
}

void Screenshot::savePng(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero and takes
    // the cleanup branch. The null tests come first because png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("cannot encode " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rgb is three bytes in red, green, blue order, which is the 8-bit RGB row layout libpng
    // expects, so rows are passed without conversion.
    for (int y = 0; y < height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pixels.data() + static_cast<size_t>(y) * width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

}  // namespace nuva::testing
