// Several writers at once, and a writer that dies in the middle of replacing the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "autort/registry.hpp"
#include "runtime/src/registry/reg_file.hpp"
#include "tests/support/temp_registry.hpp"

namespace {

using rt::Registry;

const char* const kCounterKey = "HKCR\\Counter";
constexpr int kTransactions = 40;

// One writer's work: read-modify-write of a shared counter, plus a key of its own each time.
bool writerWork(int writer) {
    for (int i = 0; i < kTransactions; ++i) {
        HRESULT hr = rt::updateRegistry([&](Registry& reg) {
            uint32_t count = reg.getDword(kCounterKey, "Count").value_or(0);
            reg.setDword(kCounterKey, "Count", count + 1);
            reg.setString("HKCR\\Writer" + std::to_string(writer) + "\\Item" + std::to_string(i), "", "done");
        });
        if (FAILED(hr)) return false;
    }
    return true;
}

void expectNothingLost(int writers) {
    Registry reg = Registry::read();
    EXPECT_EQ(reg.getDword(kCounterKey, "Count"), uint32_t(writers * kTransactions));
    for (int w = 0; w < writers; ++w) {
        std::vector<std::string> items = reg.subkeys("HKCR\\Writer" + std::to_string(w));
        EXPECT_EQ(items.size(), size_t(kTransactions)) << "writer " << w;
    }
}

TEST(RegistryWriters, ConcurrentProcessesLoseNothing) {
    TempRegistry temp;
    constexpr int kWriters = 4;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            char c;
            (void)!read(start[0], &c, 1);  // wait until every writer exists
            _exit(writerWork(w) ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // releases them all at once
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expectNothingLost(kWriters);
}

TEST(RegistryWriters, ConcurrentThreadsLoseNothing) {
    TempRegistry temp;
    constexpr int kWriters = 4;
    std::vector<std::thread> threads;
    std::vector<char> ok(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) threads.emplace_back([&, w] { ok[w] = writerWork(w); });
    for (auto& t : threads) t.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(ok[w]) << "writer " << w;
    expectNothingLost(kWriters);
}

// A writer killed after writing its new version but before renaming it over the file.
TEST(RegistryWriters, WriterDyingBeforeTheRenameLeavesThePreviousFile) {
    TempRegistry temp;
    ASSERT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\Before", "", "kept"); }), S_OK);
    const std::string before = temp.contents();

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rt::reg::setBeforeReplaceHook([](const std::string&) { raise(SIGKILL); });
        rt::updateRegistry([](Registry& reg) {
            reg.deleteKey("HKCR\\Before");
            reg.setString("HKCR\\Lost", "", "never visible");
        });
        _exit(3);  // the hook did not run
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // The dead writer's complete new version is there, unused; the file is the previous one.
    struct stat st {};
    EXPECT_EQ(stat((temp.file() + ".tmp").c_str(), &st), 0);
    EXPECT_EQ(temp.contents(), before);
    Registry reg = Registry::read();
    EXPECT_EQ(reg.getString("HKCR\\Before"), std::string("kept"));
    EXPECT_FALSE(reg.keyExists("HKCR\\Lost"));

    // Its lock died with it: the next writer goes ahead.
    ASSERT_EQ(rt::updateRegistry([](Registry& r) { r.setString("HKCR\\After", "", "written"); }), S_OK);
    Registry after = Registry::read();
    EXPECT_EQ(after.getString("HKCR\\Before"), std::string("kept"));
    EXPECT_EQ(after.getString("HKCR\\After"), std::string("written"));
    EXPECT_NE(stat((temp.file() + ".tmp").c_str(), &st), 0);
}

TEST(RegistryWriters, FailedReplaceReportsAWriteErrorAndKeepsTheFile) {
    TempRegistry temp;
    ASSERT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\K", "", "v"); }), S_OK);
    const std::string before = temp.contents();
    // A folder where the temporary file would go makes the write fail.
    ASSERT_EQ(mkdir((temp.file() + ".tmp").c_str(), 0755), 0);
    EXPECT_EQ(rt::updateRegistry([](Registry& reg) { reg.setString("HKCR\\K", "", "w"); }), REGDB_E_WRITEREGDB);
    EXPECT_EQ(temp.contents(), before);
}

}  // namespace
