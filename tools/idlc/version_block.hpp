// The version block a library carries in its .version section; the layout is documented with
// its reader in autort/version_info.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace idlc {

struct VersionBlock {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    uint16_t language = 0;
    uint16_t codePage = 0;
    std::vector<std::pair<std::string, std::string>> strings;  // in the order given
};

std::vector<uint8_t> encodeVersionBlock(const VersionBlock& block);
// "1.0.0.710" (missing trailing parts are 0); throws std::invalid_argument.
std::array<uint16_t, 4> parseVersionQuad(const std::string& text);
// Decimal or 0x hex, at most 0xFFFF; throws std::invalid_argument.
uint16_t parseNumber16(const std::string& text);

}  // namespace idlc
