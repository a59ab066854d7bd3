/*
 * Checks the conversion between a GUID and its text in braces, in both directions. Writing gives
 * upper case and needs room for the terminator; reading takes either case but refuses text that
 * departs from the form, leaving the destination as it was.
 */
#include <gtest/gtest.h>

#include "autort/string.hpp"
#include "autort/types.h"

namespace {

const GUID kSample = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The first three fields are written as numbers. The eight bytes follow in order, 9A and 17 as the
// fourth group and the other six as the fifth.
const GUID kMixed = {0x6D0F1C2A, 0x3B5E, 0x4C8F, {0x9A, 0x17, 0x52, 0xE4, 0x0B, 0x7C, 0x91, 0xD3}};

TEST(GuidString, WritesTheBracedUpperCaseForm) {
    // 32 hex digits, 4 dashes and 2 braces make 38 characters, and the NUL makes 39. The returned
    // count includes the NUL.
    OLECHAR buf[39];
    ASSERT_EQ(StringFromGUID2(kMixed, buf, 39), 39);
    EXPECT_EQ(rt::String(buf), u"{6D0F1C2A-3B5E-4C8F-9A17-52E40B7C91D3}");
    EXPECT_EQ(StringFromGUID2(kMixed, buf, 38), 0);  // no room for the NUL
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 39), 39);
    EXPECT_EQ(rt::String(buf), u"{00020400-0000-0000-C000-000000000046}");
}

TEST(GuidString, ReadsWhatItWritesInAnyCase) {
    GUID g{};
    ASSERT_EQ(CLSIDFromString(u"{6d0f1c2a-3b5e-4c8f-9a17-52e40b7c91d3}", &g), S_OK);
    EXPECT_TRUE(g == kMixed);
    ASSERT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &g), S_OK);
    EXPECT_TRUE(g == kSample);
}

TEST(GuidString, RefusesMalformedText) {
    const char16_t* bad[] = {
        u"",
        u"6D0F1C2A-3B5E-4C8F-9A17-52E40B7C91D3",      // no braces
        u"{6D0F1C2A-3B5E-4C8F-9A17-52E40B7C91D3",     // no closing brace
        u"{6D0F1C2A-3B5E-4C8F-9A17-52E40B7C91D3}x",   // trailing text
        u"{6D0F1C2A-3B5E-4C8F-9A1752E40B7C91D3-}",    // dash misplaced
        u"{6D0F1C2G-3B5E-4C8F-9A17-52E40B7C91D3}",    // not hex
        u"{6D0F1C2A-3B5E-4C8F-9A17-52E40B7C91D}",     // one digit short
    };
    for (const char16_t* text : bad) {
        // Starting from a known value makes even a partial write by a refused conversion visible.
        GUID g = kSample;
        EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING) << rt::toUtf8(text);
        EXPECT_TRUE(g == kSample) << "left untouched";
    }
    GUID g{};
    // Missing text counts as malformed, while a missing destination is an invalid argument.
    EXPECT_EQ(IIDFromString(nullptr, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{6D0F1C2A-3B5E-4C8F-9A17-52E40B7C91D3}", nullptr), E_INVALIDARG);
}

}  // namespace
