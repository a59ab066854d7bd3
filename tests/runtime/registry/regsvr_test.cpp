// The regsvr tool: registering a server so that clients can create it by ProgID, unregistering
// it, and a distinct exit code and message for each way it can fail.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "autort/com.h"
#include "autort/registry.hpp"
#include "autort/string.hpp"
#include "tests/runtime/registry/drain.hpp"
#include "tests/support/temp_registry.hpp"
#include "tests/runtime/com/test_server/test_widget.h"

namespace {

// Runs the regsvr executable as a child process and compares its exit status, its two output
// streams and the registry it leaves behind. Each test creates a TempRegistry before its first
// run, calls regsvr() with the tool's arguments, then reads the result back in its own process
// through rt::Registry or by creating the class with COM. One ToolRun holds what one run gave. An
// exitCode of -1 means that there is no exit status: a pipe could not be made, or the child was
// ended by a signal.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs regsvr with the arguments; extraEnv ("NAME=value") is set for the child only.
ToolRun regsvr(const std::vector<std::string>& args, const std::string& extraEnv = {}) {
    int out[2], err[2];
    // The empty result keeps exitCode at -1, which no test expects, so a failed pipe shows up as a
    // failed check.
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // Descriptors 1 and 2 survive execv, so the tool writes into the pipes without knowing
        // about them.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // putenv keeps the pointer instead of copying the text; extraEnv stays alive until execv
        // replaces the process image.
        if (!extraEnv.empty()) putenv(const_cast<char*>(extraEnv.c_str()));
        // argv[0] is the program's own path, so the caller's arguments start at argv[1]; execv
        // needs the closing null pointer.
        std::vector<char*> argv{const_cast<char*>(REGSVR_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(REGSVR_PATH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, and 127 differs from the codes 0 to 5 expected below.
        _exit(127);
    }
    // A pipe reports its end only when every write end is closed, so the parent has to give up its
    // own copies before it reads.
    close(out[1]);
    close(err[1]);
    ToolRun run;
    // Small outputs: reading one pipe to its end before the other cannot block the child.
    run.out = drain(out[0]);
    run.err = drain(err[0]);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Regsvr, RegistersSoThatClientsCreateByProgIdAndUnregisters) {
    TempRegistry temp;
    ToolRun reg = regsvr({TEST_SERVER_PATH});
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    EXPECT_TRUE(contains(reg.out, "registered")) << reg.out;
    EXPECT_TRUE(contains(reg.out, temp.file())) << "names the registry it wrote";

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        // The block releases widget before the server is unregistered and before COM is shut down.
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(rt::fromUtf8(kTestWidgetProgId).c_str(), &clsid), S_OK);
        rt::ComPtr<ITestWidget> widget;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, widget.putVoid()), S_OK);
        int32_t sum = 0;
        EXPECT_EQ(widget->Add(20, 22, &sum), S_OK);
        EXPECT_EQ(sum, 42);
    }

    ToolRun unreg = regsvr({"-u", TEST_SERVER_PATH});
    ASSERT_EQ(unreg.exitCode, 0) << unreg.err;
    EXPECT_TRUE(contains(unreg.out, "unregistered")) << unreg.out;
    rt::ComPtr<IUnknown> object;
    // COM is still initialised here, so the error can only concern the missing registration. The
    // class is named by CLSID because its ProgID should be gone too.
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(rt::Registry::read().keyExists(std::string("HKCR\\") + kTestWidgetProgId));
    CoFreeUnusedLibraries();
    CoUninitialize();
}

TEST(Regsvr, RegistersAGivenRelativePathAsAnAbsoluteOne) {
    TempRegistry temp;
    const std::string server = TEST_SERVER_PATH;
    // A path /x/server.so splits into the directory /x and the bare name server.so; the child
    // inherits the changed working directory and resolves the name there.
    const size_t slash = server.rfind('/');
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(server.substr(0, slash).c_str()), 0);
    ToolRun reg = regsvr({server.substr(slash + 1)});
    // Goes back before the exit code is asserted, because a failing ASSERT leaves the test and
    // later tests would run in the wrong directory.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(reg.exitCode, 0) << reg.err;
    std::optional<std::string> path = rt::Registry::read().getString(
        "HKCR\\CLSID\\{5B1C7E10-2F4A-4D7B-9E31-6A02C48D1102}\\InprocServer32");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), '/');
}

TEST(Regsvr, FailuresHaveTheirOwnExitCodesAndMessages) {
    TempRegistry temp;
    const std::string garbage = temp.dir() + "/garbage.so";
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // child opens the file.
        std::ofstream(garbage) << "not a library";
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // When empty, regsvr() leaves the child's environment as inherited.
        std::string env;
        int exitCode;
        std::string message;  // part of stderr
    };
    // Codes group by stage: 1 for wrong arguments, 2 for a library that does not load, 3 for a
    // missing export, 4 for a failed registration call, 5 for an unreadable list. The garbage file
    // plays three parts: library, user registry and machine registry.
    const std::vector<Case> cases = {
        {"no arguments", {}, "", 1, "Usage: regsvr"},
        {"two libraries", {TEST_SERVER_PATH, TEST_SERVER_PATH}, "", 1, "one library"},
        {"unknown option", {"-x", TEST_SERVER_PATH}, "", 1, "unknown option -x"},
        {"list with a library", {"--list", TEST_SERVER_PATH}, "", 1, "--list takes nothing else"},
        {"list unreadable", {"--list"}, "AUTOMATION_MACHINE_REGISTRY=" + garbage, 5, "malformed"},
        {"missing file", {temp.dir() + "/missing.so"}, "", 2, "cannot load"},
        {"not a library", {garbage}, "", 2, "cannot load"},
        {"unresolved symbol", {UNRESOLVED_PATH}, "", 2, "autortTestSymbolNobodyDefines"},
        {"no register export", {NO_EXPORTS_PATH}, "", 3, "does not export DllRegisterServer"},
        {"no unregister export", {"-u", NO_EXPORTS_PATH}, "", 3, "does not export DllUnregisterServer"},
        {"register fails", {TEST_SERVER_PATH}, "AUTORT_TEST_SERVER_FAIL=1", 4, "DllRegisterServer"},
        {"unregister fails", {"-u", TEST_SERVER_PATH}, "AUTORT_TEST_SERVER_FAIL=1", 4, "failed: 0x80040201"},
        {"registry unreadable", {TEST_SERVER_PATH}, "AUTOMATION_REGISTRY=" + garbage, 4, "failed: 0x80040150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = regsvr(c.args, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(regsvr({"-h"}).exitCode, 0);
    // The failing runs above must leave nothing half written in the registry that this process
    // reads.
    EXPECT_FALSE(rt::Registry::read().keyExists("HKCR\\CLSID"));
    EXPECT_EQ(temp.contents().find("AutoRtTest"), std::string::npos);
}

// The machine-wide registry: what --machine registers every user's process finds, a user's own
// registration of the class hides it, and each unregistration removes only what it wrote.
TEST(Regsvr, MachineWideRegistrationUnderTheUsersOwn) {
    TempRegistry temp;
    const std::string inprocServer =
        std::string("HKCR\\CLSID\\{5B1C7E10-2F4A-4D7B-9E31-6A02C48D1102}\\InprocServer32");
    // The user's registration names a copy of the server, so that the two can be told apart.
    const std::string copy = temp.dir() + "/user_copy.so";
    std::filesystem::copy_file(TEST_SERVER_PATH, copy);
    // The path is compared as an exact string below, so links and relative parts are resolved
    // first.
    const std::string server = std::filesystem::canonical(TEST_SERVER_PATH).string();

    ToolRun machine = regsvr({"--machine", TEST_SERVER_PATH});
    ASSERT_EQ(machine.exitCode, 0) << machine.err;
    EXPECT_TRUE(contains(machine.out, temp.machineFile())) << machine.out;
    EXPECT_FALSE(std::filesystem::exists(temp.file())) << "the user's registry is untouched";
    // read() without a path shows the machine's entry although the user's file does not exist; the
    // last check passes the machine file to look at it alone.
    EXPECT_EQ(rt::Registry::read().getString(inprocServer), server);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(rt::fromUtf8(kTestWidgetProgId).c_str(), &clsid), S_OK);
        rt::ComPtr<ITestWidget> widget;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, widget.putVoid()), S_OK);
    }
    CoFreeUnusedLibraries();
    CoUninitialize();

    ASSERT_EQ(regsvr({copy}).exitCode, 0);
    EXPECT_EQ(rt::Registry::read().getString(inprocServer), copy);
    ToolRun listed = regsvr({"--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Both paths must be listed, including the machine's, which the user's registration hides at
    // this point.
    for (const std::string& part : {"user registry: " + temp.file(), "machine registry: " + temp.machineFile(),
                                    std::string(kTestWidgetProgId), copy, server})
        EXPECT_TRUE(contains(listed.out, part)) << part << " in\n" << listed.out;

    // Removing the user's entry first lets the machine's one show through again; after the second
    // removal the key is gone from both.
    ASSERT_EQ(regsvr({"-u", copy}).exitCode, 0);
    EXPECT_EQ(rt::Registry::read().getString(inprocServer), server) << "the machine's registration stays";
    ASSERT_EQ(regsvr({"--machine", "-u", TEST_SERVER_PATH}).exitCode, 0);
    EXPECT_FALSE(rt::Registry::read().keyExists(inprocServer));
    EXPECT_FALSE(rt::Registry::read(temp.machineFile()).keyExists(std::string("HKCR\\") + kTestWidgetProgId));
}

}  // namespace
