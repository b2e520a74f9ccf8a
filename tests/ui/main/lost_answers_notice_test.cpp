/*
 * Feeds CLostAnswersNotice running loss totals, one pair per tick, and compares each tick's text.
 * The capture's dropped frames and the queue's refused answers are named separately and joined
 * with "and". A notice appears on the first rise, adds up every rise while it shows, holds for
 * five ticks counting the latest rise, and then clears.
 */
#include "ui/logic/lost_answers_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TICK_T {
    LOSS_COUNTS_T totals;  // capture's dropped frames, queue's refused answers
    std::wstring shown;
};

// A single notice serves every tick, so its state carries across them. SCOPED_TRACE tags each
// failure with its tick index.
void RunTicks(const std::vector<TICK_T>& ticks) {
    CLostAnswersNotice notice;
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "tick " << i);
        EXPECT_EQ(notice.OnTick(ticks[i].totals), ticks[i].shown);
    }
}

const std::wstring INCOMPLETE = L": the list may be incomplete";
// The capture drops frames before anyone read them: answers only possibly among them.
const std::wstring DROPPED_1 = L"1 frame dropped by the capture (answers possibly among them)" + INCOMPLETE;
const std::wstring DROPPED_40 = L"40 frames dropped by the capture (answers possibly among them)" + INCOMPLETE;
const std::wstring DROPPED_45 = L"45 frames dropped by the capture (answers possibly among them)" + INCOMPLETE;

TEST(LostAnswersNoticeTest, NothingLostShowsNothing) { RunTicks({{{0, 0}, L""}, {{0, 0}, L""}, {{0, 0}, L""}}); }

// The rise at tick 1 shows on ticks 1 to 5, and tick 6 is empty although the total is still 40.
TEST(LostAnswersNoticeTest, ALossIsShownAndHeldForFiveTicksThenGoes) {
    RunTicks({{{0, 0}, L""},
              {{40, 0}, DROPPED_40},
              {{40, 0}, DROPPED_40},
              {{40, 0}, DROPPED_40},
              {{40, 0}, DROPPED_40},
              {{40, 0}, DROPPED_40},
              {{40, 0}, L""}});
}

// At tick 2 the total goes from 40 to 45, so the text reads 45 and the hold restarts: ticks 2 to 6
// show it and tick 7 is empty. At tick 8 the total 46 is compared with the 45 last seen, so the
// new notice reads 1.
TEST(LostAnswersNoticeTest, LossesWhileShownAddUpAndRestartTheHold) {
    RunTicks({{{40, 0}, DROPPED_40},
              {{40, 0}, DROPPED_40},
              {{45, 0}, DROPPED_45},
              {{45, 0}, DROPPED_45},
              {{45, 0}, DROPPED_45},
              {{45, 0}, DROPPED_45},
              {{45, 0}, DROPPED_45},
              {{45, 0}, L""},
              {{46, 0}, DROPPED_1}});
}

// The refused count rises 1 then 7 while shown and reads 8. On the third tick only frames rise,
// yet the 8 answers are still named.
TEST(LostAnswersNoticeTest, EachCountSaysWhatItKnows) {
    RunTicks({{{0, 1}, L"1 answer refused by the full queue" + INCOMPLETE},
              {{0, 8}, L"8 answers refused by the full queue" + INCOMPLETE},
              {{1200, 8},
               L"1200 frames dropped by the capture (answers possibly among them) and 8 answers refused by the full "
               L"queue" +
                   INCOMPLETE}});
}

// A total falling from 50 to 3 is taken as counters restarted, not as a new loss, so the shown
// text stays at 50.
TEST(LostAnswersNoticeTest, CountersStartedAnewAreNoLoss) {
    RunTicks({{{0, 0}, L""},
              {{0, 0}, L""},
              {{50, 0}, L"50 frames dropped by the capture (answers possibly among them)" + INCOMPLETE},
              {{3, 0}, L"50 frames dropped by the capture (answers possibly among them)" + INCOMPLETE}});
}

}  // namespace
