// A small decoder of icon files (.ico): uncompressed BMP images of 1, 4, 8, 24 or 32 bits per
// pixel with their AND masks. Every offset and size is checked against the file; anything else
// (a truncated file, PNG images, an inconsistent header) is refused as an invalid picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nuva::ui {

struct IconImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<uint8_t> rgba;  // top row first, 4 bytes a pixel, straight alpha
};

// The images in file order. Raises errors::InvalidPicture for a malformed file.
std::vector<IconImage> decodeIcon(std::span<const uint8_t> file);

}  // namespace nuva::ui
