#include "ui/main/lost_answers_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TICK_T {
    uint64_t total;
    std::wstring shown;
};

void RunTicks(const std::vector<TICK_T>& ticks) {
    CLostAnswersNotice notice;
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tick " << i);
        EXPECT_EQ(notice.OnTick(ticks[i].total), ticks[i].shown);
    }
}

const std::wstring LOST_1 = L"1 answer lost: the list may be incomplete";
const std::wstring LOST_40 = L"40 answers lost: the list may be incomplete";
const std::wstring LOST_45 = L"45 answers lost: the list may be incomplete";

TEST(LostAnswersNoticeTest, NothingLostShowsNothing) { RunTicks({{0, L""}, {0, L""}, {0, L""}}); }

TEST(LostAnswersNoticeTest, ALossIsShownAndHeldForFiveTicksThenGoes) {
    RunTicks({{0, L""}, {40, LOST_40}, {40, LOST_40}, {40, LOST_40}, {40, LOST_40}, {40, LOST_40}, {40, L""}});
}

TEST(LostAnswersNoticeTest, LossesWhileShownAddUpAndRestartTheHold) {
    RunTicks({{40, LOST_40},
              {40, LOST_40},
              {45, LOST_45},
              {45, LOST_45},
              {45, LOST_45},
              {45, LOST_45},
              {45, LOST_45},
              {45, L""},
              {46, LOST_1}});
}

TEST(LostAnswersNoticeTest, CountersStartedAnewAreNoLoss) {
    RunTicks({{0, L""},
              {0, L""},
              {50, L"50 answers lost: the list may be incomplete"},
              {3, L"50 answers lost: the list may be incomplete"}});
}

}  // namespace
