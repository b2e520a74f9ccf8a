/*
 * Checks AnswerStartFailure: each failure's notice goes to the first action, and the installer
 * action follows only when the failure's flag is true. The returned code is nonzero in all three
 * cases.
 */
#include "ui/logic/start_failure.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(StartFailureTest, TheUserReadsWhyTheInstallerStartsOnlyWhenItMayHelpAndTheCodeIsNeverZero) {
    struct Case {
        const char* name;
        START_FAILURE_T failure;
        std::vector<std::wstring> actions;
    };
    const Case cases[] = {
        {"no log port", {{L"ERROR", L"CommUdp Socket init failed."}, false}, {L"ERROR|CommUdp Socket init failed."}},
        {"no capture library",
         {{L"Fennick", L"No network adapter detected, please install npcap firstly."}, true},
         {L"Fennick|No network adapter detected, please install npcap firstly.", L"installer"}},
        {"no usable adapter",
         {{L"Fennick", L"No network adapter could be opened:\neth0: the interface is down"}, false},
         {L"Fennick|No network adapter could be opened:\neth0: the interface is down"}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> done;
        // Both actions record into done, so the order of calls and the notice's caption and text
        // are compared as one list.
        const START_FAILURE_ACTIONS_T actions{
            [&done](const NOTICE_T& notice) { done.push_back(notice.caption + L"|" + notice.text); },
            [&done] { done.push_back(L"installer"); }};
        EXPECT_NE(AnswerStartFailure(c.failure, actions), 0) << c.name;
        EXPECT_EQ(done, c.actions) << c.name;
    }
}
