// The version block a library carries in its .version section; the layout is documented with
// its reader in autort/version_info.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "autort/version_info.hpp"

namespace idlc {

// The writer's view is the reader's: one description of the block's fields.
using VersionBlock = rt::VersionInfo;

std::vector<uint8_t> encodeVersionBlock(const VersionBlock& block);
// "1.0.0.710" (missing trailing parts are 0); throws std::invalid_argument.
std::array<uint16_t, 4> parseVersionQuad(const std::string& text);
// Decimal or 0x hex, at most 0xFFFF; throws std::invalid_argument.
uint16_t parseNumber16(const std::string& text);

}  // namespace idlc
