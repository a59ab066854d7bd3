/*
 * Gives a BSTR one owner that frees it, and converts between BSTR and String, turning a failed
 * allocation into std::bad_alloc.
 */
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

// The old string is freed first, since the caller overwrites the pointer without looking at it.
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

String fromBstr(BSTR b) { return b ? String(b, SysStringLen(b)) : String(); }

}  // namespace rt
