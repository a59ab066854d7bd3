/*
 * Decodes the little-endian version block in an ELF file's .version section into a VersionInfo: a
 * fixed 32-byte header, then count key and value strings, each pair preceded by its two 16-bit
 * lengths.
 */
#include "autort/version_info.hpp"

#include <cstring>
#include <new>

#include "autort/typelib_image.hpp"
#include "typelib/format/check.hpp"

namespace rt {

std::optional<VersionInfo> parseVersionBlock(std::span<const uint8_t> b) {
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
    // The size test comes first because the reads after it depend on it.
    if (b.size() < 32 || std::memcmp(b.data(), "AVER", 4) != 0 || u16(4) != 1) return std::nullopt;
    VersionInfo v;
    for (int k = 0; k < 4; ++k) {
        v.fileVersion[k] = u16(8 + 2 * k);
        v.productVersion[k] = u16(16 + 2 * k);
    }
    v.language = u16(24);
    v.codePage = u16(26);
    uint32_t count = u16(28) | (static_cast<uint32_t>(u16(30)) << 16);
    size_t at = 32;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes b.size(), so the subtraction cannot wrap; a count larger than the data
        // can hold ends here.
        if (b.size() - at < 4) return std::nullopt;
        size_t keyLen = u16(at), valueLen = u16(at + 2);
        at += 4;
        if (keyLen == 0 || b.size() - at < keyLen + valueLen) return std::nullopt;
        std::string key(reinterpret_cast<const char*>(b.data() + at), keyLen);
        std::string value(reinterpret_cast<const char*>(b.data() + at + keyLen), valueLen);
        at += keyLen + valueLen;
        // A key that is already stored rejects the whole block, not just the pair.
        if (!tlb::isValidUtf8(key) || !tlb::isValidUtf8(value) || v.find(key)) return std::nullopt;
        v.strings.emplace_back(std::move(key), std::move(value));
    }
    return v;
}

HRESULT readVersionInfo(const std::string& path, VersionInfo& out) {
    try {
        tlb::ReadError err{};
        auto block = tlb::readElfSection(path, ".version", &err);
        if (!block) return err.hr;
        auto info = parseVersionBlock(*block);
        if (!info) return TYPE_E_INVDATAREAD;
        // out changes only on success.
        out = std::move(*info);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rt
