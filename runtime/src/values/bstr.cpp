#include <cstdlib>
#include <cstring>

#include "autort/bstr.h"

// A BSTR block: uint32_t byte length, the bytes, then NUL bytes so that a full 16-bit NUL
// follows the last character even when the byte length is odd.
namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kTerminator = 3;

char* blockOf(BSTR b) { return reinterpret_cast<char*>(b) - kPrefix; }

BSTR allocBytes(const void* data, uint32_t bytes) {
    auto* block = static_cast<char*>(std::malloc(kPrefix + size_t(bytes) + kTerminator));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    char* chars = block + kPrefix;
    if (data)
        std::memcpy(chars, data, bytes);
    else
        std::memset(chars, 0, bytes);
    std::memset(chars + bytes, 0, kTerminator);
    return reinterpret_cast<BSTR>(chars);
}

}  // namespace

namespace rt::bstr_block {

// A BSTR of `bytes` whose characters are left for the caller to write; null without memory.
BSTR allocUnwritten(uint32_t bytes) {
    auto* block = static_cast<char*>(std::malloc(kPrefix + size_t(bytes) + kTerminator));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    std::memset(block + kPrefix + bytes, 0, kTerminator);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

// Shortens b, in place, to its first `bytes` bytes.
void shorten(BSTR b, uint32_t bytes) {
    char* block = blockOf(b);
    std::memcpy(block, &bytes, kPrefix);
    std::memset(block + kPrefix + bytes, 0, kTerminator);
}

}  // namespace rt::bstr_block

namespace {

size_t lengthOf(const OLECHAR* psz) {
    size_t n = 0;
    while (psz[n]) ++n;
    return n;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    size_t n = lengthOf(psz);
    if (n > 0x7FFFFFFFu) return nullptr;
    return allocBytes(psz, uint32_t(n * 2));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > 0x7FFFFFFFu) return nullptr;
    return allocBytes(strIn, ui * 2);
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) {
    if (len > 0xFFFFFFF0u) return nullptr;
    return allocBytes(psz, len);
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return 0;
    // Allocate before freeing: psz may point into the old string.
    BSTR fresh = psz ? SysAllocString(psz) : allocBytes(nullptr, 0);
    if (!fresh) return 0;
    SysFreeString(*pbstr);
    *pbstr = fresh;
    return 1;
}

// psz may point into the old string, and len may reach beyond its end: the characters that the
// old string holds from psz on are copied, the rest of the new string is zeroed.
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr || len > 0x7FFFFFFFu) return 0;
    const BSTR old = *pbstr;
    const size_t oldChars = SysStringLen(old);
    const size_t want = size_t(len) * 2;
    size_t copied = want;
    if (old && psz >= old && psz <= old + oldChars) {
        const size_t available = SysStringByteLen(old) - size_t(psz - old) * 2;
        copied = want < available ? want : available;
    }
    BSTR fresh = allocBytes(nullptr, uint32_t(want));
    if (!fresh) return 0;
    if (psz) std::memcpy(fresh, psz, copied);
    SysFreeString(old);
    *pbstr = fresh;
    return 1;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString) std::free(blockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, blockOf(bstr), kPrefix);
    return bytes;
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / 2; }

}
