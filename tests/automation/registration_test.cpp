// NUVA.dll as an in-process server: what regsvr registers and removes, creation by the
// programmatic identifier, the classes a client cannot create, the four exports and nothing
// else, and unloading only once the last object is gone.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "autort/classfactory.h"
#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "autort/safearray.hpp"
#include "NUVA.h"
#include "tests/automation/nuva_client.hpp"

namespace nuva::test {
namespace {

// Runs the regsvr tool as a child process against a private registry and then looks at the outcome
// from the client's side: registry entries, object creation, exported symbols and the moment the
// library is unloaded. The Registration fixture supplies an empty-handed start, so a test
// registers the library itself before it creates anything by class or programmatic identifier. The
// expected entries come from one table, which expectRegistered compares with whatever registry
// view it is given. The Exports tests need no registry: one loads the library with dlopen and
// calls its class-object function directly, the other reads its symbol list through nm.
std::string nuvaPath() {
    char resolved[PATH_MAX];
    // Registry values are compared with this path as text, so links and relative parts are
    // resolved first. If realpath fails, the configured path is used unchanged.
    return realpath(NUVA_DLL_PATH, resolved) ? resolved : NUVA_DLL_PATH;
}

// The caller supplies the backslashes around the GUID: prefix "TypeLib\\" with suffix "\\1.0"
// names the version key, and without a suffix the result is the GUID's own key.
std::string key(const char* prefix, const GUID& guid, const char* suffix = "") {
    return std::string("HKEY_CLASSES_ROOT\\") + prefix + rt::guidToString(guid) + suffix;
}

// The ProxyStubClsid32 values expected below: this one for the three IID interfaces, the next for
// the event dispinterface.
const char kOleInterface[] = "{00020424-0000-0000-C000-000000000046}";
const char kDispatchInterface[] = "{00020420-0000-0000-C000-000000000046}";

// One registry value that must exist after registration, with its exact text.
struct Expected {
    std::string key;
    const char* name;  // "" = the key's default value
    std::string value;
};

// Builds the expected values: eight fixed ones, three for each of four interfaces and two for each
// of two classes, 24 in all. An entry that regsvr starts to write belongs here too, since
// expectRegistered checks only what is listed.
std::vector<Expected> registration() {
    const std::string path = nuvaPath();
    const std::string libid = rt::guidToString(LIBID_NUVA);
    std::vector<Expected> e = {
        {key("CLSID\\", CLSID_ODBCConnection, "\\InprocServer32"), "", path},
        {key("CLSID\\", CLSID_ODBCConnection, "\\InprocServer32"), "ThreadingModel", "Apartment"},
        {key("CLSID\\", CLSID_ODBCConnection, "\\ProgID"), "", "NUVA.ODBCConnection"},
        {key("CLSID\\", CLSID_ODBCConnection, "\\TypeLib"), "", libid},
        {"HKEY_CLASSES_ROOT\\NUVA.ODBCConnection\\CLSID", "", rt::guidToString(CLSID_ODBCConnection)},
        {key("TypeLib\\", LIBID_NUVA, "\\1.0"), "", "Dravik ODBC Data Objects"},
        {key("TypeLib\\", LIBID_NUVA, "\\1.0\\0\\win32"), "", path},
        {key("TypeLib\\", LIBID_NUVA, "\\1.0\\FLAGS"), "", "0"},
    };
    for (const IID* iid : {&IID__ODBCConnection, &IID__DataSet, &IID__DataColumn, &DIID___ODBCConnection}) {
        // Comparing addresses is enough to pick out the dispinterface, because the loop's list
        // holds pointers to these same constants.
        e.push_back({key("Interface\\", *iid, "\\ProxyStubClsid32"), "",
                     iid == &DIID___ODBCConnection ? kDispatchInterface : kOleInterface});
        // An interface's TypeLib key carries two values: the library's id as the default value and
        // the version under its own name.
        e.push_back({key("Interface\\", *iid, "\\TypeLib"), "", libid});
        e.push_back({key("Interface\\", *iid, "\\TypeLib"), "Version", "1.0"});
    }
    // The two classes a client cannot create reach the library, which refuses them.
    for (const CLSID* clsid : {&CLSID_DataSet, &CLSID_DataColumn}) {
        // No ProgID is listed for these two; RegistersTheTypeLibraryInterfacesAndClasses checks
        // that they have none.
        e.push_back({key("CLSID\\", *clsid, "\\InprocServer32"), "", path});
        e.push_back({key("CLSID\\", *clsid, "\\InprocServer32"), "ThreadingModel", "Apartment"});
    }
    return e;
}

void expectRegistered(const rt::Registry& reg) {
    for (const Expected& e : registration()) {
        SCOPED_TRACE(e.key + " " + e.name);
        // The "<missing>" text keeps an absent value apart from one that exists but is empty.
        // EXPECT lets the loop go on, so one run reports every wrong entry.
        EXPECT_EQ(reg.getString(e.key, e.name).value_or("<missing>"), e.value);
    }
}

// Whether the runtime (or anyone) has NUVA.dll loaded now.
bool nuvaLoaded() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process and never loads
    // it. A handle obtained this way still counts as a reference, so it must be closed or the
    // question itself would keep the library loaded.
    void* handle = dlopen(nuvaPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// As a member, the registry is constructed before SetUp and destroyed after TearDown, so the
// apartment lives entirely within the private registry's lifetime.
class Registration : public ::testing::Test {
protected:
    // S_OK and not merely success: S_FALSE would mean that the thread was already initialised by
    // something outside this test.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    TempRegistry registry;
};

TEST_F(Registration, RegistersTheTypeLibraryInterfacesAndClasses) {
    ToolRun run = registerNuva();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Read only after the tool has exited, because the entries were written by another process.
    rt::Registry reg = rt::Registry::read();
    expectRegistered(reg);
    EXPECT_FALSE(reg.keyExists(key("CLSID\\", CLSID_DataSet, "\\ProgID")));
    EXPECT_FALSE(reg.keyExists(key("CLSID\\", CLSID_DataColumn, "\\ProgID")));
}

TEST_F(Registration, CreatesByProgIdUntilUnregistered) {
    ASSERT_EQ(registerNuva().exitCode, 0);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_ODBCConnection);
    rt::ComPtr<_ODBCConnection> connection;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection, connection.putVoid()), S_OK);
    rt::ComPtr<_ODBCConnection> second;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection, second.putVoid()), S_OK);
    EXPECT_NE(connection.get(), second.get());  // every creation makes a new object
    // Both objects are released here, so connection is empty before the creation that must fail
    // and the last check can tell that nothing was put into it.
    connection = nullptr;
    second = nullptr;

    ASSERT_EQ(unregisterNuva().exitCode, 0);
    // The same lookup succeeded earlier in this process. Its failure now shows that the removal
    // made by the child process is noticed and no earlier answer is reused.
    EXPECT_NE(CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_ODBCConnection, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection,
                               connection.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(connection);
}

TEST_F(Registration, UnregisteringRemovesExactlyWhatRegisteringWrote) {
    // Another server's entries share the parent keys and must survive untouched.
    {
        // The block ends this editor's life before regsvr changes the registry from its own
        // process.
        rt::Registry reg = rt::Registry::edit();
        reg.setString("HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "",
                      "/opt/other/other.so");
        reg.setString("HKEY_CLASSES_ROOT\\Interface\\{66666666-2222-3333-4444-555555555555}", "", "IOther");
        reg.setString("HKEY_CLASSES_ROOT\\TypeLib\\{77777777-2222-3333-4444-555555555555}\\1.0\\0\\win32", "",
                      "/opt/other/other.so");
        reg.setString("HKEY_CLASSES_ROOT\\Other.Thing\\CLSID", "", "{11111111-2222-3333-4444-555555555555}");
        reg.commit();
    }
    // The whole contents are compared, so a leftover or a lost entry shows up without being named
    // in the test.
    const std::string before = registry.contents();
    ASSERT_EQ(registerNuva().exitCode, 0);
    // Without this check a registration that wrote nothing would pass the comparison after
    // unregistering.
    ASSERT_NE(registry.contents(), before);
    ASSERT_EQ(unregisterNuva().exitCode, 0);
    EXPECT_EQ(registry.contents(), before);
    // Unregistering again finds nothing to remove and is no failure.
    EXPECT_EQ(unregisterNuva().exitCode, 0);
    EXPECT_EQ(registry.contents(), before);
}

// Registered machine-wide (as the package installs it), NUVA is there for every user; a user's
// own unregistration finds nothing of its own to remove and leaves the machine's entries alone.
TEST_F(Registration, MachineWideRegistrationOutlivesAUsersUnregistration) {
    ToolRun machine = runTool(REGSVR_PATH, {"--machine", NUVA_DLL_PATH});
    ASSERT_EQ(machine.exitCode, 0) << machine.output;
    // Reads the machine's file by itself, which proves that the entry went there and not into the
    // user's part.
    const std::string machineBefore = rt::Registry::read(registry.machineFile()).getString(
        key("TypeLib\\", LIBID_NUVA, "\\1.0\\0\\win32")).value_or("<missing>");
    EXPECT_EQ(machineBefore, nuvaPath());
    rt::ComPtr<_ODBCConnection> connection;
    ASSERT_EQ(CoCreateInstance(CLSID_ODBCConnection, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection,
                               connection.putVoid()),
              S_OK);
    connection = nullptr;

    ToolRun user = unregisterNuva();
    EXPECT_EQ(user.exitCode, 0) << user.output;
    // The ordinary view must still show the complete table after the user's unregistration, now
    // supplied by the machine's entries.
    expectRegistered(rt::Registry::read());

    ASSERT_EQ(runTool(REGSVR_PATH, {"--machine", "-u", NUVA_DLL_PATH}).exitCode, 0);
    EXPECT_NE(CoCreateInstance(CLSID_ODBCConnection, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection,
                               connection.putVoid()),
              S_OK);
    // Reads the file again, since the tool has changed it since the first read. The TypeLib key is
    // asked for without a version, so the whole branch must be gone.
    rt::Registry after = rt::Registry::read(registry.machineFile());
    EXPECT_FALSE(after.keyExists(key("TypeLib\\", LIBID_NUVA)));
    EXPECT_FALSE(after.keyExists("HKEY_CLASSES_ROOT\\NUVA.ODBCConnection"));
}

TEST_F(Registration, DataSetAndDataColumnAreNotCreatable) {
    // Registration comes first so that the refusal is the library's own,
    // CLASS_E_CLASSNOTAVAILABLE; an unregistered class would give REGDB_E_CLASSNOTREG instead.
    ASSERT_EQ(registerNuva().exitCode, 0);
    for (const CLSID* clsid : {&CLSID_DataSet, &CLSID_DataColumn}) {
        rt::ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_FALSE(object);
    }
}

TEST(Exports, ClassObjectsOnlyForODBCConnection) {
    void* library = dlopen(NUVA_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
    ASSERT_TRUE(get);
    const GUID someOther = rt::guidFromString("{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}").value();
    // Besides the two classes that cannot be created, an interface id, the library id and an
    // unrelated GUID are refused alike.
    for (const CLSID* refused : {&CLSID_DataSet, &CLSID_DataColumn, &IID__ODBCConnection, &LIBID_NUVA, &someOther}) {
        // Starts as a non-null pointer, so the check below proves that a refusal clears the
        // caller's variable.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(get(*refused, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
    }
    rt::ComPtr<IClassFactory> factory;
    ASSERT_EQ(get(CLSID_ODBCConnection, IID_IClassFactory, factory.putVoid()), S_OK);
    rt::ComPtr<IUnknown> object;
    // Any non-null IUnknown serves as the outer object for the aggregation attempt; the factory is
    // simply at hand. This takes a second reference to it.
    auto outer = rt::ComPtr<IUnknown>(factory.get());
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, object.putVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, object.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID__DataSet, object.putVoid()), E_NOINTERFACE);
    // No lock has been taken yet, so the unlock must be refused and not drive the count below
    // zero.
    EXPECT_EQ(factory->LockServer(0), E_UNEXPECTED);  // nothing to unlock
    // Both references to the factory must go before dlclose, because its Release is code inside
    // the library.
    factory = nullptr;
    outer = nullptr;
    dlclose(library);
}

// The dynamic symbols the library defines: exactly the four exports.
TEST(Exports, OnlyTheFourEntryPointsAreVisible) {
    // The posix format puts one symbol on a line, with the name first and the type letter after
    // it, separated by spaces.
    ToolRun nm = runTool(NM_PATH, {"-D", "--defined-only", "--format=posix", NUVA_DLL_PATH});
    ASSERT_EQ(nm.exitCode, 0) << nm.output;
    std::set<std::string> names;
    std::istringstream lines(nm.output);
    for (std::string line; std::getline(lines, line);) {
        // A line such as "DllCanUnloadNow T 1200 40" gives "DllCanUnloadNow".
        std::string name = line.substr(0, line.find(' '));
        // The version node that the version script names is no symbol of the code.
        if (!name.empty() && line.find(" A ") == std::string::npos) names.insert(name);
    }
    // Comparing sets makes the order irrelevant and fails on a missing export as well as on an
    // extra one.
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                            "DllUnregisterServer"}));
}

TEST_F(Registration, CoFreeUnusedLibrariesUnloadsOnlyAfterTheLastObject) {
    ASSERT_EQ(registerNuva().exitCode, 0);
    // Drops a copy that an earlier test in this process may have left loaded, so that the later
    // checks start from a known state.
    CoFreeUnusedLibraries();
    ASSERT_FALSE(nuvaLoaded());

    rt::ComPtr<_ODBCConnection> connection;
    ASSERT_EQ(CoCreateInstance(CLSID_ODBCConnection, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection,
                               connection.putVoid()),
              S_OK);
    TempDir dir;
    rt::Bstr connect(u"DRIVER=" + requireEnvText("NUVA_TEST_SQLITE_DRIVER") + u";Database=" +
                     rt::fromUtf8((dir.path() / "unload.db").string()));
    ASSERT_EQ(connection->put_ConnectionStr(connect.get()), S_OK);
    LONG none = 0;
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(connection->DoConnection(&none, &ok), S_OK);
    rt::SafeArray noValues(VT_VARIANT, 0, 0);
    // OpenDataSet takes the address of the array pointer, which calls for a variable of its own
    // even when there are no values.
    SAFEARRAY* psa = noValues.get();
    rt::ComPtr<_DataSet> set;
    ASSERT_EQ(connection->OpenDataSet(rt::Bstr(u"SELECT 1 AS one").get(), &psa, set.put()), S_OK);
    Collection* columns = nullptr;
    ASSERT_EQ(set->get_Columns(&columns), S_OK);
    rt::Variant column;
    ASSERT_EQ(columns->get_Item(rt::Variant(int32_t(1)), column.put()), S_OK);
    // This pointer is not held by a ComPtr and is released by hand; a forgotten reference would
    // keep the library loaded at the end.
    columns->Release();

    // Each of the objects keeps the library; the set also keeps the connection.
    connection = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(nuvaLoaded());
    ASSERT_EQ(set->CloseStmt(), S_OK);
    set = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(nuvaLoaded());  // the column holds its set
    // The last object goes here, but the library stays loaded until the next CoFreeUnusedLibraries
    // call.
    column.clear();

    // A locked class object keeps it too, with no object alive.
    rt::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_ODBCConnection, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.putVoid()),
              S_OK);
    ASSERT_EQ(factory->LockServer(1), S_OK);
    // With the pointer released, the lock count alone holds the library.
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(nuvaLoaded());
    // The lock belongs to the library and not to the pointer it was taken through, so a newly
    // fetched class object can undo it.
    ASSERT_EQ(CoGetClassObject(CLSID_ODBCConnection, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.putVoid()),
              S_OK);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    factory = nullptr;

    // No object, factory pointer or lock is left, so this call is the one that must unload.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(nuvaLoaded());
}

}  // namespace
}  // namespace nuva::test
