/*
 * Checks the conversion between an in-memory Library and its byte image, where write encodes and
 * read decodes. The tests start from sampleLibrary() and spoil either the library before it is
 * written or the bytes before they are read. A bad library must make write throw
 * std::invalid_argument, while a bad image must make read return nothing and leave an HRESULT in
 * ReadError. The two sides must also agree: whatever read accepts, write has to accept again.
 */
#include <gtest/gtest.h>

#include "tests/runtime/typelib/sample_library.hpp"

using namespace rt::tlb;
using typelib_test::sampleLibrary;

namespace {

TEST(TypeLibImage, RoundTripKeepsEveryRecord) {
    Library lib = sampleLibrary();
    std::vector<uint8_t> image = write(lib);
    ReadError err{};
    auto back = read(image, &err);
    ASSERT_TRUE(back) << err.what;
    EXPECT_EQ(*back, lib);
    EXPECT_TRUE(hasImageMagic(image));
}

TEST(TypeLibImage, WriterRefusesInconsistentLibraries) {
    // The lambdas capture nothing, so they convert to plain function pointers. A case changes as
    // little as possible, so that one rule is at stake: narrowing the constant's tag to VT_UI1
    // leaves a value that does not fit in 0 to 255, and "\xC3" opens a two-byte UTF-8 sequence
    // without its second byte.
    struct Case {
        const char* what;
        void (*spoil)(Library&);
    };
    const Case cases[] = {
        {"type description out of range", [](Library& l) { l.types[1].funcs[0].returnType = 999; }},
        {"forward type description", [](Library& l) { l.typeDescs[0] = TypeDesc{VT_PTR, 5}; }},
        {"reference to a missing type", [](Library& l) { l.types[3].impls[0].ref = localRef(42); }},
        {"vtable view of a non-dual type", [](Library& l) { l.types[3].impls[1].ref = vtableRef(2); }},
        {"missing external reference", [](Library& l) { l.types[1].impls[0].ref = externalRef(3); }},
        {"slot outside the vtable", [](Library& l) { l.types[1].funcs[2].slot = 10; }},
        {"default without flag", [](Library& l) { l.types[1].funcs[2].params[0].flags = PARAMFLAG_FIN; }},
        {"value out of range", [](Library& l) { l.types[0].vars[0].value->vt = VT_UI1; }},
        {"bad UTF-8", [](Library& l) { l.types[0].name = "\xC3"; }},
        {"enum with a function", [](Library& l) { l.types[0].funcs.push_back(l.types[1].funcs[0]); }},
        {"dual dispinterface", [](Library& l) { l.types[2].flags |= TYPEFLAG_FDUAL; }},
        {"bad optional count", [](Library& l) { l.types[1].funcs[0].optCount = 3; }},
    };
    for (const Case& c : cases) {
        // A fresh library for each case keeps one case's damage from causing the refusal expected
        // of the next.
        Library lib = sampleLibrary();
        c.spoil(lib);
        EXPECT_THROW(write(lib), std::invalid_argument) << c.what;
    }
}

// A reader must refuse every prefix of an image: none of them is a whole image.
TEST(TypeLibImage, EveryTruncationIsRefused) {
    std::vector<uint8_t> image = write(sampleLibrary());
    // Runs from the empty buffer up to one byte short of the whole image, the one length that must
    // be accepted.
    for (size_t len = 0; len < image.size(); ++len) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(len));
        ReadError err{};
        EXPECT_FALSE(read(cut, &err)) << "length " << len;
        EXPECT_TRUE(err.hr == TYPE_E_INVDATAREAD || err.hr == TYPE_E_UNSUPFORMAT) << "length " << len;
    }
}

// Single-bit damage anywhere either is refused or still decodes to a consistent library (a
// flipped flag or character can be harmless); it never reads outside the buffer (sanitizer run).
TEST(TypeLibImage, EveryBitFlipIsRefusedOrConsistent) {
    const std::vector<uint8_t> image = write(sampleLibrary());
    size_t refused = 0;
    for (size_t bit = 0; bit < image.size() * 8; ++bit) {
        std::vector<uint8_t> bad = image;
        // Bits are counted from the lowest of each byte: bit 13 is in byte 1 with mask 1 << 5, or
        // 0x20.
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ReadError err{};
        auto lib = read(bad, &err);
        if (!lib) {
            ++refused;
            EXPECT_TRUE(err.hr == TYPE_E_INVDATAREAD || err.hr == TYPE_E_UNSUPFORMAT || err.hr == TYPE_E_CIRCULARTYPE)
                << "bit " << bit;
        } else {
            EXPECT_NO_THROW(write(*lib)) << "bit " << bit;  // the writer's checks agree
        }
    }
    // Without this the test would also pass if read accepted all the damaged images.
    EXPECT_GT(refused, 0u);
}

TEST(TypeLibImage, HeaderProblemsHaveTheirOwnCodes) {
    std::vector<uint8_t> image = write(sampleLibrary());
    struct Case {
        size_t at;
        uint8_t value;
        HRESULT hr;
    };
    const Case cases[] = {
        {0, 'X', TYPE_E_UNSUPFORMAT},   // magic
        {4, 2, TYPE_E_UNSUPFORMAT},     // a later major version
        {8, 0xFF, TYPE_E_INVDATAREAD},  // size beyond the buffer
        {12, 3, TYPE_E_INVDATAREAD},    // too few tables
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = image;
        bad[c.at] = c.value;
        // The size is a little-endian 32-bit field, so changing its low byte alone adds 255 at
        // most, and nothing if that byte is already 0xFF. Filling three bytes makes it at least
        // 0x00FFFFFF, far more than the buffer holds.
        if (c.at == 8) bad[9] = bad[10] = 0xFF;
        ReadError err{};
        EXPECT_FALSE(read(bad, &err)) << c.at;
        EXPECT_EQ(err.hr, c.hr) << c.at;
    }
}

// A later minor version may grow records; this reader skips the fields it does not know.
TEST(TypeLibImage, LongerRecordsOfALaterMinorVersionAreRead) {
    Library lib = sampleLibrary();
    std::vector<uint8_t> image = write(lib);
    auto u32 = [&](size_t at) {
        return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
               uint32_t(image[at + 3]) << 24;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) image[at + k] = uint8_t(v >> (8 * k));
    };
    // Only the minor version is raised; a later major version would be refused outright, as the
    // header test above expects.
    image[6] = 7;  // minor version
    // Copy every table to the end of the image with 4 unknown bytes after each record.
    for (uint32_t t = 1; t < 12; ++t) {
        // Directory entries are 12 bytes long and start at offset 16, each holding offset, count
        // and stride. Entry 1 is therefore at byte 28.
        size_t dir = 16 + 12 * t;
        uint32_t offset = u32(dir), count = u32(dir + 4), stride = u32(dir + 8);
        // The widened table is built apart from the image, because growing the image while copying
        // from it would invalidate the iterators. Three records of 8 bytes become 36 bytes with a
        // stride of 12.
        std::vector<uint8_t> wide;
        for (uint32_t r = 0; r < count; ++r) {
            wide.insert(wide.end(), image.begin() + offset + r * stride,
                        image.begin() + offset + (r + 1) * stride);
            wide.insert(wide.end(), {0xEE, 0xEE, 0xEE, 0xEE});
        }
        // The offset must be taken before the insert, while the image's size is still the place
        // where the new table will begin. The old table stays behind as bytes that the directory
        // no longer points to.
        put32(dir, uint32_t(image.size()));
        put32(dir + 8, stride + 4);
        image.insert(image.end(), wide.begin(), wide.end());
    }
    // Written last, once the image has stopped growing; with the old size the moved tables would
    // lie beyond the declared end.
    put32(8, uint32_t(image.size()));
    ReadError err{};
    auto back = read(image, &err);
    ASSERT_TRUE(back) << err.what;
    EXPECT_EQ(*back, lib);
}

}  // namespace
