// The registry across users: no unprivileged user can keep root's machine-wide registration
// (regsvr --machine, as the packages' maintainer scripts run it) from going ahead, and a program
// that runs with more rights than its caller takes no registry location from the caller's
// environment and reads no file the caller owns. Acting as another user and giving a program
// rights take root: as any other user these tests are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "autort/registry.hpp"
#include "tests/support/background_child.hpp"
#include "tests/runtime/registry/drain.hpp"
#include "tests/support/temp_registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The unprivileged user the test environment creates when it runs as root.
constexpr const char* kTestUser = "nuvatest";

struct User {
    uid_t uid;
    gid_t gid;
};

std::optional<User> testUser() {
    const passwd* pw = getpwnam(kTestUser);
    if (!pw) return std::nullopt;
    return User{pw->pw_uid, pw->pw_gid};
}

// In a child process: becomes the test user for good.
bool becomeTestUser(const User& user) {
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0 && geteuid() == user.uid;
}

#define REQUIRE_ROOT_AND_TEST_USER(user)                                                     \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as the user " << kTestUser;       \
    const std::optional<User> user = testUser();                                              \
    ASSERT_TRUE(user) << "no user " << kTestUser << " (scripts/test-env.sh creates it as root)"

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Runs a program, as the test user when one is given, with exactly the environment given; its
// stdout and stderr together.
ProgramRun run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::optional<User>& as = std::nullopt) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        if (as && !becomeTestUser(*as)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    ProgramRun r;
    r.out = drain(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The variables a program needs from the test's environment, and the registry's.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RegistryRights, AnUnprivilegedUserCannotHoldUpAMachineWideRegistration) {
    REQUIRE_ROOT_AND_TEST_USER(user);
    TempRegistry temp;
    ASSERT_EQ(chmod(temp.dir().c_str(), 0755), 0);  // the machine's folder is open to every user
    const std::vector<std::string> env = environmentWith(
        {"AUTOMATION_REGISTRY=" + temp.file(), "AUTOMATION_MACHINE_REGISTRY=" + temp.machineFile()});

    ProgramRun first = run(REGSVR_PATH, {"--machine", TEST_SERVER_PATH}, env);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::string lock = temp.machineFile() + ".lock";
    const struct stat made = statOf(lock);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_uid, 0u);

    // The user reads the registry (readers take no lock) but cannot open the lock to hold it.
    BackgroundChild reader([&](auto& ready) {
        const bool ok = becomeTestUser(*user) && rt::Registry::read(temp.machineFile()).keyExists("HKCR\\CLSID") &&
                        ::open(lock.c_str(), O_RDONLY | O_CLOEXEC) < 0 && errno == EACCES;
        ready();
        return ok;
    });
    reader.end();

    // A lock file that an earlier version left open to every user, which the user holds: root's
    // registration replaces it and goes ahead at once.
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    BackgroundChild holder([&](auto& ready) {
        if (!becomeTestUser(*user)) return false;
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
        ready();
        return true;  // held until the test lets it go
    });
    const auto start = Clock::now();
    ProgramRun again = run(REGSVR_PATH, {"--machine", "-u", TEST_SERVER_PATH}, env);
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(25)) << "it waited out the lock's patience";
    const struct stat replaced = statOf(lock);
    EXPECT_EQ(replaced.st_mode & 07777, 0600u);
    EXPECT_EQ(replaced.st_uid, 0u);
    EXPECT_NE(replaced.st_ino, made.st_ino);
    EXPECT_FALSE(rt::Registry::read(temp.machineFile()).keyExists("HKCR\\CLSID\\{5B1C7E10-2F4A-4D7B-9E31-6A02C48D1102}"));
    holder.end();
}

// A probe program run by the test user three ways: as it is, set-user-ID root, and with a file
// capability. Only the first takes its registry files from the environment.
TEST(RegistryRights, AProgramWithMoreRightsThanItsCallerTakesNoRegistryFromTheEnvironment) {
    REQUIRE_ROOT_AND_TEST_USER(user);
    TempRegistry temp;
    ASSERT_EQ(chmod(temp.dir().c_str(), 0755), 0);
    const std::string probeKey = "HKCR\\NuvaRightsProbe";
    ASSERT_EQ(rt::updateRegistry([&](rt::Registry& r) { r.setString(probeKey, "", "the caller's"); }), S_OK);
    ASSERT_EQ(chmod(temp.file().c_str(), 0644), 0);

    const std::string plain = temp.dir() + "/probe", setuid = temp.dir() + "/probe-setuid",
                      capable = temp.dir() + "/probe-capable";
    for (const std::string& copy : {plain, setuid, capable})
        std::filesystem::copy_file(REGISTRY_PATHS_PATH, copy);
    ASSERT_EQ(chmod(plain.c_str(), 0755), 0);
    ASSERT_EQ(chmod(setuid.c_str(), 04755), 0);
    ASSERT_EQ(chmod(capable.c_str(), 0755), 0);
    const std::string setcap = "setcap cap_net_bind_service+ep " + capable;
    ASSERT_EQ(system(setcap.c_str()), 0) << "setcap (libcap2-bin) failed";

    const std::vector<std::string> env = environmentWith(
        {"AUTOMATION_REGISTRY=" + temp.file(), "AUTOMATION_MACHINE_REGISTRY=" + temp.machineFile(),
         "HOME=" + temp.dir(), "XDG_DATA_HOME=" + temp.dir() + "/data"});

    ProgramRun asCaller = run(plain, {probeKey}, env, user);
    ASSERT_EQ(asCaller.exitCode, 0) << asCaller.out;
    EXPECT_TRUE(contains(asCaller.out, "user " + temp.file() + "\n")) << asCaller.out;
    EXPECT_TRUE(contains(asCaller.out, "machine " + temp.machineFile() + "\n")) << asCaller.out;
    EXPECT_TRUE(contains(asCaller.out, probeKey + " yes")) << asCaller.out;

    for (const std::string& program : {setuid, capable}) {
        SCOPED_TRACE(program);
        ProgramRun r = run(program, {probeKey}, env, user);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_FALSE(contains(r.out, temp.dir())) << "a location from the environment:\n" << r.out;
        EXPECT_TRUE(contains(r.out, probeKey + " no")) << r.out;
    }
}

}  // namespace
