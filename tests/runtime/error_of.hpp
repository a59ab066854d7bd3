// The error number a call raises, 0 when it raises none.
#pragma once

#include <cstdint>

#include "autort/error.hpp"

namespace rt::test {

int32_t errorOf(auto call) {
    try {
        call();
    } catch (const rt::Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace rt::test
