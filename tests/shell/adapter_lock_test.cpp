/*
 * Tests CAdapterLock, which guards network adapters with one lock file each in a folder and
 * records the holder's name and process id in that file. HoldInChild forks a process that takes
 * locks and keeps them, and a pipe makes the parent wait until the child has reported the outcome.
 * The fixture's temporary folder and child process are shared by each test and removed or killed
 * in TearDown.
 */
#include "shell/adapter_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

class AdapterLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/fennick-lock-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override {
        // The test may already have killed and reaped the child and set m_child to -1; otherwise
        // it is killed and reaped here.
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }

    // A second process that takes the locks of `adapters` and holds them until killed.
    void HoldInChild(const std::vector<std::string>& adapters) {
        int ready[2];
        // The child writes one byte when Take has returned, so the parent checks lock files only
        // after they are held.
        ASSERT_EQ(pipe(ready), 0);
        m_child = fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            close(ready[0]);
            CAdapterLock lock;
            std::string why;
            const char answer =
                lock.Take(m_folder, adapters, "fennick", why) == CAdapterLock::Result::Taken ? 'y' : 'n';
            // _exit ends the child without running the exit handlers it copied from the parent.
            if (write(ready[1], &answer, 1) != 1) _exit(1);
            // The child sleeps until killed, so its locks stay held.
            for (;;) pause();
        }
        close(ready[1]);
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        ASSERT_EQ(answer, 'y');
    }

    std::string m_folder;
    pid_t m_child = -1;
};

}  // namespace

TEST_F(AdapterLockTest, SecondProcessIsRefusedWithTheHolderNamedUntilTheHolderDies) {
    HoldInChild({"veth1", "eth0"});
    // The holder text is the name given to Take, a space, and the process id.
    EXPECT_EQ(CAdapterLock::ReadHolder(CAdapterLock::LockPath(m_folder, "eth0")), "fennick " + std::to_string(m_child));

    // Another adapter is free; one held adapter among several refuses them all.
    CAdapterLock lock;
    std::string why;
    EXPECT_EQ(lock.Take(m_folder, {"eth1"}, "fennickctl", why), CAdapterLock::Result::Taken);
    lock.Release();
    // Take stops at the first held adapter and names it in why, even though eth1 was free.
    EXPECT_EQ(lock.Take(m_folder, {"eth1", "veth1"}, "fennickctl", why), CAdapterLock::Result::Held);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(why, "fennick (PID " + std::to_string(m_child) + ") is changing devices on adapter veth1");
    // What was taken before the refusal was let go of: a third process gets eth1.
    CAdapterLock third;
    EXPECT_EQ(third.Take(m_folder, {"eth1"}, "fennickctl", why), CAdapterLock::Result::Taken);
    third.Release();

    // A killed holder blocks nothing: the kernel lets go of its lock.
    kill(m_child, SIGKILL);
    waitpid(m_child, nullptr, 0);
    // Already reaped, so TearDown must not kill or wait again.
    m_child = -1;
    EXPECT_EQ(lock.Take(m_folder, {"eth0", "veth1"}, "fennickctl", why), CAdapterLock::Result::Taken) << why;
    EXPECT_EQ(CAdapterLock::ReadHolder(CAdapterLock::LockPath(m_folder, "veth1")),
              "fennickctl " + std::to_string(getpid()));
}

TEST_F(AdapterLockTest, LockFileNamesCannotLeaveTheFolder) {
    EXPECT_EQ(CAdapterLock::LockPath("/run/user/0", "eth0"), "/run/user/0/adapter-eth0.lock");
    // The slash and the space become underscores and the dots stay, so the name cannot climb out
    // of the folder.
    EXPECT_EQ(CAdapterLock::LockPath("/run/user/0", "../x y"), "/run/user/0/adapter-.._x_y.lock");
    CAdapterLock lock;
    std::string why;
    // Take does not create the folder, so a missing folder makes the lock unavailable rather than
    // held.
    EXPECT_EQ(lock.Take(m_folder + "/missing", {"eth0"}, "fennickctl", why), CAdapterLock::Result::Unavailable);
    EXPECT_NE(why.find("cannot open the adapter lock"), std::string::npos) << why;
}
