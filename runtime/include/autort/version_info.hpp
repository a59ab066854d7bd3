// The version block a server library carries in its .version section (written by
// automation_embed), read from the file without loading the library.
//
// Layout, little-endian:
//   0  u8[4]  magic "AVER"
//   4  u16    format version (1); 6 u16 zero
//   8  u16[4] file version (major, minor, build, revision)
//   16 u16[4] product version
//   24 u16    language (e.g. 0x0409); 26 u16 code page (e.g. 1200)
//   28 u32    number of string entries, then each entry: u16 key length, u16 value length (bytes),
//             the key and the value in UTF-8 (no terminators). Keys are unique and non-empty;
//             a value may be empty (OLESelfRegister).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "autort/types.h"

namespace rt {

struct VersionInfo {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    uint16_t language = 0;
    uint16_t codePage = 0;
    std::vector<std::pair<std::string, std::string>> strings;  // in file order

    const std::string* find(const std::string& key) const {
        for (const auto& [k, v] : strings)
            if (k == key) return &v;
        return nullptr;
    }
};

// Nullopt for a damaged block.
AUTORT_API std::optional<VersionInfo> parseVersionBlock(std::span<const uint8_t> block);
// The block of a library file: TYPE_E_CANTLOADLIBRARY without a .version section,
// TYPE_E_INVDATAREAD for a damaged one.
AUTORT_API HRESULT readVersionInfo(const std::string& path, VersionInfo& out);

}  // namespace rt
