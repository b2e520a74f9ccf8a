#include "sim/sim_loss.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using devsim::CSimLoss;

namespace {

std::vector<bool> Decisions(double percent, uint64_t seed, uint64_t stream, size_t count) {
    CSimLoss loss(percent, seed, stream);
    std::vector<bool> lost(count);
    for (size_t i = 0; i < count; ++i) lost[i] = loss.Lose();
    return lost;
}

}  // namespace

TEST(SimLossTest, TheSameSeedAndStreamLoseTheSameFramesAndOthersDoNot) {
    const auto first = Decisions(20, 7, 1, 10000);
    EXPECT_EQ(Decisions(20, 7, 1, 10000), first);
    EXPECT_NE(Decisions(20, 8, 1, 10000), first);  // another seed
    EXPECT_NE(Decisions(20, 7, 2, 10000), first);  // the other direction of the same seed
    // A larger share loses a superset: the draws do not depend on the share.
    const auto more = Decisions(50, 7, 1, 10000);
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i]) {
            ASSERT_TRUE(more[i]) << i;
        }
    }
}

TEST(SimLossTest, TheShareLostIsThePercentGiven) {
    struct Case {
        double percent;
        double low;
        double high;
    };
    // 100,000 frames: the bounds are several standard deviations wide, and
    // the draws are fixed by the seed, so they cannot flicker.
    for (const Case c : {Case{0, 0, 0}, Case{0.5, 0.3, 0.7}, Case{10, 9, 11}, Case{20, 19, 21}, Case{50, 49, 51},
                         Case{99.5, 99.3, 99.7}, Case{100, 100, 100}}) {
        for (uint64_t seed : {1u, 2u, 12345u}) {
            SCOPED_TRACE(testing::Message() << c.percent << "% seed " << seed);
            const auto lost = Decisions(c.percent, seed, 1, 100000);
            const double share = 100.0 * static_cast<double>(std::count(lost.begin(), lost.end(), true)) / 1e5;
            EXPECT_GE(share, c.low);
            EXPECT_LE(share, c.high);
            // Spread out, not in runs: a loss of a whole stretch would show as long streaks.
            size_t streak = 0;
            size_t longest = 0;
            for (bool l : lost) longest = std::max(longest, streak = l ? streak + 1 : 0);
            if (c.percent > 0 && c.percent <= 50) {
                EXPECT_LT(longest, 30u);
            }
        }
    }
}
