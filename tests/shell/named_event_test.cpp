/*
 * Exercises named events: OpenNamedEvent finds only an event some live handle still holds, Set
 * from another thread wakes WaitFor, the event stays set until Reset, and the name vanishes with
 * its last handle.
 */
#include "shell/named_event.h"

#include <gtest/gtest.h>

#include <thread>

TEST(NamedEventTest, OpenFindsALiveEventAndTheNameDiesWithTheLastHandle) {
    EXPECT_EQ(OpenNamedEvent(L"nobody"), nullptr);
    NamedEventHandle created = CreateNamedEvent(L"token-1");
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->IsSet());

    std::thread setter([] {
        NamedEventHandle opened = OpenNamedEvent(L"token-1");
        ASSERT_NE(opened, nullptr);
        opened->Set();
    });
    EXPECT_TRUE(created->WaitFor(std::chrono::seconds(5)));
    setter.join();
    EXPECT_TRUE(created->WaitFor(std::chrono::milliseconds(0)));  // manual reset: stays set
    created->Reset();
    EXPECT_FALSE(created->WaitFor(std::chrono::milliseconds(10)));

    created.reset();
    EXPECT_EQ(OpenNamedEvent(L"token-1"), nullptr);
}
