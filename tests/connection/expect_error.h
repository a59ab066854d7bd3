#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "autort/error.hpp"
#include "autort/string.hpp"

namespace nuva::test {

// Runs f and checks that it raised exactly this error, with the default (empty) source.
inline void expectError(const std::function<void()>& f, uint32_t number, rt::StringView description) {
    try {
        f();
        ADD_FAILURE() << "no error raised; expected 0x" << std::hex << number;
    } catch (const rt::Error& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.number()), number) << std::hex << "0x" << uint32_t(e.number());
        EXPECT_EQ(rt::toUtf8(e.description()), rt::toUtf8(description));
        EXPECT_TRUE(e.source().empty());
    }
}

}  // namespace nuva::test
