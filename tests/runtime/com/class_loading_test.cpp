// Creating objects of in-process servers: by ProgID after registration, the errors of each way a
// registration or a library can be wrong, and unloading only once the last object is gone.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <functional>
#include <thread>

#include "autort/com.hpp"
#include "autort/guid.hpp"
#include "autort/registry.h"
#include "autort/registry.hpp"
#include "autort/server.h"
#include "autort/string.hpp"
#include "tests/support/temp_registry.hpp"
#include "tests/runtime/com/test_server/test_widget.h"

namespace {

using rt::ComPtr;
using rt::Registry;

// The path is a macro supplied by the build. Registration must store exactly this text, because a
// test compares the registry value with it.
const std::string kServer = TEST_SERVER_PATH;
const std::string kClassKey = "HKCR\\CLSID\\" + rt::guidToString(CLSID_TestWidget);

// Whether the library is mapped in the process now (without loading it or keeping it loaded).
bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only when the library is already mapped. That handle counts as a
    // reference, so it has to be closed again or the check itself would keep the library in the
    // process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

// Calls one of the library's registration exports, leaving its load count as it was.
HRESULT callExport(const std::string& path, const char* name) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    auto fn = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(handle, name));
    // The call comes before dlclose, after which the code may no longer be mapped. A library that
    // does not open and an export that is not found both give E_FAIL, so a caller expecting S_OK
    // notices either.
    HRESULT hr = fn ? fn() : E_FAIL;
    dlclose(handle);
    return hr;
}

// Points a class at a library path without running that library, which lets tests register wrong
// paths or redirect a class that is already registered. A failed ASSERT returns from this function
// only, and the calling test goes on.
void registerClass(const CLSID& clsid, const std::string& path) {
    ASSERT_EQ(rt::updateRegistry([&](Registry& reg) {
                  reg.setString("HKCR\\CLSID\\" + rt::guidToString(clsid) + "\\InprocServer32", "", path);
              }),
              S_OK);
}

// Puts each test in an apartment on the main thread and checks afterwards that the server is
// unmapped. Loaded libraries are shared by the whole process, so one left behind would disturb the
// load checks of later tests.
class ClassLoading : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override {
        // Runs while the apartment still exists, and after the test body's local pointers have
        // released their objects, so nothing should hold the server any more.
        CoFreeUnusedLibraries();
        CoUninitialize();
        EXPECT_FALSE(isLoaded(kServer)) << "a test left the server loaded";
    }

    // Built before SetUp and destroyed after TearDown, so it covers everything a test does, and a
    // new fixture object brings a new one for each test.
    TempRegistry temp_;
};

TEST_F(ClassLoading, CreatesByProgIdOnceRegistered) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    const std::u16string progId = rt::fromUtf8(kTestWidgetProgId);

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestWidget);
    // CLSIDFromString takes a ProgID as well as a GUID in braces, and must find the same class.
    ASSERT_EQ(CLSIDFromString(progId.c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestWidget);
    // The function allocates the string and the caller owns it, hence CoTaskMemFree once it has
    // been compared.
    LPOLESTR name = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &name), S_OK);
    EXPECT_EQ(std::u16string(name), progId);
    CoTaskMemFree(name);

    {
        ComPtr<ITestWidget> widget;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, widget.putVoid()), S_OK);
        int32_t sum = 0;
        EXPECT_EQ(widget->Add(2, 40, &sum), S_OK);
        EXPECT_EQ(sum, 42);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.putVoid()), S_OK);
        EXPECT_TRUE(unknown.as<ITestWidget>());
        // A successful creation leaves no diagnostic text; the broken registrations tested further
        // down must leave some.
        EXPECT_TRUE(rt::classLoadDiagnostic().empty());
    }

    Registry reg = Registry::read();
    EXPECT_EQ(reg.getString(kClassKey + "\\InprocServer32", "ThreadingModel"), std::string("Apartment"));
    EXPECT_EQ(reg.getString(kClassKey + "\\InprocServer32"), kServer);
}

TEST_F(ClassLoading, UnregisteringRemovesExactlyWhatRegisteringWrote) {
    // Something else registered first, so that the shared parent keys exist already.
    registerClass(CLSID_TestRefused, "/elsewhere/other.so");
    // Taken after the unrelated class is written, so the comparison below also fails if
    // unregistering removes parent keys that the other class still needs.
    const std::string before = temp_.contents();

    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);  // again: nothing doubles
    {
        // Shows that the class still works after registering twice. The inner scope releases the
        // object before the server is unregistered.
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()), S_OK);
    }
    ASSERT_EQ(callExport(kServer, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(temp_.contents(), before);

    // CoFreeUnusedLibraries has not been called since the creation above, so a server that is
    // still loaded must not make an unregistered class creatable.
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(object);
    CLSID clsid{};
    const std::u16string progId = rt::fromUtf8(kTestWidgetProgId);
    // The two directions fail differently: an unknown name is CO_E_CLASSSTRING, while a class
    // without registration is REGDB_E_CLASSNOTREG and leaves the name pointer null.
    EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(progId.c_str(), &clsid), CO_E_CLASSSTRING);
    LPOLESTR name = nullptr;
    EXPECT_EQ(ProgIDFromCLSID(CLSID_TestWidget, &name), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(name, nullptr);
}

TEST_F(ClassLoading, PassesTheServersRefusalThrough) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    // The registration is in order and the library loads, but it does not provide this class. The
    // error therefore comes from the server and must reach the caller unchanged, through
    // CoCreateInstance and CoGetClassObject alike.
    registerClass(CLSID_TestRefused, kServer);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestRefused, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(CLSID_TestRefused, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
    // An interface the object does not have, asked through CoCreateInstance.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid()),
              E_NOINTERFACE);
    EXPECT_FALSE(object);
}

TEST_F(ClassLoading, ReportsEachBrokenRegistration) {
    // This file exists but cannot be loaded, which separates CO_E_ERRORINDLL from the
    // CO_E_DLLNOTFOUND of a path with no file.
    const std::string garbage = temp_.dir() + "/garbage.so";
    {
        std::ofstream(garbage) << "this is not a shared library";
    }
    // setUp breaks the registry in one way, and both creation functions must then return expected
    // for the given context. When diagnosed is false the diagnostic text is not checked at all, so
    // it need not be empty.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        DWORD context;
        HRESULT expected;
        bool diagnosed;
    };
    // The expected codes follow how far loading gets: no usable registration gives
    // REGDB_E_CLASSNOTREG, a library that cannot be found CO_E_DLLNOTFOUND, one that is found but
    // cannot be used CO_E_ERRORINDLL, and a registry that cannot be parsed REGDB_E_READREGDB. The
    // local-server case has a good registration and fails only because its context leaves out
    // in-process servers.
    const std::vector<Case> cases = {
        {"class not registered", [] {}, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, true},
        {"no InprocServer32 value",
         [] { ASSERT_EQ(RtRegSetString("HKCR\\CLSID\\{5B1C7E10-2F4A-4D7B-9E31-6A02C48D1102}\\InprocServer32", "x", "y"), S_OK); },
         CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, true},
        {"empty library path", [] { registerClass(CLSID_TestWidget, ""); }, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, true},
        {"library missing", [&] { registerClass(CLSID_TestWidget, temp_.dir() + "/missing.so"); }, CLSCTX_INPROC_SERVER,
         CO_E_DLLNOTFOUND, true},
        {"library searched for and not found", [] { registerClass(CLSID_TestWidget, "libautort-no-such-server.so"); },
         CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND, true},
        {"not a library", [&] { registerClass(CLSID_TestWidget, garbage); }, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL, true},
        {"unresolved symbol", [] { registerClass(CLSID_TestWidget, UNRESOLVED_PATH); }, CLSCTX_INPROC_SERVER,
         CO_E_ERRORINDLL, true},
        {"no DllGetClassObject", [] { registerClass(CLSID_TestWidget, NO_EXPORTS_PATH); }, CLSCTX_INPROC_SERVER,
         CO_E_ERRORINDLL, true},
        {"out-of-process context only", [] { registerClass(CLSID_TestWidget, kServer); }, CLSCTX_LOCAL_SERVER,
         REGDB_E_CLASSNOTREG, false},
        {"malformed registry", [&] { temp_.write("REGEDIT4\n[HKEY_CLASSES_ROOT\\CLSID\n"); }, CLSCTX_INPROC_SERVER,
         REGDB_E_READREGDB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to a registry with only its header line, so that no case inherits what the one
        // before it wrote.
        temp_.write("REGEDIT4\n");
        c.setUp();
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, c.context, IID_IUnknown, object.putVoid()), c.expected);
        EXPECT_FALSE(object);
        if (c.diagnosed) {
            EXPECT_FALSE(rt::classLoadDiagnostic().empty());
        }
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(CoGetClassObject(CLSID_TestWidget, c.context, nullptr, IID_IClassFactory, factory.putVoid()),
                  c.expected);
        EXPECT_FALSE(factory);
    }
    // This library does open and fails only for want of its entry point, so the failing path has
    // to close it again.
    EXPECT_FALSE(isLoaded(NO_EXPORTS_PATH));
}

TEST_F(ClassLoading, RefusesAggregationAndBadArguments) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    ComPtr<ITestWidget> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, outer.putVoid()), S_OK);
    // A non-null starting value, so that finding null afterwards proves the failing call cleared
    // the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // A null output pointer is E_POINTER for CoCreateInstance but E_INVALIDARG for
    // CoGetClassObject.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr), E_INVALIDARG);
    // Stands for a remote server description; only its non-null address counts.
    int remote = 0;
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, &remote, IID_IClassFactory, &object), E_INVALIDARG);
    EXPECT_EQ(object, nullptr);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    // A backslash separates registry keys, so a name containing one could otherwise reach into a
    // nested key.
    EXPECT_EQ(CLSIDFromProgID(u"A\\B", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_TestWidget, nullptr), E_INVALIDARG);
}

TEST_F(ClassLoading, RegisteredClsidThatIsNotOneIsAClassStringError) {
    // The name is registered, but its CLSID value does not parse. The caller gets the same error
    // as for an unknown name.
    ASSERT_EQ(RtRegSetString("HKCR\\Broken.Name\\CLSID", nullptr, "{not-a-guid}"), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Broken.Name", &clsid), CO_E_CLASSSTRING);
    // The widget is not registered in this test, so a GUID in braces must be parsed from its text
    // alone, in either letter case.
    EXPECT_EQ(CLSIDFromString(u"{5B1C7E10-2F4A-4D7B-9E31-6A02C48D1102}", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestWidget);
    EXPECT_EQ(CLSIDFromString(u"{5b1c7e10-2f4a-4d7b-9e31-6a02c48d1102}", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestWidget);
    // A null string succeeds and yields CLSID_NULL, whereas CLSIDFromProgID refuses null. clsid
    // held the widget's value until now, so the check shows that it was overwritten.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NULL);
}

TEST_F(ClassLoading, UnloadsOnlyAfterTheLastObjectIsGone) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    // callExport closed its own handle, so the test starts with the server unmapped and any later
    // mapping comes from object creation.
    ASSERT_FALSE(isLoaded(kServer));

    ComPtr<ITestWidget> first, second;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, first.putVoid()), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, second.putVoid()), S_OK);
    uint32_t live = 0;
    ASSERT_EQ(first->LiveObjects(&live), S_OK);
    EXPECT_EQ(live, 2u) << "both objects come from one copy of the library";
    EXPECT_TRUE(isLoaded(kServer));

    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLoaded(kServer));
    // One of two objects is gone, so the library must stay. The Add call below then runs code that
    // would no longer be mapped had it been unloaded too early.
    first.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLoaded(kServer));
    int32_t sum = 0;
    EXPECT_EQ(second->Add(1, 1, &sum), S_OK);

    // A lock on the class object keeps the library as well, and so does the class object itself.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()), S_OK);
    ASSERT_EQ(factory->LockServer(1), S_OK);
    // With the last widget gone, only the lock and the class object hold the library. They are
    // removed one at a time, with a CoFreeUnusedLibraries after each, and only the last removal
    // may unload it.
    second.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLoaded(kServer));
    ASSERT_EQ(factory->LockServer(0), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLoaded(kServer));
    factory.reset();

    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLoaded(kServer));

    // And it comes back when needed.
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, first.putVoid()), S_OK);
    EXPECT_EQ(first->Add(2, 2, &sum), S_OK);
    EXPECT_EQ(sum, 4);
}

TEST_F(ClassLoading, LoadsALibraryOnceWhateverItsSpelling) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    const size_t slash = kServer.rfind('/');
    // For /a/b/server.so this gives /a/b/./server.so: different text for the same file.
    const std::string otherSpelling = kServer.substr(0, slash) + "/./" + kServer.substr(slash + 1);

    ComPtr<ITestWidget> first, second;
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, first.putVoid()), S_OK);
    // Redirects the class while the first object is alive, so the second creation meets a path
    // string that has not been loaded under that spelling.
    registerClass(CLSID_TestWidget, otherSpelling);
    ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, second.putVoid()), S_OK);
    uint32_t live = 0;
    ASSERT_EQ(second->LiveObjects(&live), S_OK);
    // The count is kept in the library, so 2 means that both objects share one copy; a second copy
    // would report 1.
    EXPECT_EQ(live, 2u);

    // One release of the library is enough: it was loaded once.
    first.reset();
    second.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLoaded(kServer));
}

TEST_F(ClassLoading, EndingTheApartmentUnloadsUnusedServers) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    // A separate thread is used because the fixture's apartment on the main thread stays open. The
    // server must go when this thread's apartment ends, even though another one still exists.
    std::thread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        {
            ComPtr<IUnknown> object;
            ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()), S_OK);
        }
        // The object has been released, but that alone does not unmap the library; ending the
        // apartment does.
        EXPECT_TRUE(isLoaded(kServer));
        CoUninitialize();
        EXPECT_FALSE(isLoaded(kServer));
    }).join();
}

TEST_F(ClassLoading, ConcurrentCreationAndUnloadingFromSeveralApartments) {
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed, and the counts are read after
    // all threads are joined.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, t] {
            if (CoInitialize(nullptr) != S_OK) {
                ++failures[t];
                return;
            }
            // Releasing and freeing in every round lets one thread try to unload the server while
            // the others create or call objects. Four threads make 800 creations in total, and
            // each checks its sum, i + 1, to prove that the code it called was still there.
            for (int i = 0; i < 200; ++i) {
                ComPtr<ITestWidget> widget;
                int32_t sum = 0;
                if (CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, widget.putVoid()) != S_OK ||
                    widget->Add(i, 1, &sum) != S_OK || sum != i + 1)
                    ++failures[t];
                // Released before CoFreeUnusedLibraries, since the thread's own object would
                // otherwise keep the server loaded in every round.
                widget.reset();
                CoFreeUnusedLibraries();
            }
            CoUninitialize();
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Uses TEST rather than the fixture, whose SetUp would enter an apartment. Registering still works
// here because callExport opens the library directly.
TEST(ClassLoadingWithoutApartment, AnswersNotInitialized) {
    TempRegistry temp;
    ASSERT_EQ(callExport(kServer, "DllRegisterServer"), S_OK);
    std::thread([] {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        // The refusal has to come before any loading, so the server must not have been mapped.
        EXPECT_FALSE(isLoaded(kServer));
        // The registry's names need no apartment.
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"AutoRtTest.Widget", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestWidget);
        CoFreeUnusedLibraries();
        // After the apartment ends, the same again.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // A thread that has left its apartment must be refused just like one that never had one.
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
    }).join();
}

}  // namespace
