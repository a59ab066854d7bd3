// The component's error numbers are 0x80040000 + n. The operations that catch everything
// (DoConnection, CloseConnection, OpenDataSet, AddColumn) raise each error again with those bits
// OR-ed into its number, keeping its source and description; numbers that carry them pass
// unchanged, so platform errors reach the client as 0x80040000 | their own number.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "autort/error.hpp"

namespace nuva {

inline constexpr int32_t kErrorBase = static_cast<int32_t>(0x80040000u);

template <class Body>
decltype(auto) withReRaiseRule(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const rt::Error& e) {
        throw rt::Error(e.number() | kErrorBase, e.description(), e.source());
    } catch (const std::bad_alloc&) {
        throw rt::Error(rt::errors::OutOfMemory | kErrorBase, rt::platformErrorText(rt::errors::OutOfMemory));
    }
}

}  // namespace nuva
