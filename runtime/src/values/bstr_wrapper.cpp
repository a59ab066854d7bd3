#include <new>
#include <utility>

#include "autort/string.hpp"

namespace rt {

Bstr::Bstr(StringView text) : b_(allocBstr(text)) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    if (this != &other) {
        SysFreeString(b_);
        b_ = other.detach();
    }
    return *this;
}

Bstr Bstr::attach(BSTR b) noexcept {
    Bstr r;
    r.b_ = b;
    return r;
}

BSTR* Bstr::put() noexcept {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
}

BSTR Bstr::detach() noexcept { return std::exchange(b_, nullptr); }

String Bstr::str() const { return fromBstr(b_); }

BSTR allocBstr(StringView text) {
    if (text.size() > 0x7FFFFFFFu) throw std::bad_alloc();
    BSTR b = SysAllocStringLen(text.data(), UINT(text.size()));
    if (!b) throw std::bad_alloc();
    return b;
}

namespace bstr_block {
BSTR allocUnwritten(uint32_t bytes);
void shorten(BSTR b, uint32_t bytes);
}  // namespace bstr_block

// UTF-8 never takes more UTF-16 code units than bytes: room for that many, then the string is
// cut to what the decoding wrote (the block keeps its size; only the length says less).
BSTR allocBstrFromUtf8(std::string_view text) {
    if (text.size() > 0x7FFFFFFFu) throw std::bad_alloc();
    BSTR b = bstr_block::allocUnwritten(uint32_t(text.size() * 2));
    if (!b) throw std::bad_alloc();
    const size_t units = fromUtf8(text, reinterpret_cast<char16_t*>(b));
    if (units != text.size()) bstr_block::shorten(b, uint32_t(units * 2));
    return b;
}

String fromBstr(BSTR b) { return b ? String(b, SysStringLen(b)) : String(); }

}  // namespace rt
