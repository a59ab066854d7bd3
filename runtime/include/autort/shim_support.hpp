// The server side of errors across the boundary: the one place where a C++ exception becomes an
// HRESULT plus the thread's error info. Every generated vtable entry ends in hresultFromException.
#pragma once

#include <cstdint>

#include "autort/errorinfo.h"
#include "autort/string.hpp"

namespace rt {

// The HRESULT an error number travels as: a platform number n below 0x10000 as 0x800A0000 | n, a
// number with the high bit set as it is. Numbers that would read as success (0, or 0x10000 and
// above without the high bit) become failures too: 0 as E_FAIL, the others with the high bit set.
AUTORT_API HRESULT hresultFromNumber(int32_t number) noexcept;

// Replaces the thread's error info with a new object carrying iid, source and description (no
// help file, no help context). Returns E_OUTOFMEMORY, leaving the thread without error info,
// when the object cannot be made.
AUTORT_API HRESULT setErrorInfo(const IID& iid, StringView source, StringView description) noexcept;

// Call only inside a catch block. rt::Error: its number as the HRESULT, its source (defaultSource
// when it has none) and description (the platform's text for a platform number raised without
// one) as error info for iid. std::bad_alloc: E_OUTOFMEMORY. Any
// other std::exception: E_FAIL with its what() as description; anything else: E_UNEXPECTED.
AUTORT_API HRESULT hresultFromException(const IID& iid, StringView defaultSource) noexcept;

// ISupportErrorInfo for a class that raises errors on the listed interfaces: list it among the
// interfaces of rt::Implements.
template <class... Ifaces>
struct SupportErrorInfoFor : ISupportErrorInfo {
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return ((riid == iidOf<Ifaces>()) || ...) ? S_OK : S_FALSE;
    }
};

template <class... Ifaces>
struct InterfaceTraits<SupportErrorInfoFor<Ifaces...>> {
    static const IID& iid() noexcept { return IID_ISupportErrorInfo; }
};

}  // namespace rt
