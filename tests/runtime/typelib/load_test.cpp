// LoadTypeLib on the kinds of file it accepts, and the version block beside the type library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autort/version_info.hpp"
#include "tests/runtime/typelib/widgets_lib.hpp"

namespace {

constexpr GUID kWidgetsLib = {0x698B685C, 0x4E29, 0x4FCE, {0xA8, 0x8E, 0x39, 0xCA, 0xE5, 0x3C, 0x7A, 0x38}};

// Index -1 asks for the documentation of the library itself and not of one of its types. The
// returned BSTR belongs to the caller, so it is freed once its text has been copied into s.
std::string libraryName(ITypeLib* lib) {
    BSTR name = nullptr;
    lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    std::string s = u8(name);
    SysFreeString(name);
    return s;
}

// Linux lists the process's mappings, with the path of each mapped file, in /proc/self/maps. The
// test is a plain substring search, so a longer path that contains this one matches too.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(path) != std::string::npos;
}

TEST(LoadTypeLib, ReadsALibrarysSectionWithoutLoadingIt) {
    // If something had mapped the server earlier, the check after the load would prove nothing.
    ASSERT_FALSE(mapped(WIDGETS_SERVER));
    rt::ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(rt::fromUtf8(WIDGETS_SERVER).c_str(), lib.put()), S_OK);
    EXPECT_EQ(libraryName(lib.get()), "Widgets");
    EXPECT_EQ(lib->GetTypeInfoCount(), 5u);
    // Neither mapped nor run.
    EXPECT_FALSE(mapped(WIDGETS_SERVER));
    // A load followed by an unload would leave no mapping behind, so the environment variable is
    // checked as well.
    EXPECT_EQ(std::getenv("WIDGETS_SERVER_LOADED"), nullptr);
}

TEST(LoadTypeLib, TheSectionHoldsTheSameLibraryAsTheFile) {
    rt::ComPtr<ITypeLib> fromFile = loadWidgets(), fromLibrary;
    ASSERT_EQ(LoadTypeLib(rt::fromUtf8(WIDGETS_SERVER).c_str(), fromLibrary.put()), S_OK);
    TLIBATTR *a = nullptr, *b = nullptr;
    ASSERT_EQ(fromFile->GetLibAttr(&a), S_OK);
    ASSERT_EQ(fromLibrary->GetLibAttr(&b), S_OK);
    // Compares identity, locale, platform, version and flags in one step. Both structures must
    // still be held here, and each goes back to the library that handed it out.
    EXPECT_EQ(std::memcmp(a, b, sizeof(TLIBATTR)), 0);
    fromFile->ReleaseTLibAttr(a);
    fromLibrary->ReleaseTLibAttr(b);
}

TEST(LoadTypeLib, TheStandardLibraryNeedsNoFile) {
    rt::ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(u"stdole2.tlb", lib.put()), S_OK);
    EXPECT_EQ(libraryName(lib.get()), "stdole");
    std::vector<std::string> names;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        rt::ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        names.push_back(nameOf(info.get()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"IUnknown", "IDispatch", "Collection"}));
    rt::ComPtr<ITypeLib> again;
    ASSERT_EQ(LoadRegTypeLib(GUID{0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, 2, 0, 0, again.put()), S_OK);
    // lib still holds its reference, so its address cannot have been reused: equal pointers mean
    // that loading by name and by GUID gives one shared object.
    EXPECT_EQ(again.get(), lib.get());
}

TEST(LoadTypeLib, FailuresHaveTheirCodes) {
    // mkdtemp replaces the X characters in place, which needs a writable array and not a pointer
    // to a literal.
    char dir[] = "/tmp/autort-tlb-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string base = dir;
    // The temporary stream is closed at the end of its statement, so the bytes are in the file
    // before the path is returned.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(base + "/" + name, std::ios::binary) << bytes;
        return base + "/" + name;
    };
    struct Case {
        std::string path;
        HRESULT hr;
    };
    // The codes separate an unknown format from a damaged file. Plain text and an empty file are
    // unknown, whereas "ATLB\x01" starts like an image and breaks off after five bytes, so its
    // data is invalid.
    const Case cases[] = {
        {base + "/missing.tlb", TYPE_E_CANTLOADLIBRARY},
        {write("text.tlb", "library Widgets {}"), TYPE_E_UNSUPFORMAT},
        {write("empty.tlb", ""), TYPE_E_UNSUPFORMAT},
        {write("short.tlb", "ATLB\x01"), TYPE_E_INVDATAREAD},
        {base, TYPE_E_UNSUPFORMAT},  // a folder
        {"/proc/self/exe", TYPE_E_CANTLOADLIBRARY},  // an ELF file without a .typelib section
    };
    for (const Case& c : cases) {
        // Starts from a non-null marker, which is never dereferenced, so the null check below
        // shows that a failed load clears the output.
        ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(LoadTypeLib(rt::fromUtf8(c.path).c_str(), &lib), c.hr) << c.path;
        EXPECT_EQ(lib, nullptr);
    }
    EXPECT_EQ(LoadTypeLib(nullptr, rt::ComPtr<ITypeLib>().put()), E_INVALIDARG);
    std::filesystem::remove_all(base);
}

TEST(VersionBlock, CarriesWhatTheBuildGaveIt) {
    rt::VersionInfo v;
    ASSERT_EQ(rt::readVersionInfo(WIDGETS_SERVER, v), S_OK);
    // The file and product versions differ, so a reader that mixed them up would fail here.
    EXPECT_EQ(v.fileVersion, (std::array<uint16_t, 4>{1, 0, 0, 710}));
    EXPECT_EQ(v.productVersion, (std::array<uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(v.language, 0x0409);
    EXPECT_EQ(v.codePage, 1200);
    using Strings = std::vector<std::pair<std::string, std::string>>;
    // The strings are kept as a vector of pairs, so their order is compared along with their
    // contents.
    EXPECT_EQ(v.strings, (Strings{{"FileDescription", "Widget test library"}, {"OLESelfRegister", ""}}));
    EXPECT_EQ(std::getenv("WIDGETS_SERVER_LOADED"), nullptr);
    rt::VersionInfo none;
    EXPECT_EQ(rt::readVersionInfo("/proc/self/exe", none), TYPE_E_CANTLOADLIBRARY);
}

}  // namespace
