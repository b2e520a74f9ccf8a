#include "shell/cmd_operate.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>

TEST(CmdOperateTest, ResultFollowsTheOutput) {
    struct Case {
        const wchar_t* command;
        int result;
    } cases[] = {
        {L"true", 0},
        {L"echo all fine", 0},
        {L"echo Error: something", -1},
        {L"echo an error", -1},
        {L"echo ERROR >&2", -1},                // standard error is read too
        {L"echo eRRor", 0},                     // case-sensitive search
        {L"false", 0},                          // the exit code is not used
        {L"sleep 0.2; echo late Error", -1},    // output after a pause is still read
        {L"printf '%5000s' x; echo Error", 0},  // beyond the 4096 bytes kept
    };
    for (const Case& c : cases) EXPECT_EQ(CmdOperate(c.command), c.result) << c.command;
}

TEST(CmdOperateTest, LeavesNoZombie) {
    ASSERT_EQ(CmdOperate(L"echo done"), 0);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
