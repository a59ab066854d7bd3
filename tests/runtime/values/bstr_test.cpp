/*
 * Checks BSTR memory at the level of bytes: the length stored in front of the text, the wide NUL
 * behind it, and what allocation, reallocation and freeing do with null, odd or oversized input.
 * The later tests cover the owning wrapper, decoding UTF-8 into a BSTR and the task allocator.
 * Strings are released by hand throughout, so a sanitizer run also shows leaks and reads outside a
 * block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "autort/bstr.h"
#include "autort/string.hpp"

namespace {

// The length sits in the four bytes before the first character. memcpy reads it without treating
// character storage as an integer object.
uint32_t prefixOf(BSTR b) {
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<char*>(b) - 4, 4);
    return n;
}

TEST(Bstr, LayoutHasBytePrefixAndTerminator) {
    BSTR b = SysAllocString(u"abc");
    ASSERT_NE(b, nullptr);
    // The prefix counts bytes without the terminator: three characters of two bytes each give 6.
    EXPECT_EQ(prefixOf(b), 6u);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    SysFreeString(b);
}

TEST(Bstr, NullIsTheEmptyString) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    EXPECT_EQ(rt::fromBstr(nullptr), u"");
}

TEST(Bstr, LengthIsTheAllocatedLengthNotTheFirstNul) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR b = SysAllocStringLen(text, 3);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(rt::fromBstr(b).size(), 3u);
    SysFreeString(b);

    BSTR blank = SysAllocStringLen(nullptr, 4);  // room for four characters
    // Without source text only the length and the terminator are defined here; the four characters
    // themselves are not checked.
    EXPECT_EQ(SysStringLen(blank), 4u);
    EXPECT_EQ(blank[4], 0);
    SysFreeString(blank);
}

TEST(Bstr, OddByteLengthStillEndsInAWideNul) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Three bytes hold one whole character, as the length in characters is the byte length halved
    // and rounded down.
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
    // The text fills bytes 0 to 2. Byte 3 and the pair at bytes 4 and 5 must be zero, so that
    // reading by character still meets a full NUL after the half-filled one.
    EXPECT_EQ(b[2], 0);  // the character after the last whole one
    EXPECT_EQ(reinterpret_cast<char*>(b)[3], 0);
    SysFreeString(b);

    BSTR none = SysAllocStringByteLen(nullptr, 5);
    EXPECT_EQ(SysStringByteLen(none), 5u);
    SysFreeString(none);
}

TEST(Bstr, ReAllocReplacesEvenFromItsOwnText) {
    BSTR b = SysAllocString(u"hello world");
    // The source points into the block being replaced, so the new text has to be copied before the
    // old block is freed.
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(rt::fromBstr(b), u"world");
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 3));
    EXPECT_EQ(rt::fromBstr(b), u"wor");
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 2));
    EXPECT_EQ(SysStringLen(b), 2u);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
    SysFreeString(b);
}

// SysReAllocStringLen from the string it replaces, to a length beyond what the string holds from
// that point: the characters it holds are copied, the rest is zeroed, nothing past it is read
// (the sanitizers' pass would see a read beyond the block).
TEST(Bstr, ReAllocLenFromItsOwnTextReadsNoFurtherThanItsEnd) {
    // from is an offset into the old string and len the new length. With abc, from 1 and len 4,
    // two characters are left to copy and two zeros follow. The expected texts with zeros give
    // their length explicitly, because a literal alone would end at the first NUL.
    struct Case {
        const char16_t* start;
        size_t from;  // psz = old + from
        UINT len;
        std::u16string want;
    } cases[] = {
        {u"abc", 0, 3, u"abc"},
        {u"abc", 0, 6, std::u16string(u"abc\0\0\0", 6)},
        {u"abc", 1, 4, std::u16string(u"bc\0\0", 4)},
        {u"abc", 3, 2, std::u16string(u"\0\0", 2)},  // from its terminator
        {u"", 0, 5, std::u16string(5, u'\0')},
        {u"hello world", 6, 2, u"wo"},
    };
    for (const Case& c : cases) {
        BSTR b = SysAllocString(c.start);
        ASSERT_TRUE(SysReAllocStringLen(&b, b + c.from, c.len)) << rt::toUtf8(c.start);
        EXPECT_EQ(SysStringLen(b), c.len);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.want) << rt::toUtf8(c.start) << " from " << c.from;
        EXPECT_EQ(b[c.len], u'\0');
        SysFreeString(b);
    }
    // An odd byte length: the half character at the end is copied as it stands.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    // Six bytes are asked for but only three exist: x and y make the first character, z fills the
    // low half of the second, and the rest is zero.
    ASSERT_TRUE(SysReAllocStringLen(&odd, odd, 3));
    EXPECT_EQ(SysStringLen(odd), 3u);
    EXPECT_EQ(odd[0], u'x' | (u'y' << 8));
    EXPECT_EQ(odd[1], u'z');
    SysFreeString(odd);
    BSTR none = nullptr;
    ASSERT_TRUE(SysReAllocStringLen(&none, none, 2));
    EXPECT_EQ(SysStringLen(none), 2u);
    // 0x80000000 characters would take 2^32 bytes, one more than a 32-bit byte length can express.
    EXPECT_FALSE(SysReAllocStringLen(&none, nullptr, 0x80000000u)) << "beyond what a BSTR can hold";
    EXPECT_EQ(SysStringLen(none), 2u) << "a failed call keeps the old string";
    SysFreeString(none);
}

TEST(Bstr, LengthsThatCannotBeRepresentedFail) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, WrapperOwnsAndHandsOver) {
    rt::Bstr a(u"text");
    EXPECT_EQ(a.str(), u"text");
    // A move leaves the source null, so the string has one owner and is freed once.
    rt::Bstr b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.str(), u"text");
    // put releases the held string and offers an empty slot for a callee to fill; the wrapper owns
    // whatever is written there.
    BSTR* slot = b.put();
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"new");
    BSTR raw = b.detach();
    EXPECT_EQ(b.get(), nullptr);
    rt::Bstr c = rt::Bstr::attach(raw);
    EXPECT_EQ(c.str(), u"new");

    // Empty text still gets a block of its own here, unlike a null BSTR, although both read as
    // length 0.
    BSTR empty = rt::allocBstr(u"");
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

// UTF-8 decoded straight into a BSTR: the text fromUtf8 gives (a bad sequence as U+FFFD), the
// length what the decoding wrote, a wide NUL after it.
TEST(Bstr, FromUtf8HoldsTheDecodedTextAndItsLength) {
    // The samples cover empty text, plain ASCII, sequences of two, three and four bytes, broken
    // bytes, and an embedded NUL. The length 11 of the last one takes in the inner NUL and the
    // literal's closing one.
    for (const std::string& utf8 : {std::string(), std::string("plain ascii, longer than sixteen bytes"),
                                   std::string("Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9D\x84\x9E"),
                                   std::string("bad \xC3 and \xFF end"), std::string("nul\0inside", 11)}) {
        SCOPED_TRACE(utf8);
        BSTR b = rt::allocBstrFromUtf8(utf8);
        ASSERT_NE(b, nullptr);
        const rt::String expected = rt::fromUtf8(utf8);
        // The four-byte sequence becomes a surrogate pair, so the length counts UTF-16 units and
        // not characters.
        EXPECT_EQ(SysStringLen(b), expected.size());
        EXPECT_EQ(rt::String(b, SysStringLen(b)), expected);
        EXPECT_EQ(b[SysStringLen(b)], u'\0');
        SysFreeString(b);
    }
}

TEST(TaskMemory, AllocReallocFree) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    // Four bytes take the text with its terminator, so the string comparison after the
    // reallocation shows that the old contents moved along.
    std::memcpy(p, "abc", 4);
    p = static_cast<char*>(CoTaskMemRealloc(p, 1000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
    // A request for zero bytes still yields a real pointer, which has to be freed like any other.
    void* zero = CoTaskMemAlloc(0);
    EXPECT_NE(zero, nullptr);
    CoTaskMemFree(zero);
}

}  // namespace
