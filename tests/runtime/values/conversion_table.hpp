// Runs a table of VariantChangeType cases: source, target kind, expected HRESULT and value.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "variant_values.hpp"

namespace rt::test {

// One row of the table. src is also printed through describe() when the row's result code is
// wrong, and flags are passed on to VariantChangeType unchanged.
struct ConversionCase {
    const char* name;
    Variant src;
    VARTYPE to;
    HRESULT hr;
    Variant want;  // compared when hr is S_OK
    USHORT flags = 0;
};

inline ConversionCase ok(const char* name, Variant src, VARTYPE to, Variant want, USHORT flags = 0) {
    return ConversionCase{name, std::move(src), to, S_OK, std::move(want), flags};
}
// want stays an empty Variant because runConversions reads it only when the expected code is S_OK.
inline ConversionCase fails(const char* name, Variant src, VARTYPE to, HRESULT hr, USHORT flags = 0) {
    return ConversionCase{name, std::move(src), to, hr, Variant(), flags};
}

// Failures are reported through EXPECT, so one bad row does not keep the later rows from running.
// Each row gets a new dst, which the check after a failed call depends on: it must still be empty.
inline void runConversions(const std::vector<ConversionCase>& cases) {
    for (const ConversionCase& c : cases) {
        Variant dst;
        const HRESULT hr = VariantChangeType(&dst, &c.src, c.flags, c.to);
        EXPECT_EQ(hr, c.hr) << c.name << " (from " << describe(c.src) << ")";
        if (hr == S_OK && c.hr == S_OK) {
            EXPECT_EQ(dst.vt, c.to) << c.name;
            EXPECT_EQ(describe(dst), describe(c.want)) << c.name;
        }
        if (FAILED(hr)) {
            EXPECT_TRUE(dst.isEmpty()) << c.name << ": destination untouched";
        }
    }
}

}  // namespace rt::test
