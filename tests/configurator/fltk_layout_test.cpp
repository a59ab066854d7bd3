// What the shown dialog looks like: a screenshot of its client area checked against the layout
// (kept as build/artifacts/configurator.png), and the window's properties as a window manager
// reads them.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <vector>

#include "tests/configurator/fltk_fixture.h"

namespace nuva::configurator {
namespace {

using testing::Rgb;
using testing::Screenshot;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kGrey{128, 128, 128};

int count(const Screenshot& shot, int x0, int y0, int x1, int y1, Rgb colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += shot.at(x, y) == colour;
    return n;
}

// Whether a block of width x height pixels of one colour lies in a region.
bool hasBlock(const Screenshot& shot, int x0, int y0, int x1, int y1, int width, int height, Rgb colour) {
    for (int y = y0; y + height <= y1; ++y)
        for (int x = x0; x + width <= x1; ++x)
            if (count(shot, x, y, x + width, y + height, colour) == width * height) return true;
    return false;
}

TEST_F(FltkDialog, ScreenshotMatchesTheLayout) {
    ConnectionSettings settings = kDefaults;
    Screenshot shot;
    configure(settings, [&](XUser& x, Window) {
        shot = onDialog([] { return testing::captureDialog(); });
        x.key("Escape");
    });
    const std::filesystem::path folder = NUVA_TEST_ARTIFACT_DIR;
    std::filesystem::create_directories(folder);
    shot.savePng((folder / "configurator.png").string());

    ASSERT_EQ(shot.width, 305);
    ASSERT_EQ(shot.height, 179);
    // The header band is white down to row 51, the navy rule covers rows 52 to 54, the dialog's
    // own background follows.
    for (int x = 0; x < 305; ++x) {
        EXPECT_EQ(shot.at(x, 51), kWhite) << "x " << x;
        for (int y = 52; y <= 54; ++y) EXPECT_EQ(shot.at(x, y), kNavy) << "x " << x << " y " << y;
        EXPECT_NE(shot.at(x, 55), kNavy) << "x " << x;
        EXPECT_NE(shot.at(x, 55), kWhite) << "x " << x;
    }
    EXPECT_EQ(count(shot, 0, 0, 8, 52, kWhite), 8 * 52) << "left of the header's texts";
    // The grey status band from row 160 to the bottom; left of the status text it is all grey.
    EXPECT_NE(shot.at(1, 159), kGrey);
    EXPECT_EQ(count(shot, 0, 160, 8, 179, kGrey), 8 * 19);
    EXPECT_EQ(count(shot, 200, 160, 305, 179, kGrey), 105 * 19) << "right of \"Ready\"";
    // The status text is white and bold: its upright strokes are two pixels wide.
    EXPECT_GT(count(shot, 8, 164, 120, 179, kWhite), 20);
    EXPECT_TRUE(hasBlock(shot, 8, 164, 120, 179, 2, 6, kWhite));
    EXPECT_EQ(count(shot, 0, 164, 8, 179, kWhite), 0) << "the status text starts at x 8";
    // The title is navy on white, from its left edge at x 8.
    EXPECT_GT(count(shot, 8, 0, 250, 21, kNavy), 20);
    EXPECT_EQ(count(shot, 0, 0, 8, 21, kNavy), 0);
    // The picture: its corners are transparent over the white band, its middle is drawn.
    EXPECT_EQ(shot.at(260, 8), kWhite);
    EXPECT_LT(count(shot, 266, 14, 286, 34, kWhite), 20 * 20 / 4);
}

// The Tahoma of fonts-wine is not in the machine's fontconfig setup; the dialog adds its folder
// for the process, so that fontconfig then finds it there.
TEST_F(FltkDialog, TheDialogsFontIsTheTahomaOfFontsWine) {
    ASSERT_TRUE(std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) << "scripts/setup installs fonts-wine";
    ConnectionSettings settings = kDefaults;
    std::string file;
    configure(settings, [&](XUser& x, Window) {
        file = onDialog([] {
            FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Tahoma:bold"));
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(nullptr, pattern, &result);
            FcChar8* path = nullptr;
            std::string found;
            if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
                found = reinterpret_cast<const char*>(path);
            if (match) FcPatternDestroy(match);
            FcPatternDestroy(pattern);
            return found;
        });
        x.key("Escape");
    });
    EXPECT_EQ(file, "/usr/share/wine/fonts/tahomabd.ttf");
}

long cardinal(const std::vector<unsigned char>& data, size_t index) {
    return reinterpret_cast<const long*>(data.data())[index];
}

std::vector<unsigned char> property(Display* display, Window window, const char* name, unsigned long& items) {
    Atom type = None;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    items = 0;
    XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                       &format, &items, &after, &data);
    std::vector<unsigned char> out;
    // Format 32 comes back as longs.
    if (data) out.assign(data, data + items * (format == 32 ? sizeof(long) : format / 8));
    if (data) XFree(data);
    return out;
}

TEST_F(FltkDialog, WindowIsATitledFixedCentredDialogWithoutOwner) {
    ConnectionSettings settings = kDefaults;
    configure(settings, [&](XUser& x, Window w) {
        Display* d = x.display();
        char* name = nullptr;
        ASSERT_TRUE(XFetchName(d, w, &name));
        EXPECT_STREQ(name, "Tavelin Configurator");
        XFree(name);

        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(d, w, &hints, &supplied));
        ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
        EXPECT_EQ(hints.min_width, 305);
        EXPECT_EQ(hints.min_height, 179);
        EXPECT_EQ(hints.max_width, 305);
        EXPECT_EQ(hints.max_height, 179);

        unsigned long items = 0;
        auto motif = property(d, w, "_MOTIF_WM_HINTS", items);
        ASSERT_EQ(items, 5u);
        constexpr long kAll = 1, kResize = 2, kMinimize = 8, kMaximize = 16, kClose = 32;
        const long functions = cardinal(motif, 1), decorations = cardinal(motif, 2);
        EXPECT_EQ(functions & (kAll | kResize | kMinimize | kMaximize), 0);
        EXPECT_NE(functions & kClose, 0);
        constexpr long kDecorAll = 1, kDecorMinimize = 32, kDecorMaximize = 64, kDecorTitle = 8;
        EXPECT_EQ(decorations & (kDecorAll | kDecorMinimize | kDecorMaximize), 0);
        EXPECT_NE(decorations & kDecorTitle, 0);

        // The icon's images as width, height, pixels... : a 16 x 16 and a 32 x 32 one.
        auto icon = property(d, w, "_NET_WM_ICON", items);
        std::vector<long> sizes;
        for (size_t at = 0; at + 2 <= items; at += 2 + static_cast<size_t>(cardinal(icon, at) * cardinal(icon, at + 1)))
            sizes.push_back(cardinal(icon, at));
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16), sizes.end());
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), 32), sizes.end());

        Window owner = None;
        EXPECT_FALSE(XGetTransientForHint(d, w, &owner) && owner != None);

        int left = 0, top = 0;
        x.originOf(w, left, top);
        EXPECT_EQ(left, (DisplayWidth(d, DefaultScreen(d)) - 305) / 2);
        EXPECT_EQ(top, (DisplayHeight(d, DefaultScreen(d)) - 179) / 2);
        x.key("Escape");
    });
}

}  // namespace
}  // namespace nuva::configurator
