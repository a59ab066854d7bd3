// The user's registry over the machine-wide one: what readers see, where writers write, and a
// parsed file kept only while no other process has replaced it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "autort/registry.h"
#include "autort/registry.hpp"
#include "runtime/src/registry/reg_cache.hpp"
#include "tests/support/temp_registry.hpp"

namespace {

using rt::Registry;
using rt::RegistryScope;

// The files spell the root name in full, while some look-ups below use HKCR or HKLM; both forms
// must reach the same key.
const std::string kClass = "HKEY_CLASSES_ROOT\\CLSID\\{6F1A0B2C-1111-4A5B-9C3D-000000000001}";
const std::string kOtherClass = "HKEY_CLASSES_ROOT\\CLSID\\{6F1A0B2C-2222-4A5B-9C3D-000000000002}";
const std::string kLib = "HKEY_CLASSES_ROOT\\TypeLib\\{6F1A0B2C-3333-4A5B-9C3D-000000000003}";

// Writes a registry file directly, without the registry's own writer, creating its folder if
// needed and overwriting old content in place. A failed ASSERT leaves only this helper, not the
// calling test.
void writeFile(const std::string& path, const std::string& body) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The header line and a blank line come first; callers pass just the key sections.
    std::string text = "REGEDIT4\n\n" + body;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Restores the user scope however a test ends.
struct ScopeGuard {
    // A failed ASSERT returns from the test at once, skipping any reset further down, but
    // destructors still run. Left in machine scope, later tests would read and write the machine's
    // file alone.
    ~ScopeGuard() { Registry::setScope(RegistryScope::user); }
};

TEST(RegistryScopes, TheUsersEntriesHideTheMachinesWhole) {
    TempRegistry temp;
    // The machine's file has two classes, two program names, a library and a vendor setting. The
    // user's file repeats one class and one program name with other values, and has the same
    // library in another version, so the cases below cover entries that are replaced, hidden and
    // passed through.
    writeFile(temp.machineFile(),
              "[" + kClass + "\\InprocServer32]\n@=\"/machine/server.so\"\n\"Extra\"=\"machine only\"\n\n"
              "[" + kOtherClass + "\\InprocServer32]\n@=\"/machine/other.so\"\n\n"
              "[HKEY_CLASSES_ROOT\\Demo.Thing\\CLSID]\n@=\"{machine}\"\n\n"
              "[HKEY_CLASSES_ROOT\\Machine.Only\\CLSID]\n@=\"{machine-only}\"\n\n"
              "[" + kLib + "\\1.0\\0\\win32]\n@=\"/machine/lib.tlb\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"Setting\"=\"machine\"\n\n");
    writeFile(temp.file(),
              "[" + kClass + "\\InprocServer32]\n@=\"/user/server.so\"\n\n"
              "[HKEY_CLASSES_ROOT\\Demo.Thing\\CLSID]\n@=\"{user}\"\n\n"
              "[" + kLib + "\\2.0\\0\\win32]\n@=\"/user/lib.tlb\"\n\n");

    Registry reg = Registry::read();
    struct Case {
        std::string key, name;
        // An absent value is nullopt, which differs from a value that is present but empty.
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {kClass + "\\InprocServer32", "", "/user/server.so"},
        {kClass + "\\InprocServer32", "Extra", std::nullopt},  // the user's class comes whole
        {kOtherClass + "\\InprocServer32", "", "/machine/other.so"},
        {"HKCR\\Demo.Thing\\CLSID", "", "{user}"},
        {"HKCR\\Machine.Only\\CLSID", "", "{machine-only}"},
        {kLib + "\\2.0\\0\\win32", "", "/user/lib.tlb"},
        {kLib + "\\1.0\\0\\win32", "", std::nullopt},  // a library is one entry, like a class
        {"HKLM\\Software\\Vendor", "Setting", "machine"},
    };
    for (const Case& c : cases) EXPECT_EQ(reg.getString(c.key, c.name), c.expected) << c.key << " " << c.name;
    // The class in both files counts once: two from the machine's file and one from the user's
    // make 2 keys, not 3.
    EXPECT_EQ(reg.subkeys("HKCR\\CLSID").size(), 2u);
    // The merged view still names the user's file as its own.
    EXPECT_EQ(reg.file(), temp.file());

    // Through the C interface too.
    char* text = nullptr;
    // A null name asks for the key's default value, written as @ in the file. The text is
    // allocated for the caller, who frees it with CoTaskMemFree.
    ASSERT_EQ(RtRegGetString((kOtherClass + "\\InprocServer32").c_str(), nullptr, &text), S_OK);
    EXPECT_STREQ(text, "/machine/other.so");
    CoTaskMemFree(text);
}

TEST(RegistryScopes, TheMachineScopeWritesAndReadsTheMachineFileAlone) {
    TempRegistry temp;
    ScopeGuard restore;
    writeFile(temp.file(), "[" + kClass + "]\n@=\"user\"\n\n");
    // The whole file is kept as text so that the later comparison shows any change at all, not
    // just one to this key.
    const std::string userBefore = temp.contents();

    EXPECT_EQ(Registry::path(), temp.file());
    ASSERT_EQ(RtRegSetScope(RTREG_SCOPE_MACHINE), S_OK);
    EXPECT_EQ(Registry::scope(), RegistryScope::machine);
    EXPECT_EQ(Registry::path(), temp.machineFile());
    EXPECT_FALSE(Registry::read().keyExists(kClass)) << "an installer sees the machine's registrations only";

    ASSERT_EQ(RtRegSetString(kOtherClass.c_str(), nullptr, "machine"), S_OK);
    // Reading by explicit path checks which file received the write, whatever the current scope
    // is.
    EXPECT_EQ(Registry::read(temp.machineFile()).getString(kOtherClass), std::string("machine"));
    EXPECT_EQ(temp.contents(), userBefore);
    // Deleting a key that is not in the current scope is reported as S_FALSE, a success code, so a
    // caller testing only for failure does not notice it.
    EXPECT_EQ(RtRegDeleteKey(kClass.c_str()), S_FALSE) << "the user's key is out of reach";

    EXPECT_EQ(RtRegSetScope(2), E_INVALIDARG);
    ASSERT_EQ(RtRegSetScope(RTREG_SCOPE_USER), S_OK);
    // Back in user scope both files are read again. The two classes differ, so neither hides the
    // other.
    Registry merged = Registry::read();
    EXPECT_EQ(merged.getString(kClass), std::string("user"));
    EXPECT_EQ(merged.getString(kOtherClass), std::string("machine"));
}

TEST(RegistryScopes, MachineFileLocationFollowsTheEnvironment) {
    TempRegistry temp;
    EXPECT_EQ(Registry::machinePath(), temp.machineFile());
    unsetenv("AUTOMATION_MACHINE_REGISTRY");
    EXPECT_EQ(Registry::machinePath(), "/var/lib/automation/registry.reg");
    // A variable set to an empty string counts as unset and gives the fixed path too. The location
    // is worked out on each call, since it changes here within one process.
    setenv("AUTOMATION_MACHINE_REGISTRY", "", 1);
    EXPECT_EQ(Registry::machinePath(), "/var/lib/automation/registry.reg");
}

// Another process replaces the file with a value of the same length each time, quicker than a
// coarse file-system clock ticks: this process, which keeps what it parsed, sees every one.
TEST(RegistryScopes, ARegistrationByAnotherProcessIsSeen) {
    TempRegistry temp;
    for (int i = 0; i < 20; ++i) {
        char value[16];
        // Two digits keep each text at 8 characters, value-00 to value-19, so the file's size
        // never gives the change away.
        std::snprintf(value, sizeof value, "value-%02d", i);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it does not run the test program's exit handlers or
        // flush output buffers copied from the parent.
        if (pid == 0) _exit(RtRegSetString(kClass.c_str(), nullptr, value) == S_OK ? 0 : 1);
        int status = 0;
        // Waiting for the child ensures that its write is finished before the parent reads.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(Registry::read().getString(kClass), std::string(value));
        char* text = nullptr;
        ASSERT_EQ(RtRegGetString(kClass.c_str(), nullptr, &text), S_OK);
        EXPECT_STREQ(text, value);
        CoTaskMemFree(text);
    }
}

// A reader checks each file once (the look-up of its path is the freshness check): a machine-wide
// file that appears, changes in place or goes is seen each time.
TEST(RegistryScopes, TheMachineFileIsSeenAsItAppearsChangesAndGoes) {
    TempRegistry temp;
    ASSERT_EQ(RtRegSetString(kClass.c_str(), nullptr, "user"), S_OK);
    EXPECT_FALSE(Registry::read().keyExists(kOtherClass));
    EXPECT_FALSE(Registry::read().keyExists(kOtherClass)) << "still missing";
    writeFile(temp.machineFile(), "[" + kOtherClass + "]\n@=\"one\"\n\n");
    EXPECT_EQ(Registry::read().getString(kOtherClass), std::string("one"));
    // The new value is as long as the old one and the file is rewritten in place, so its size
    // cannot show the change.
    writeFile(temp.machineFile(), "[" + kOtherClass + "]\n@=\"two\"\n\n");
    EXPECT_EQ(Registry::read().getString(kOtherClass), std::string("two"));
    std::filesystem::remove(temp.machineFile());
    EXPECT_FALSE(Registry::read().keyExists(kOtherClass));
    // Losing the machine's file takes away only its own entries; the user's remain readable.
    EXPECT_EQ(Registry::read().getString(kClass), std::string("user"));
}

TEST(RegistryScopes, AFileIsParsedAgainOnlyOnceItHasChanged) {
    TempRegistry temp;
    ASSERT_EQ(RtRegSetString(kClass.c_str(), nullptr, "first"), S_OK);
    // Holding this pointer keeps the old tree alive, so a newly parsed one cannot land at the same
    // address and the pointer comparisons below are reliable.
    std::shared_ptr<const rt::reg::Tree> first = rt::reg::cachedTree(temp.file());
    EXPECT_EQ(rt::reg::cachedTree(temp.file()), first) << "unchanged: the same parsed tree";
    // The merged view is kept as well, for the pair of files, and must be built anew when either
    // one changes.
    std::shared_ptr<const rt::reg::Tree> view = rt::reg::cachedView(temp.file(), temp.machineFile());
    EXPECT_EQ(rt::reg::cachedView(temp.file(), temp.machineFile()), view);

    writeFile(temp.machineFile(), "[" + kOtherClass + "]\n@=\"machine\"\n\n");
    EXPECT_NE(rt::reg::cachedView(temp.file(), temp.machineFile()), view) << "the machine's file changed";
    // The user's file did not change, so its parsed tree is reused even though the merged view was
    // rebuilt.
    EXPECT_EQ(rt::reg::cachedTree(temp.file()), first);

    // Rewritten in place by hand, to the same size: the times still tell.
    std::string text = temp.contents();
    // Swaps five letters for five others, so only the content and the file's times differ.
    text.replace(text.find("first"), 5, "FIRST");
    temp.write(text);
    EXPECT_NE(rt::reg::cachedTree(temp.file()), first);
    EXPECT_EQ(Registry::read().getString(kClass), std::string("FIRST"));

    // A file that no longer parses is an error every time, never the old tree.
    temp.write("garbage");
    EXPECT_THROW(Registry::read(), rt::RegistryError);
    // The file is unchanged since the failed read, which is just when a kept result would normally
    // be handed back.
    EXPECT_THROW(Registry::read(), rt::RegistryError);
}

}  // namespace
