#include "platform/narrow_text.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <locale.h>

#include "tests/support/test_env.h"

// glibc keeps the search path of a locale loaded through LOCPATH for the rest of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace nuva::platform {
namespace {

struct Case {
    const char* codeset;
    rt::String text;
    std::string narrow;     // what the text becomes
    rt::String back;        // what the narrow text reads back as
};

TEST(NarrowText, ConvertsEachCharacterWholeOrAsQuestionMark) {
    const rt::String loneHigh = rt::String(u"a") + char16_t(0xD800) + u"b";
    const rt::String loneLow = rt::String(u"a") + char16_t(0xDC00);
    const Case cases[] = {
        {"UTF-8", u"plain", "plain", u"plain"},
        {"UTF-8", u"é€", "\xC3\xA9\xE2\x82\xAC", u"é€"},
        {"UTF-8", u"\U0001D11E", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"UTF-8", loneHigh, "a?b", u"a?b"},
        {"UTF-8", loneLow, "a?", u"a?"},
        {"UTF-8", rt::String(u"a\0b", 3), std::string("a\0b", 3), rt::String(u"a\0b", 3)},
        {"ISO-8859-1", u"é", "\xE9", u"é"},
        {"ISO-8859-1", u"a€b", "a?b", u"a?b"},
        {"ISO-8859-1", u"\U0001D11E", "?", u"?"},  // one character, one "?"
        {"CP1252", u"€", "\x80", u"€"},
        // Code pages whose trail bytes or single bytes are quotes or backslashes: such a character
        // becomes "?", so that no text can grow a quote or a backslash on the way to the driver.
        {"BIG5", u"許", "?", u"?"},
        {"SHIFT_JIS", u"表", "?", u"?"},
        {"SHIFT_JIS", u"¥", "?", u"?"},
        {"ISO-8859-1", u"it's a\\b", "it's a\\b", u"it's a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + ": " + rt::toUtf8(c.text));
        const std::string narrow = toNarrow(c.text, c.codeset);
        EXPECT_EQ(narrow, c.narrow);
        EXPECT_EQ(fromNarrow(narrow, c.codeset), c.back);
        // A code page looked up once converts the same way.
        const CodePage page{std::string(c.codeset)};
        EXPECT_EQ(page.toNarrow(c.text), c.narrow);
        EXPECT_EQ(page.fromNarrow(narrow), c.back);
    }
}

// Sure to read back only where it does: a caller that keeps its own text then loses nothing.
TEST(NarrowText, TellsWhenTheNarrowTextIsSureToReadBackAsTheText) {
    const struct {
        const char* codeset;
        rt::String text;
        bool readsBack;
    } cases[] = {
        {"UTF-8", u"SELECT 'é€\U0001D11E'", true},
        {"UTF-8", u"", true},
        {"UTF-8", rt::String(u"a") + char16_t(0xD800) + u"b", false},
        {"UTF-8", rt::String(u"a") + char16_t(0xDC00), false},
        {"ISO-8859-1", u"plain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + ": " + rt::toUtf8(c.text));
        const CodePage page{std::string(c.codeset)};
        bool readsBack = !c.readsBack;
        const std::string narrow = page.toNarrow(c.text, readsBack);
        EXPECT_EQ(narrow, page.toNarrow(c.text));
        EXPECT_EQ(readsBack, c.readsBack);
        if (readsBack) {
            EXPECT_EQ(page.fromNarrow(narrow), c.text);
        }
    }
}

// A kept buffer holds the text at its start, whatever it held before, and grows for a longer one.
TEST(NarrowText, DecodesIntoAKeptBuffer) {
    for (const char* codeset : {"UTF-8", "ISO-8859-1"}) {
        SCOPED_TRACE(codeset);
        const CodePage page{std::string(codeset)};
        rt::String units;
        for (const std::string& bytes : {std::string(300, 'x'), std::string("ab\xC3"), std::string(),
                                         std::string(700, '\xE9') + "z"}) {
            const rt::String expected = fromNarrow(bytes, codeset);
            const size_t length = page.fromNarrow(bytes, units);
            ASSERT_GE(units.size(), length);
            EXPECT_EQ(units.substr(0, length), expected) << bytes.size() << " bytes";
        }
    }
}

TEST(NarrowText, BytesThatAreNoTextReadBackAsReplacementCharacters) {
    const struct {
        std::string bytes;
        rt::String text;
    } cases[] = {
        {"\xC3", u"\uFFFD"},                          // cut inside a character
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xE2\x82x", u"\uFFFDx"},                    // an ill-formed prefix is one replacement
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fromNarrow(c.bytes, "UTF-8"), c.text);
    }
    EXPECT_EQ(fromNarrow("\x81", "SHIFT_JIS"), u"\uFFFD");
}

// Long ASCII runs go in blocks: a character or a bad byte at any offset around a block's edge
// must come out in its place, both ways.
TEST(NarrowText, LongTextConvertsWithEveryCharacterInPlace) {
    enum Way { Both, ReadOnly, WriteOnly };
    const struct {
        std::string bytes;
        rt::String text;
        Way way;
    } pieces[] = {
        {"\xC3\xA9", u"é", Both},
        {"\xE2\x82\xAC", u"€", Both},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E", Both},
        {std::string(1, '\0'), rt::String(1, u'\0'), Both},
        {"\xFF", u"\uFFFD", ReadOnly},
        {"\xE2\x82", u"\uFFFD", ReadOnly},  // cut before the next ASCII byte
        {"?", rt::String(1, char16_t(0xDC00)), WriteOnly},  // a lone surrogate
    };
    for (const auto& piece : pieces) {
        for (size_t before = 0; before <= 33; ++before) {
            for (size_t after : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
                SCOPED_TRACE(piece.bytes + " after " + std::to_string(before) + " bytes, before " +
                             std::to_string(after));
                std::string bytes;
                rt::String text;
                for (size_t i = 0; i < before; ++i) {
                    bytes += char('a' + i % 26);
                    text += char16_t(u'a' + i % 26);
                }
                bytes += piece.bytes;
                text += piece.text;
                for (size_t i = 0; i < after; ++i) {
                    bytes += char('0' + i % 10);
                    text += char16_t(u'0' + i % 10);
                }
                if (piece.way != WriteOnly) {
                    EXPECT_EQ(fromNarrow(bytes, "UTF-8"), text);
                }
                if (piece.way != ReadOnly) {
                    EXPECT_EQ(toNarrow(text, "UTF-8"), bytes);
                }
            }
        }
    }
}

// The code page follows the calling thread's LC_CTYPE locale, read at each call.
class LocaleCodeset : public ::testing::Test {
protected:
    void use(const char* name) {
        locale_t next = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
        ASSERT_NE(next, static_cast<locale_t>(nullptr)) << name;
        uselocale(next);
        if (current_) freelocale(current_);
        current_ = next;
    }
    void TearDown() override {
        uselocale(LC_GLOBAL_LOCALE);
        if (current_) freelocale(current_);
    }
    locale_t current_ = nullptr;
};

TEST_F(LocaleCodeset, FollowsTheLocaleAndDefaultsToUtf8) {
    use("C");
    EXPECT_EQ(narrowCodeset(), "UTF-8");  // a process that never chose a locale
    EXPECT_EQ(toNarrow(u"é"), "\xC3\xA9");
    use("C.UTF-8");
    EXPECT_EQ(narrowCodeset(), "UTF-8");

    test::TempDir dir;
    const std::string command = "localedef -i en_US -f ISO-8859-1 '" + (dir.path() / "en_US.ISO-8859-1").string() +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "localedef (package locales) is needed";
    setenv("LOCPATH", dir.path().c_str(), 1);
    use("en_US.ISO-8859-1");
    unsetenv("LOCPATH");
    EXPECT_EQ(narrowCodeset(), "ISO-8859-1");
    EXPECT_EQ(toNarrow(u"é€"), "\xE9?");
    EXPECT_EQ(fromNarrow("\xE9"), u"é");
}

TEST(NarrowText, UntilNulCutsAtTheFirstNul) {
    const char buffer[6] = {'a', 'b', 0, 'c', 0, 0};
    EXPECT_EQ(untilNul(buffer, sizeof buffer), "ab");
    const char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(untilNul(full, sizeof full), "xyz");
}

}  // namespace
}  // namespace nuva::platform
