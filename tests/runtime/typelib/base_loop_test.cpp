// Type libraries whose base types loop. A loop inside one library (a type its own base, two types
// each other's base, a base named through an import of the library itself) is refused when the
// library is written or loaded; a loop through two libraries, each sound on its own, is walked to
// a bound when a member is looked up, never without end.
#include <gtest/gtest.h>

#include <fstream>

#include "autort/string.hpp"
#include "autort/typelib.hpp"
#include "runtime/src/typelib/format/layout.hpp"
#include "tests/support/temp_registry.hpp"
#include "tests/runtime/typelib/sample_library.hpp"

using namespace rt::tlb;
using typelib_test::guidOf;
using typelib_test::sampleLibrary;

namespace {

// In the sample library, type 1 (_Thing, a dual interface) and type 2 (__Thing, a dispinterface)
// both derive from IDispatch; their bases are records 0 and 1 of the implemented-type table.
struct Loop {
    const char* what;
    bool selfImport;  // the library also imports itself, naming _Thing as external type 1
    uint32_t thingBase, eventsBase;
};

const Loop kLoops[] = {
    {"a type that names itself as its base", false, localRef(1), externalRef(0)},
    {"two types that derive from each other", false, localRef(2), localRef(1)},
    {"a base named through an import of the library itself", true, externalRef(1), externalRef(0)},
    {"a loop of two through the library's own import", true, localRef(2), externalRef(1)},
};

Library withSelfImport(bool selfImport) {
    Library lib = sampleLibrary();
    if (selfImport) {
        lib.imports.push_back(Import{lib.guid, lib.major, lib.minor, 0, "sample.tlb"});
        lib.extRefs.push_back(ExtRef{1, guidOf(0x301), "_Thing"});
    }
    return lib;
}

// The image of the library without a loop, with the two bases then replaced in its bytes, as a
// damaged or hostile file would carry them.
std::vector<uint8_t> loopedImage(const Loop& loop) {
    std::vector<uint8_t> image = write(withSelfImport(loop.selfImport));
    auto u32 = [&](size_t at) {
        return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
               uint32_t(image[at + 3]) << 24;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) image[at + k] = uint8_t(v >> (8 * k));
    };
    size_t dir = layout::kHeaderSize + layout::Impls * layout::kDirEntrySize;
    uint32_t table = u32(dir), stride = u32(dir + 8);
    put32(table, loop.thingBase);
    put32(table + stride, loop.eventsBase);
    return image;
}

TEST(BaseLoop, TheWriterRefusesEveryLoop) {
    for (const Loop& loop : kLoops) {
        Library lib = withSelfImport(loop.selfImport);
        EXPECT_NO_THROW(write(lib)) << loop.what;
        lib.types[1].impls[0].ref = loop.thingBase;
        lib.types[2].impls[0].ref = loop.eventsBase;
        EXPECT_THROW(write(lib), std::invalid_argument) << loop.what;
    }
}

TEST(BaseLoop, LoadingRefusesEveryLoop) {
    TempRegistry registry;
    for (const Loop& loop : kLoops) {
        std::vector<uint8_t> image = loopedImage(loop);
        ReadError err{};
        EXPECT_FALSE(read(image, &err)) << loop.what;
        EXPECT_EQ(err.hr, TYPE_E_CIRCULARTYPE) << loop.what << ": " << err.what;

        ITypeLib* lib = nullptr;
        EXPECT_EQ(rt::loadTypeLibImage(image, &lib), TYPE_E_CIRCULARTYPE) << loop.what;
        EXPECT_EQ(lib, nullptr);
        std::string path = registry.dir() + "/sample.tlb";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        EXPECT_EQ(LoadTypeLib(rt::fromUtf8(path).c_str(), &lib), TYPE_E_CIRCULARTYPE) << loop.what;
        EXPECT_EQ(lib, nullptr);
    }
}

// A base that names another type of the same library through its own import is no loop.
TEST(BaseLoop, ABaseThroughTheLibrarysOwnImportStillWorks) {
    Library lib = withSelfImport(true);
    lib.types[2].impls[0].ref = externalRef(1);  // __Thing : _Thing
    rt::ComPtr<ITypeLib> loaded;
    ASSERT_EQ(rt::loadTypeLibImage(write(lib), loaded.put()), S_OK);
    rt::ComPtr<ITypeInfo> events;
    ASSERT_EQ(loaded->GetTypeInfo(2, events.put()), S_OK);
    BSTR names[2] = {};
    UINT count = 0;
    ASSERT_EQ(events->GetNames(0x60030001, names, 2, &count), S_OK);  // _Thing's Run
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(rt::toUtf8(names[0]), "Run");
    for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
}

// Library A's interface derives from B's, and B's from A's: each loads, and each finds the other
// beside it. Looking up a member that neither has ends with an error.
TEST(BaseLoop, ALoopThroughTwoLibrariesEndsInAnError) {
    TempRegistry registry;  // neither library is registered: each is found beside the other
    auto half = [&](uint32_t self, uint32_t other, const char* otherFile) {
        Library lib;
        lib.guid = guidOf(self);
        lib.name = "Half" + std::to_string(self);
        lib.major = 1;
        lib.imports.push_back(Import{guidOf(other), 1, 0, 0, otherFile});
        lib.extRefs.push_back(ExtRef{0, guidOf(other + 1), "Other"});
        uint32_t hr = lib.intern({VT_HRESULT, 0});
        TypeEntry t;
        t.kind = TKIND_INTERFACE;
        t.name = "I" + std::to_string(self);
        t.guid = guidOf(self + 1);
        t.flags = TYPEFLAG_FOLEAUTOMATION;
        t.vtblSlots = 4;
        t.impls.push_back(ImplType{externalRef(0), 0});
        Func f;
        f.memid = 1;
        f.name = "Own";
        f.slot = 3;
        f.returnType = hr;
        t.funcs.push_back(f);
        lib.types.push_back(t);
        std::vector<uint8_t> image = write(lib);
        std::string path = registry.dir() + "/" + std::to_string(self) + ".tlb";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        return path;
    };
    std::string a = half(0x500, 0x600, "1536.tlb");
    half(0x600, 0x500, "1280.tlb");

    rt::ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(rt::fromUtf8(a).c_str(), lib.put()), S_OK);
    rt::ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfo(0, info.put()), S_OK);
    rt::ComPtr<ITypeInfo> base;
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, base.put()), S_OK);  // B's interface, found beside A

    BSTR names[2] = {};
    UINT count = 7;
    EXPECT_TRUE(FAILED(info->GetNames(99, names, 2, &count)));
    EXPECT_EQ(count, 0u);
    BSTR name = nullptr;
    EXPECT_TRUE(FAILED(info->GetDocumentation(99, &name, nullptr, nullptr, nullptr)));
    EXPECT_EQ(name, nullptr);
    LPOLESTR missing = const_cast<LPOLESTR>(u"Missing");
    MEMBERID id = 0;
    EXPECT_EQ(info->GetIDsOfNames(&missing, 1, &id), DISP_E_UNKNOWNNAME);
    // What the type has itself is still found.
    ASSERT_EQ(info->GetNames(1, names, 2, &count), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(rt::toUtf8(names[0]), "Own");
    SysFreeString(names[0]);
}

}  // namespace
