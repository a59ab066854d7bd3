// The dialog's icon files (their exact formats) and the decoder that shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "autort/error.hpp"
#include "configurator/icons.h"
#include "platform/ui/ico.h"

namespace nuva {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(ui::IconFile file) { return Bytes(file.begin(), file.end()); }

// Writes the low byte first, since ICO fields are little-endian: 200 becomes 0xC8, 0x00. Neither
// this nor put32 checks bounds, so the caller must keep `at` inside the buffer.
void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to uint32_t before the shift, because a value of 0x80 or more shifted
// left by 24 does not fit an int.
uint32_t get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(DialogIcons, WindowIconHasFourImagesIn16And256Colours) {
    const Bytes file = bytesOf(configurator::windowIcon());
    // 6 bytes of header and 4 entries of 16 make 70; the images take 296 + 1384 + 744 + 2216 =
    // 4640 more.
    EXPECT_EQ(file.size(), 4710u);
    const auto images = ui::decodeIcon(file);
    std::set<std::pair<int, int>> formats;
    for (const auto& image : images) {
        EXPECT_EQ(image.width, image.height);
        formats.insert({image.width, image.bitsPerPixel});
    }
    // The set of formats merges equal pairs, so the count is needed as well to rule out a
    // duplicate image.
    EXPECT_EQ(images.size(), 4u);
    EXPECT_EQ(formats, (std::set<std::pair<int, int>>{{16, 4}, {16, 8}, {32, 4}, {32, 8}}));
    // The directory's colour counts: 16 for the 16-colour images, 0 (meaning 256 or more) else.
    for (size_t i = 0; i < 4; ++i) {
        // Entries are 16 bytes each after the 6-byte header. Within an entry, byte 2 is the colour
        // count and byte 6 the low byte of the bit count.
        const uint8_t bits = file[6 + 16 * i + 6];
        EXPECT_EQ(file[6 + 16 * i + 2], bits == 4 ? 16 : 0);
    }
}

TEST(DialogIcons, PictureIsOne32By32ImageIn256Colours) {
    const Bytes file = bytesOf(configurator::pictureIcon());
    EXPECT_EQ(file.size(), 2238u);
    const auto images = ui::decodeIcon(file);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 32);
    EXPECT_EQ(images[0].height, 32);
    EXPECT_EQ(images[0].bitsPerPixel, 8);
    // Transparent corner, drawn middle.
    EXPECT_EQ(images[0].rgba[3], 0);
    // Four bytes per pixel, alpha last: row 16, column 16 is pixel 528, so its alpha is at 2115.
    EXPECT_EQ(images[0].rgba[(16 * 32 + 16) * 4 + 3], 255);
}

// Both failures are non-fatal, so a loop over many files reports each bad one by its label. An
// exception of another type is not caught here and fails the calling test.
void expectInvalid(const Bytes& file, const std::string& what) {
    try {
        ui::decodeIcon(file);
        ADD_FAILURE() << what << ": decoded";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), 481) << what;
    }
}

TEST(IconDecoder, RefusesEveryTruncationOfAValidFile) {
    const Bytes file = bytesOf(configurator::windowIcon());
    // Stops one short of the full size, as the whole file is valid; length 0 hands the decoder an
    // empty buffer.
    for (size_t length = 0; length < file.size(); ++length)
        expectInvalid(Bytes(file.begin(), file.begin() + static_cast<long>(length)), "length " + std::to_string(length));
}

TEST(IconDecoder, RefusesInconsistentFiles) {
    const Bytes good = bytesOf(configurator::pictureIcon());
    constexpr size_t kEntry = 6, kImage = 22;  // one directory entry, then the image
    struct Corruption {
        std::string name;
        // A plain function pointer suffices because the lambdas capture nothing; kEntry and kImage
        // are constants, which need no capture.
        void (*apply)(Bytes&);
    };
    // Each value breaks one rule of a 2238-byte file. 200 entries would need 6 + 3200 bytes.
    // Offset 22 plus length 0xFFFFFFF0 is 6 in 32-bit arithmetic, which would pass a careless end
    // check. 0xFFFFFFE0 is -32 as a signed width. A 32-row image must state height 64, as the mask
    // rows are counted too.
    const Corruption corruptions[] = {
        {"cursor type", [](Bytes& b) { put16(b, 2, 2); }},
        {"no images", [](Bytes& b) { put16(b, 4, 0); }},
        {"more entries than the file holds", [](Bytes& b) { put16(b, 4, 200); }},
        {"image beyond the end", [](Bytes& b) { put32(b, kEntry + 12, 4000); }},
        {"length that wraps around", [](Bytes& b) { put32(b, kEntry + 8, 0xFFFFFFF0u); }},
        {"PNG image", [](Bytes& b) { std::memcpy(b.data() + kImage, "\x89PNG", 4); }},
        {"width unlike the directory's", [](Bytes& b) { put32(b, kImage + 4, 16); }},
        {"height not doubled for the mask", [](Bytes& b) { put32(b, kImage + 8, 32); }},
        {"negative width", [](Bytes& b) { put32(b, kImage + 4, 0xFFFFFFE0u); }},
        {"compressed", [](Bytes& b) { put32(b, kImage + 16, 1); }},
        {"odd bit count", [](Bytes& b) { put16(b, kImage + 14, 5); }},
        {"more colours than the bits allow", [](Bytes& b) { put32(b, kImage + 32, 300); }},
        // Two palette entries, while the pixels use more: the palette then also runs short of
        // the data, so either check may refuse it.
        {"pixel beyond the palette", [](Bytes& b) { put32(b, kImage + 32, 2); }},
    };
    for (const auto& c : corruptions) {
        // A fresh copy for each case, so that corruptions do not add up and hide which one was
        // refused.
        Bytes file = good;
        c.apply(file);
        expectInvalid(file, c.name);
    }
    EXPECT_EQ(get32(good, kEntry + 8), 2216u);  // the fixture is what the offsets above assume
}

// A 2 x 2 one-bit image: rows are stored bottom-up, set mask bits are transparent.
TEST(IconDecoder, DecodesRowsBottomUpWithTheMask) {
    // Header, directory entry, bitmap header, two palette entries of 4 bytes, two colour rows and
    // two mask rows: 86 bytes. Each row holds 2 bits but is padded to 4 bytes.
    Bytes file(6 + 16 + 40 + 8 + 8 + 8, 0);
    put16(file, 2, 1);
    put16(file, 4, 1);
    file[6] = 2;
    file[7] = 2;
    put16(file, 6 + 4, 1);
    put16(file, 6 + 6, 1);
    // The image's length, 40 + 8 + 8 + 8, and then its offset, 6 + 16.
    put32(file, 6 + 8, 64);
    put32(file, 6 + 12, 22);
    put32(file, 22, 40);
    put32(file, 26, 2);
    // Twice the real height of 2, since the colour and mask rows are counted together.
    put32(file, 30, 4);
    put16(file, 34, 1);
    put16(file, 36, 1);
    const size_t palette = 62;
    // Palette bytes are stored blue, green, red, so 0x30, 0x20, 0x10 must come out as red 16,
    // green 32, blue 48.
    file[palette + 0] = 0x30, file[palette + 1] = 0x20, file[palette + 2] = 0x10;  // 0: (16, 32, 48)
    file[palette + 4] = 0xFF, file[palette + 5] = 0xFF, file[palette + 6] = 0xFF;  // 1: white
    const size_t colours = palette + 8;
    // The highest bit is the leftmost pixel.
    file[colours + 0] = 0b0100'0000;  // bottom row: 0, 1
    file[colours + 4] = 0b1000'0000;  // top row: 1, 0
    const size_t mask = colours + 8;
    file[mask + 0] = 0b0000'0000;
    file[mask + 4] = 0b0100'0000;  // top row, right pixel transparent
    const auto images = ui::decodeIcon(file);
    ASSERT_EQ(images.size(), 1u);
    // The masked pixel keeps its palette colour and only its alpha becomes 0.
    const std::vector<uint8_t> expected = {
        255, 255, 255, 255, 16, 32, 48, 0,    // top: white, (transparent)
        16,  32,  48,  255, 255, 255, 255, 255,  // bottom: dark, white
    };
    EXPECT_EQ(images[0].rgba, expected);
}

}  // namespace
}  // namespace nuva
