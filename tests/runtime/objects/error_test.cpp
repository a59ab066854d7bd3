/*
 * Checks the runtime's error type from construction to throw. A platform number is looked up to
 * give a description, while the general constructor takes number, description and source as given.
 * The raise tests then catch what was thrown and read the same fields back.
 */
#include <gtest/gtest.h>

#include "autort/error.hpp"

namespace {

TEST(Error, PlatformTexts) {
    struct Case {
        int32_t number;
        const char16_t* text;
    } cases[] = {
        {5, u"Invalid procedure call or argument"},
        {6, u"Overflow"},
        {7, u"Out of memory"},
        {9, u"Subscript out of range"},
        {13, u"Type mismatch"},
        {457, u"This key is already associated with an element of this collection"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::platformErrorText(c.number), c.text) << c.number;
        rt::Error e = rt::Error::platform(c.number);
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.description(), c.text);
        EXPECT_TRUE(e.source().empty());
    }
    EXPECT_TRUE(rt::platformErrorText(0x80040025).empty());
    EXPECT_TRUE(rt::platformErrorText(0).empty());
}

TEST(Error, WhatIsTheUtf8Description) {
    rt::Error e(0x80040032, u"[Gerät] \u00FCber", u"NUVA");
    // The literal is split before "ber" because a hex escape takes in every hex digit that
    // follows: b and e would be read as part of \xBC.
    EXPECT_STREQ(e.what(), "[Ger\xC3\xA4t] \xC3\xBC" "ber");
    EXPECT_EQ(e.source(), u"NUVA");
}

TEST(Error, RaiseThrowsTheError) {
    try {
        rt::raise(0x80040024, u"Not connected", u"src");
        FAIL();
    } catch (const rt::Error& e) {
        // 0x80040024 is too large for a signed 32-bit int, so the literal is unsigned; the cast
        // gives both sides the same negative value.
        EXPECT_EQ(e.number(), int32_t(0x80040024));
        EXPECT_EQ(e.description(), u"Not connected");
        EXPECT_EQ(e.source(), u"src");
    }
    try {
        rt::raisePlatform(rt::errors::SubscriptOutOfRange);
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.number(), 9);
        EXPECT_STREQ(e.what(), "Subscript out of range");
    }
}

}  // namespace
