/*
 * Turns the bytes of an icon file into RGBA images. The directory is walked entry by entry, and
 * each entry's byte range goes to a decoder that checks the bitmap header, slices out palette,
 * colour rows and mask, and converts pixel by pixel. The slices pass through one range check that
 * raises the invalid-picture error, which lets the pixel loops use raw pointers. One bad image
 * refuses the whole file.
 */
#include "platform/ui/ico.h"

#include "autort/error.hpp"
#include "platform/ui/errors.h"

namespace nuva::ui {

namespace {

[[noreturn]] void invalid() {
    rt::raise(errors::InvalidPicture, errors::InvalidPictureText);
}

// A bounds-checked little-endian view of a byte range.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t size() const noexcept { return bytes_.size(); }

    // Compares the length with what remains after the offset instead of adding the two, since a
    // sum of large values could wrap around and pass.
    std::span<const uint8_t> sub(uint64_t offset, uint64_t length) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset) invalid();
        return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }
    uint8_t u8(uint64_t at) const { return sub(at, 1)[0]; }
    uint16_t u16(uint64_t at) const {
        auto b = sub(at, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t u32(uint64_t at) const {
        auto b = sub(at, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t i32(uint64_t at) const { return static_cast<int32_t>(u32(at)); }

private:
    std::span<const uint8_t> bytes_;
};

// Bytes in a row padded to whole 32-bit words: 33 pixels of 1 bit give 64 / 32 * 4 = 8 bytes.
constexpr uint64_t rowStride(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

IconImage decodeImage(const Reader& image, int entryWidth, int entryHeight) {
    constexpr uint32_t kInfoHeaderSize = 40;
    const uint32_t headerSize = image.u32(0);
    if (headerSize < kInfoHeaderSize) invalid();  // also refuses PNG images ("\x89PNG")
    const int32_t width = image.i32(4);
    const int32_t doubleHeight = image.i32(8);
    const uint16_t planes = image.u16(12);
    const uint16_t bits = image.u16(14);
    const uint32_t compression = image.u32(16);
    const uint32_t colorsUsed = image.u32(32);

    // The height covers the colour bitmap and the mask below it.
    if (width != entryWidth || doubleHeight != 2 * entryHeight) invalid();
    if (planes != 1 || compression != 0) invalid();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) invalid();

    uint64_t paletteSize = 0;
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        if (colorsUsed > most) invalid();
        // Zero stands for the full table, 16 colours at 4 bits.
        paletteSize = colorsUsed ? colorsUsed : most;
    }
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(entryHeight);
    // Palette, colours and mask follow the header in this order. Slicing them all here proves the
    // data is present before the output is allocated; the directory limits each side to 256, so
    // these products stay small.
    const auto palette = image.sub(headerSize, paletteSize * 4);
    const uint64_t colorStride = rowStride(w, bits);
    const uint64_t maskStride = rowStride(w, 1);
    const auto colors = image.sub(headerSize + paletteSize * 4, colorStride * h);
    const auto mask = image.sub(headerSize + paletteSize * 4 + colorStride * h, maskStride * h);

    IconImage out;
    out.width = width;
    out.height = entryHeight;
    out.bitsPerPixel = bits;
    out.rgba.resize(w * h * 4);
    // A single nonzero alpha byte makes the whole 32-bit image use its own alpha and ignore the
    // mask.
    bool anyAlpha = false;
    for (uint64_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up.
        const uint8_t* row = colors.data() + (h - 1 - y) * colorStride;
        const uint8_t* maskRow = mask.data() + (h - 1 - y) * maskStride;
        for (uint64_t x = 0; x < w; ++x) {
            uint8_t* px = out.rgba.data() + (y * w + x) * 4;
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            if (bits <= 8) {
                const uint64_t bitPos = x * bits;
                // At 4 bits, x = 3 starts at bit 12, so byte 1 is shifted by 0 and its low half is
                // the index.
                const unsigned index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
                // A palette may hold fewer colours than the bit depth can address.
                if (index >= paletteSize) invalid();
                const uint8_t* quad = palette.data() + index * 4;  // blue, green, red, unused
                px[0] = quad[2];
                px[1] = quad[1];
                px[2] = quad[0];
                px[3] = transparent ? 0 : 255;
            } else {
                const uint8_t* bgr = row + x * (bits / 8);
                px[0] = bgr[2];
                px[1] = bgr[1];
                px[2] = bgr[0];
                px[3] = bits == 32 ? bgr[3] : (transparent ? 0 : 255);
                anyAlpha = anyAlpha || (bits == 32 && bgr[3] != 0);
            }
        }
    }
    // Old 32-bit images leave the alpha bytes at zero and rely on the mask.
    if (bits == 32 && !anyAlpha) {
        for (uint64_t y = 0; y < h; ++y) {
            const uint8_t* maskRow = mask.data() + (h - 1 - y) * maskStride;
            for (uint64_t x = 0; x < w; ++x)
                out.rgba[(y * w + x) * 4 + 3] = ((maskRow[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        }
    }
    return out;
}

}  // namespace

std::vector<IconImage> decodeIcon(std::span<const uint8_t> file) {
    const Reader reader(file);
    constexpr uint16_t kIconType = 1;
    if (reader.u16(0) != 0 || reader.u16(2) != kIconType) invalid();
    const uint16_t count = reader.u16(4);
    if (count == 0) invalid();

    std::vector<IconImage> images;
    images.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        // Entries of 16 bytes follow a 6-byte header, so entry 2 starts at 38.
        const uint64_t entry = 6 + 16ull * i;
        // A size byte cannot hold 256, so 0 stands for it.
        const int width = reader.u8(entry) ? reader.u8(entry) : 256;
        const int height = reader.u8(entry + 1) ? reader.u8(entry + 1) : 256;
        const uint32_t length = reader.u32(entry + 8);
        const uint32_t offset = reader.u32(entry + 12);
        // The image gets a reader of its own range, so its offsets count from its header and
        // cannot reach beyond the entry's length.
        images.push_back(decodeImage(Reader(reader.sub(offset, length)), width, height));
    }
    return images;
}

}  // namespace nuva::ui
