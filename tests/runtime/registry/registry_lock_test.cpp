// The writers' lock: only its owner may open the lock file, a holder that changes nothing is
// given up on with an error that names the lock and the holder, writers that come and go are
// waited for, and readers never wait for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "autort/errorinfo.h"
#include "autort/ptr.hpp"
#include "autort/registry.hpp"
#include "autort/string.hpp"
#include "runtime/src/registry/reg_file.hpp"
#include "tests/support/background_child.hpp"
#include "tests/support/temp_registry.hpp"

namespace {

using rt::Registry;
using Clock = std::chrono::steady_clock;

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Takes the lock as any process that can open the file could, and keeps it until it ends.
template <class Ready>
bool holdLock(const std::string& lockPath, Ready& ready) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
    ready();
    return true;
}

class RegistryLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rt::updateRegistry([](Registry& r) { r.setString("HKCR\\Before", "", "there"); }), S_OK);
    }
    void TearDown() override { rt::reg::setWriterLockPatience(std::chrono::seconds(30)); }

    std::string lockPath() const { return temp.file() + ".lock"; }

    TempRegistry temp;
};

TEST_F(RegistryLock, TheLockFileIsForItsOwnerAloneAndAnOpenOneIsReplaced) {
    struct stat st = statOf(lockPath());
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // One that an earlier version left open to every user, and that another process has open.
    ASSERT_EQ(::chmod(lockPath().c_str(), 0644), 0);
    const int old = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    ASSERT_EQ(rt::updateRegistry([](Registry& r) { r.setString("HKCR\\After", "", "written"); }), S_OK);
    struct stat now = statOf(lockPath());
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_NE(now.st_ino, st.st_ino) << "a new file, which the open descriptor does not reach";
    ::close(old);
    EXPECT_EQ(Registry::read().getString("HKCR\\After"), std::string("written"));
}

TEST_F(RegistryLock, AHolderThatChangesNothingIsGivenUpOnWithAnErrorNamingTheLockAndTheHolder) {
    const std::string lock = lockPath();
    BackgroundChild holder([&](auto& ready) { return holdLock(lock, ready); });
    rt::reg::setWriterLockPatience(std::chrono::milliseconds(300));

    // Readers take no lock.
    EXPECT_EQ(Registry::read().getString("HKCR\\Before"), std::string("there"));

    const auto start = Clock::now();
    try {
        Registry::edit();
        ADD_FAILURE() << "the edit went ahead while another process held the lock";
    } catch (const rt::RegistryError& e) {
        EXPECT_EQ(e.code(), REGDB_E_WRITEREGDB);
        const std::string message = e.what();
        EXPECT_NE(message.find(lock), std::string::npos) << message;
        EXPECT_NE(message.find("process " + std::to_string(holder.pid())), std::string::npos) << message;
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    // A registration export's caller (regsvr) hears why, from the thread's error information.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(rt::updateRegistry([](Registry& r) { r.setString("HKCR\\Lost", "", "no"); }), REGDB_E_WRITEREGDB);
    rt::ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    rt::Bstr description;
    ASSERT_EQ(info->GetDescription(description.put()), S_OK);
    EXPECT_NE(rt::toUtf8(description.str()).find(lock), std::string::npos) << rt::toUtf8(description.str());

    holder.end();
    EXPECT_EQ(rt::updateRegistry([](Registry& r) { r.setString("HKCR\\Later", "", "yes"); }), S_OK);
}

// The patience is for a holder that changes nothing: writers that keep taking the lock for a
// moment and change the registry are waited for, however long they go on.
TEST_F(RegistryLock, WritersThatComeAndGoAreWaitedForBeyondThePatience) {
    rt::reg::setWriterLockPatience(std::chrono::milliseconds(300));
    BackgroundChild busy([](auto& ready) {
        // Under way once it holds the lock the first time; ten changes of 100 ms each.
        for (int i = 0; i < 10; ++i) {
            Registry edit = Registry::edit();
            if (i == 0) ready();
            edit.setDword("HKCR\\Busy", "Count", uint32_t(i + 1));
            usleep(100 * 1000);
            edit.commit();
        }
        return true;
    });
    const auto start = Clock::now();
    EXPECT_EQ(rt::updateRegistry([](Registry& r) { r.setString("HKCR\\Patient", "", "waited"); }), S_OK);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300)) << "the busy writer held the lock meanwhile";
    EXPECT_EQ(Registry::read().getString("HKCR\\Patient"), std::string("waited"));
    busy.end();
    EXPECT_EQ(Registry::read().getDword("HKCR\\Busy", "Count"), uint32_t(10));
}

}  // namespace
