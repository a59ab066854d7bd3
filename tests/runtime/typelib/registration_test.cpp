// RegisterTypeLib / LoadRegTypeLib / UnRegisterTypeLib on a private registry, and references
// into another library found through its registration.
#include <gtest/gtest.h>

#include <filesystem>

#include "autort/com.h"
#include "autort/registry.hpp"
#include "tests/support/temp_registry.hpp"
#include "tests/runtime/typelib/widgets_lib.hpp"

namespace {

// The same GUID as in kLibKey, in binary form; the two must change together. The first two bytes
// of the last array, A8 and 8E, make up the fourth group of the text.
constexpr GUID kWidgetsLib = {0x698B685C, 0x4E29, 0x4FCE, {0xA8, 0x8E, 0x39, 0xCA, 0xE5, 0x3C, 0x7A, 0x38}};
const char kLibKey[] = "HKEY_CLASSES_ROOT\\TypeLib\\{698B685C-4E29-4FCE-A88E-39CAE53C7A38}";
const char kWidgetKey[] = "HKEY_CLASSES_ROOT\\Interface\\{916D2270-2ABF-43D0-8596-2CA06BCAF875}";
const char kEventsKey[] = "HKEY_CLASSES_ROOT\\Interface\\{AE6C40B0-CFC9-4371-936F-9FFA734F18B3}";

// The test framework builds a new fixture for each test, so registrations do not carry over from
// one to the next. registry is declared before lib and so is destroyed after it, which keeps the
// private registry in place until the library is released. If the load in SetUp fails, the test
// body is not run.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LoadTypeLib(rt::fromUtf8(WIDGETS_SERVER).c_str(), lib.put()), S_OK);
    }
    TempRegistry registry;
    rt::ComPtr<ITypeLib> lib;
};

TEST_F(Registration, WritesTheConventionalKeys) {
    ASSERT_EQ(RegisterTypeLib(lib.get(), rt::fromUtf8(WIDGETS_SERVER).c_str(), u"/opt/help"), S_OK);
    rt::Registry reg = rt::Registry::read();
    struct Row {
        std::string key, name, value;
    };
    // An empty name stands for a key's default value. The version and locale become key names,
    // with the locale in hexadecimal without a prefix: 0x409 is written as 409.
    const Row rows[] = {
        {std::string(kLibKey) + "\\1.2", "", "Widget test library"},
        {std::string(kLibKey) + "\\1.2\\409\\win32", "", WIDGETS_SERVER},
        {std::string(kLibKey) + "\\1.2\\FLAGS", "", "0"},
        {std::string(kLibKey) + "\\1.2\\HELPDIR", "", "/opt/help"},
        {kWidgetKey, "", "_Widget"},
        {std::string(kWidgetKey) + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}"},
        {std::string(kWidgetKey) + "\\TypeLib", "", "{698B685C-4E29-4FCE-A88E-39CAE53C7A38}"},
        {std::string(kWidgetKey) + "\\TypeLib", "Version", "1.2"},
        {kEventsKey, "", "__Widget"},
        {std::string(kEventsKey) + "\\ProxyStubClsid32", "", "{00020420-0000-0000-C000-000000000046}"},
    };
    // An absent value turns into "<missing>", which shows up as an ordinary mismatch and cannot be
    // confused with an empty string.
    for (const Row& r : rows) EXPECT_EQ(reg.getString(r.key, r.name).value_or("<missing>"), r.value) << r.key;
    // Coclasses and enums are not interfaces.
    EXPECT_FALSE(reg.keyExists("HKEY_CLASSES_ROOT\\Interface\\{B8946843-FE2D-4D80-8EF1-4D4EA1BD884B}"));
}

TEST_F(Registration, LoadRegTypeLibFindsTheRegisteredVersionAndLocale) {
    ASSERT_EQ(RegisterTypeLib(lib.get(), rt::fromUtf8(WIDGETS_SERVER).c_str(), nullptr), S_OK);
    struct Case {
        WORD major, minor;
        LCID lcid;
        HRESULT hr;
    };
    // Version 1.2 is registered for locale 409. The major number must match exactly and the
    // registered minor must be at least the one asked for, so 1.0 succeeds and 1.3 fails. The
    // primary language is the low ten bits of the locale: 0x809 & 0x3FF is 9.
    const Case cases[] = {
        {1, 2, 0x409, S_OK},
        {1, 0, 0x409, S_OK},  // an older minor version is served by a newer one
        {1, 3, 0x409, TYPE_E_LIBNOTREGISTERED},
        {2, 0, 0x409, TYPE_E_LIBNOTREGISTERED},
        {1, 2, 0x809, TYPE_E_LIBNOTREGISTERED},  // neither 809, its primary language 9, nor 0
    };
    for (const Case& c : cases) {
        rt::ComPtr<ITypeLib> found;
        EXPECT_EQ(LoadRegTypeLib(kWidgetsLib, c.major, c.minor, c.lcid, found.put()), c.hr)
            << c.major << "." << c.minor << " " << c.lcid;
        if (c.hr == S_OK) {
            EXPECT_EQ(found->GetTypeInfoCount(), 5u);
        }
        BSTR path = nullptr;
        // The path query must follow the same matching rules as the load, so it is held to the
        // same result code.
        EXPECT_EQ(QueryPathOfRegTypeLib(kWidgetsLib, c.major, c.minor, c.lcid, &path), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(u8(path), WIDGETS_SERVER);
        }
        SysFreeString(path);
    }
}

TEST_F(Registration, UnregisteringRemovesExactlyWhatWasWritten) {
    {
        // Plants an interface that belongs to another library, to show that unregistering leaves
        // foreign entries alone. The inner block ends this edit before RegisterTypeLib works on
        // the registry.
        rt::Registry reg = rt::Registry::edit();
        reg.setString("HKEY_CLASSES_ROOT\\Interface\\{0F44BAF7-D087-45DB-9B58-B3685171C0F8}\\TypeLib", "",
                      "{091C91DF-0087-4394-A959-3BC1CDBE6E9F}");
        reg.setString("HKEY_CLASSES_ROOT\\Interface\\{0F44BAF7-D087-45DB-9B58-B3685171C0F8}\\TypeLib", "Version", "1.0");
        reg.commit();
    }
    std::string before = registry.contents();
    ASSERT_EQ(RegisterTypeLib(lib.get(), rt::fromUtf8(WIDGETS_SERVER).c_str(), nullptr), S_OK);
    // Guards the comparison below, which would also hold if registering had written nothing.
    ASSERT_NE(registry.contents(), before);
    ASSERT_EQ(UnRegisterTypeLib(kWidgetsLib, 1, 2, 0x409, SYS_WIN32), S_OK);
    EXPECT_EQ(registry.contents(), before);
    rt::ComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(kWidgetsLib, 1, 2, 0x409, gone.put()), TYPE_E_LIBNOTREGISTERED);
    // Unregistering a second time finds nothing to remove and must report that as a failure.
    EXPECT_EQ(UnRegisterTypeLib(kWidgetsLib, 1, 2, 0x409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

TEST_F(Registration, LoadTypeLibExRegisters) {
    rt::ComPtr<ITypeLib> registered;
    ASSERT_EQ(LoadTypeLibEx(rt::fromUtf8(WIDGETS_SERVER).c_str(), REGKIND_REGISTER, registered.put()), S_OK);
    rt::ComPtr<ITypeLib> found;
    // The plain LoadTypeLib in SetUp does not register the library, as the first lookup in
    // ReferencesAcrossLibraries shows, so success here is due to REGKIND_REGISTER.
    EXPECT_EQ(LoadRegTypeLib(kWidgetsLib, 1, 2, 0x409, found.put()), S_OK);
}

// A type of another library is found through that library's registration; beside the importing
// file it is found without one.
TEST_F(Registration, ReferencesAcrossLibraries) {
    std::string moved = registry.dir() + "/gizmos.tlb";
    std::filesystem::copy_file(GIZMOS_TLB, moved);
    // The moved copy goes first and has no Widgets library beside it. The second path is the
    // original location, where the reference must resolve with nothing registered.
    for (const std::string& path : {moved, std::string(GIZMOS_TLB)}) {
        bool beside = path == GIZMOS_TLB;
        rt::ComPtr<ITypeLib> gizmos;
        ASSERT_EQ(LoadTypeLib(rt::fromUtf8(path).c_str(), gizmos.put()), S_OK);
        auto vt = vtableView(typeNamed(gizmos.get(), "_Gizmo").get());
        ASSERT_TRUE(vt);
        // 25 inherited slots plus one of its own, at 8 bytes each, make 208. In the first round
        // this is checked before the base can be resolved, so the size must be known without
        // loading the other library.
        EXPECT_EQ(Attr(vt.get())->cbSizeVft, (25 + 1) * 8);
        HREFTYPE ref;
        ASSERT_EQ(vt->GetRefTypeOfImplType(0, &ref), S_OK);
        rt::ComPtr<ITypeInfo> base;
        if (!beside) {
            // The same ref is used again after registration, so a failed lookup must not be
            // remembered.
            EXPECT_EQ(vt->GetRefTypeInfo(ref, base.put()), TYPE_E_LIBNOTREGISTERED);
            ASSERT_EQ(RegisterTypeLib(lib.get(), rt::fromUtf8(WIDGETS_SERVER).c_str(), nullptr), S_OK);
        }
        ASSERT_EQ(vt->GetRefTypeInfo(ref, base.put()), S_OK) << path;
        // The base of an interface is the vtable half of the dual _Widget.
        EXPECT_EQ(nameOf(base.get()), "_Widget");
        EXPECT_EQ(Attr(base.get())->typekind, TKIND_INTERFACE);
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(vt->GetFuncDesc(0, &fd), S_OK);
        // The first own method follows the 25 inherited slots, at byte 200.
        EXPECT_EQ(fd->oVft, 25 * 8);
        // Both parameter types are defined in the Widgets library, so describing them means
        // following references out of this one.
        EXPECT_EQ(typeText(vt.get(), fd->lprgelemdescParam[0].tdesc), "_Widget*");
        EXPECT_EQ(typeText(vt.get(), fd->lprgelemdescParam[1].tdesc), "Colors");
        vt->ReleaseFuncDesc(fd);
        // Inherited members are found through the base.
        LPOLESTR name = const_cast<LPOLESTR>(u"exec");
        MEMBERID id = 0;
        EXPECT_EQ(vt->GetIDsOfNames(&name, 1, &id), S_OK);
        EXPECT_EQ(id, 0x6003000B);
        // Takes the registration away again, so that the second round can succeed only through the
        // neighbouring file.
        UnRegisterTypeLib(kWidgetsLib, 1, 2, 0x409, SYS_WIN32);
    }
}

}  // namespace

namespace {

// A coclass's CreateInstance is CoCreateInstance of its CLSID.
TEST(CoclassTypeInfo, CreateInstanceAsksTheClassLoader) {
    // An empty private registry makes the class unknown whatever is installed on the machine.
    TempRegistry registry;
    auto lib = loadWidgets();
    auto widget = typeNamed(lib.get(), "Widget");
    // Any non-null value would do; it lets the test see that the failed call sets the output to
    // null.
    void* object = &object;
    // COM must be initialised on this thread before an object is requested, and the call is
    // balanced by CoUninitialize below.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(widget->CreateInstance(nullptr, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
}

}  // namespace
