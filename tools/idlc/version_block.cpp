/*
 * Turns version data into the bytes of a version block, and text into the 16-bit numbers such a
 * block holds. The encoder checks each string entry just before writing it and throws on a bad
 * one, so a caller gets a complete block or none. The quad parser splits at the dots and leaves
 * empty parts and the range check to parseNumber16.
 */
#include "version_block.hpp"

#include <stdexcept>

namespace idlc {

namespace {
// Low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
void u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(std::vector<uint8_t>& out, uint32_t v) {
    u16(out, static_cast<uint16_t>(v));
    u16(out, static_cast<uint16_t>(v >> 16));
}
}  // namespace

std::vector<uint8_t> encodeVersionBlock(const VersionBlock& block) {
    std::vector<uint8_t> out = {'A', 'V', 'E', 'R'};
    u16(out, 1);
    u16(out, 0);
    for (uint16_t v : block.fileVersion) u16(out, v);
    for (uint16_t v : block.productVersion) u16(out, v);
    u16(out, block.language);
    u16(out, block.codePage);
    u32(out, static_cast<uint32_t>(block.strings.size()));
    for (size_t i = 0; i < block.strings.size(); ++i) {
        const auto& [key, value] = block.strings[i];
        if (key.empty() || key.size() > 0xFFFF || value.size() > 0xFFFF)
            throw std::invalid_argument("version string " + key + " is empty or too long");
        // Compares with the earlier entries alone, which is enough to meet any duplicate key.
        for (size_t j = 0; j < i; ++j)
            if (block.strings[j].first == key) throw std::invalid_argument("version string " + key + " given twice");
        u16(out, static_cast<uint16_t>(key.size()));
        u16(out, static_cast<uint16_t>(value.size()));
        out.insert(out.end(), key.begin(), key.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

uint16_t parseNumber16(const std::string& text) {
    size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // 12x fails because stoul used 2 of its 3 characters. Empty text needs its own test, as used
    // and size are then both 0.
    if (used != text.size() || text.empty() || text[0] == '-' || v > 0xFFFF)
        throw std::invalid_argument("expected a number up to 0xFFFF, found '" + text + "'");
    return static_cast<uint16_t>(v);
}

std::array<uint16_t, 4> parseVersionQuad(const std::string& text) {
    std::array<uint16_t, 4> parts{};
    size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        size_t dot = text.find('.', start);
        std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("expected a version like 1.0.0.710, found '" + text + "'");
        parts[k] = parseNumber16(piece);
        // Parts not given keep their 0: 1.2 gives 1, 2, 0, 0. A dot after the fourth part ends the
        // loop and throws.
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
    throw std::invalid_argument("a version has at most four parts: '" + text + "'");
}

}  // namespace idlc
