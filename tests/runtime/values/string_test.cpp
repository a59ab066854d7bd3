/*
 * Checks the conversion between UTF-8 and UTF-16 and the case mapping of rt::String. Malformed
 * input is never an error here: the tables fix how many U+FFFD each bad sequence turns into, in
 * both directions. Upper-casing works on single UTF-16 units, and the comparison without case is
 * tested with the same kinds of letters.
 */
#include <gtest/gtest.h>

#include "autort/string.hpp"

namespace {

using rt::String;

TEST(Utf8, RoundTripsEveryPlane) {
    const String text = u"a\u00E9\u20AC\U0001F600z";  // 1, 2, 3 and 4 byte forms
    const std::string utf8 = rt::toUtf8(text);
    EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(rt::fromUtf8(utf8), text);
    // The units are a, é, €, two for the emoji, and z.
    EXPECT_EQ(rt::fromUtf8(utf8).size(), 6u);  // the emoji is a surrogate pair
}

TEST(Utf8, IllFormedInputBecomesReplacementCharacters) {
    // A sequence cut short gives one U+FFFD for the part that was valid so far, as for E2 82.
    // Where the second byte is not allowed after the first, as in E0 80 AF, each byte is replaced
    // by itself, which gives three.
    struct Case {
        const char* name;
        std::string in;
        String out;
    } cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"truncated then ascii", "\xE2\x82z", u"\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
        {"embedded NUL kept", std::string("a\0b", 3), String(u"a\0b", 3)},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::fromUtf8(c.in), c.out) << c.name;
}

TEST(Utf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(rt::toUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(rt::toUtf8(String(1, char16_t(0xDC00)) + u"x"), "\xEF\xBF\xBDx");
    // The letter after the lone high surrogate is no low surrogate, so it must be kept and not
    // swallowed as the second half of a pair.
    const char16_t highThenLetter[] = {0xD83D, u'a', 0};
    // The literal is split because a is a hex digit and would otherwise be read as part of \xBD.
    EXPECT_EQ(rt::toUtf8(highThenLetter), "\xEF\xBF\xBD" "a");
}

TEST(CaseMapping, UpperCaseOfEachScript) {
    struct Case {
        char16_t lower, upper;
    } cases[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'1', u'1'}, {u'{', u'{'},
        {u'\u00E0', u'\u00C0'},  // à
        {u'\u00FE', u'\u00DE'},  // þ
        {u'\u00F7', u'\u00F7'},  // ÷ is no letter
        {u'\u00FF', u'\u0178'},  // ÿ -> Ÿ, outside Latin-1
        {u'\u00B5', u'\u039C'},  // micro sign -> Greek capital mu
        {u'\u00DF', u'\u00DF'},  // ß has no single-character upper case
        {u'\u0101', u'\u0100'},  // Latin Extended-A pairs
        {u'\u0100', u'\u0100'},
        {u'\u017E', u'\u017D'},
        {u'\u0131', u'I'},       // dotless i: locale-independent
        {u'\u017F', u'S'},       // long s
        {u'\u01C6', u'\u01C4'},  // dž -> DŽ
        {u'\u0180', u'\u0243'},  // Latin Extended-B
        {u'\u03B1', u'\u0391'},  // Greek alpha
        {u'\u03C2', u'\u03A3'},  // final sigma
        {u'\u03AC', u'\u0386'},  // ά
        {u'\u0430', u'\u0410'},  // Cyrillic а
        {u'\u044F', u'\u042F'},  // я
        {u'\u0451', u'\u0401'},  // ё
        {u'\u0461', u'\u0460'},  // Cyrillic extended pair
        {u'\u1E01', u'\u1E00'},  // Latin Extended Additional
        {u'\uFF41', u'\uFF21'},  // fullwidth a
        {char16_t(0xD801), char16_t(0xD801)},  // surrogates are left alone
    };
    // Compared as int so that a failure prints numbers and not characters.
    for (const Case& c : cases)
        EXPECT_EQ(int(rt::toUpper(c.lower)), int(c.upper)) << std::hex << int(c.lower);
    // The length stays the same, since ß is left as it is and not turned into SS.
    EXPECT_EQ(rt::toUpper(u"Straße ÿ"), u"STRAßE Ÿ");
}

TEST(CaseMapping, EqualsNoCase) {
    EXPECT_TRUE(rt::equalsNoCase(u"Column_Name", u"COLUMN_name"));
    EXPECT_TRUE(rt::equalsNoCase(u"\u0430\u0431\u0432", u"\u0410\u0411\u0412"));
    EXPECT_TRUE(rt::equalsNoCase(u"", u""));
    EXPECT_FALSE(rt::equalsNoCase(u"abc", u"abd"));
    EXPECT_FALSE(rt::equalsNoCase(u"abc", u"abcd"));
    // Only case is ignored; an accent still makes a different letter.
    EXPECT_FALSE(rt::equalsNoCase(u"a", u"\u00E0"));
}

}  // namespace
