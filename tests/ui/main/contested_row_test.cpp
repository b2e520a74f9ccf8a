/*
 * Checks that ContestedMarker and ContestedToolTip stay empty for zero or one claim. For two
 * claims they give a warning sign and a tooltip listing every claimant in the given order. The
 * tooltip matches the lowercase, colon-written MAC to the claimed one.
 */
#include "ui/logic/contested_row.h"

#include <gtest/gtest.h>

TEST(ContestedRowTest, TheMarkerAndTooltipNameEveryClaimantOfAContestedDevice) {
    const std::vector<CControl::DEVICE_CLAIM_T> one = {{L"02AA00000001", L"192.0.2.10"}};
    EXPECT_EQ(ContestedMarker(one), L"");
    EXPECT_EQ(ContestedToolTip(L"02aa00000001", one), L"");
    EXPECT_EQ(ContestedMarker({}), L"");

    const std::vector<CControl::DEVICE_CLAIM_T> two = {{L"02EE00000066", L"192.0.2.66"},
                                                       {L"02AA00000001", L"192.0.2.10"}};
    EXPECT_EQ(ContestedMarker(two), L"\u26A0");
    EXPECT_EQ(ContestedToolTip(L"02:aa:00:00:00:01", two),
              L"2 hosts answer for MAC 02AA00000001:\n  02EE00000066 at 192.0.2.66\n  02AA00000001 at 192.0.2.10\n"
              L"No password or setting is sent to it until only one answers.");
}
