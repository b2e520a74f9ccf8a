/*
 * Checks that CRegistryFullNotice shows refusals counted from the start of a run along with the
 * list size. It keeps the text for HOLD_TICKS ticks counting the last rise and then clears. A
 * later run counts only its own refusals: 32 after 30 reads 2.
 */
#include "ui/logic/registry_full_notice.h"

#include <gtest/gtest.h>

TEST(RegistryFullNoticeTest, ShownWhileAnswersAreRefusedThenHeldAndGone) {
    CRegistryFullNotice notice;
    EXPECT_EQ(notice.OnTick(0, 8), L"");
    EXPECT_EQ(notice.OnTick(1, 8), L"1 answer from further devices refused: the list is full (8 devices)");
    EXPECT_EQ(notice.OnTick(30, 8), L"30 answers from further devices refused: the list is full (8 devices)");
    for (int i = 1; i < CRegistryFullNotice::HOLD_TICKS; ++i) {
        EXPECT_EQ(notice.OnTick(30, 8), L"30 answers from further devices refused: the list is full (8 devices)");
    }
    EXPECT_EQ(notice.OnTick(30, 8), L"");
    // A later run of refusals counts from its own start.
    EXPECT_EQ(notice.OnTick(32, 8), L"2 answers from further devices refused: the list is full (8 devices)");
}
